#pragma once
// Delivers event records to a Java object's "NewEvent" on the monitor's thread.
#include "core/Types.h"

#include <jni.h>

#include <memory>

namespace Java {

class JavaEventCallback {
public:
    // Null (with the lookup's exception pending) when the object has no "NewEvent" method of
    // the peer signature.
    static std::unique_ptr<JavaEventCallback> Make(JNIEnv* env, jobject callback);

    // Fire: the record's peer is valid only during the call.
    void operator()(const Core::DevicePtr& record) const;

    // Detaches an engine-started thread from the virtual machine when it ends.
    static void DetachCurrentThread();

private:
    // Copies of the callback share one global reference, deleted once with the last of them, on
    // an attached thread.
    struct Target {
        JavaVM* vm = nullptr;
        jobject callback = nullptr;
        jmethodID method = nullptr;
        ~Target();
    };
    explicit JavaEventCallback(std::shared_ptr<Target> target) : target_(std::move(target)) {}

    std::shared_ptr<Target> target_;
};

}  // namespace Java
