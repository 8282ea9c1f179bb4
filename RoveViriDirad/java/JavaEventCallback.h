#pragma once
// Delivers event records to a Java object's "NewEvent" on the monitor's thread.
#include "core/Types.h"

#include <jni.h>

#include <cstdint>
#include <limits>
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

    // The subscription's numbers from the Java longs, clamped rather than cut to 32 bits (a cut
    // count of 2^32 would run no pass, and 2^31 would count down past the smallest int): a
    // negative count is -1, no limit; an interval beyond the 32-bit range, or negative, is the
    // longest one.
    static int32_t RepeatCount(int64_t repeat) {
        if (repeat < 0) return -1;
        return repeat > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                            : static_cast<int32_t>(repeat);
    }
    static uint32_t IntervalSeconds(int64_t interval) {
        if (interval < 0 || interval > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
        return static_cast<uint32_t>(interval);
    }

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
