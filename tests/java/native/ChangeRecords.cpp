// What the simulated controllers hold and received, for the JVM geometry tests: a logical
// drive's configuration record, and the data of every configuration change since a clear.
#include "sim/quillon/SimControl.h"

#include <jni.h>

#include <string>
#include <vector>

namespace {
// Returns a local reference, or null with an OutOfMemoryError pending, in which case the caller
// must return to Java at once. Empty input gives a zero-length array, not null.
jbyteArray ToJava(JNIEnv* env, const std::vector<uint8_t>& bytes) {
    jbyteArray out = env->NewByteArray(static_cast<jsize>(bytes.size()));
    if (out != nullptr)
        env->SetByteArrayRegion(out, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
    return out;
}
}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_kilntest_ChangeRecords_clear(JNIEnv*, jclass) { Sim::Control::ClearRequestLog(); }

JNIEXPORT jobjectArray JNICALL Java_kilntest_ChangeRecords_changes(JNIEnv* env, jclass) {
    std::vector<std::vector<uint8_t>> changes;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.call == Sim::Call::ControlObject && e.commandBlock.empty() && e.opcode == 0x54) changes.push_back(e.dataOut);
    jclass bytesClass = env->FindClass("[B");
    if (bytesClass == nullptr) return nullptr;
    // When this fails, the loop condition skips the copying and the null goes back to Java with
    // its exception.
    jobjectArray out = env->NewObjectArray(static_cast<jsize>(changes.size()), bytesClass, nullptr);
    for (std::size_t i = 0; out != nullptr && i < changes.size(); ++i) {
        jbyteArray one = ToJava(env, changes[i]);
        if (one == nullptr) return nullptr;
        env->SetObjectArrayElement(out, static_cast<jsize>(i), one);
        // The array keeps the element reachable, so the local reference is dropped in each round;
        // otherwise a long log would exceed the 16 local references JNI guarantees.
        env->DeleteLocalRef(one);
    }
    env->DeleteLocalRef(bytesClass);
    return out;
}

// Null when the controller or the logical drive is not there.
JNIEXPORT jbyteArray JNICALL Java_kilntest_ChangeRecords_record(JNIEnv* env, jclass, jstring controller, jint number) {
    const char* id = env->GetStringUTFChars(controller, nullptr);
    if (id == nullptr) return nullptr;
    const std::string name(id);
    env->ReleaseStringUTFChars(controller, id);
    std::vector<uint8_t> bytes;
    Sim::Control::WithHost([&](Sim::Host& host) {
        Sim::Controller* c = host.FindController(name);
        // The range is checked before the cast to uint8_t, which would turn 256 into drive 0.
        if (c == nullptr || number < 0 || number > 255) return;
        if (Sim::LogicalDrive* d = c->Drive(static_cast<uint8_t>(number))) bytes = d->config;
    });
    // An empty vector stands for each kind of miss: unknown controller, number out of range, or no
    // such drive.
    return bytes.empty() ? nullptr : ToJava(env, bytes);
}
}
