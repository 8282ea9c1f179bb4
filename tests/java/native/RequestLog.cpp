// What the simulated controllers received, for the JVM tests: the data of the latest controller
// command with an opcode, as it reached the library.
#include "sim/quillon/SimControl.h"

#include <jni.h>

#include <algorithm>

extern "C" {

JNIEXPORT void JNICALL Java_kilntest_RequestLog_clear(JNIEnv*, jclass) { Sim::Control::ClearRequestLog(); }

// Null when no such command was sent since the last clear.
JNIEXPORT jbyteArray JNICALL Java_kilntest_RequestLog_lastData(JNIEnv* env, jclass, jint opcode) {
    const Sim::RequestLogEntry* last = nullptr;
    const std::vector<Sim::RequestLogEntry> log = Sim::Control::RequestLog();
    for (const Sim::RequestLogEntry& e : log)
        if (e.call == Sim::Call::ControlObject && e.commandBlock.empty() && e.opcode == opcode) last = &e;
    if (last == nullptr) return nullptr;
    jbyteArray bytes = env->NewByteArray(static_cast<jsize>(last->dataOut.size()));
    if (bytes == nullptr) return nullptr;
    env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(last->dataOut.size()),
                            reinterpret_cast<const jbyte*>(last->dataOut.data()));
    return bytes;
}

// How many controller commands with the opcode were sent since the last clear.
JNIEXPORT jint JNICALL Java_kilntest_RequestLog_count(JNIEnv*, jclass, jint opcode) {
    jint n = 0;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.call == Sim::Call::ControlObject && e.commandBlock.empty() && e.opcode == opcode) ++n;
    return n;
}

// Whether any request carried these bytes to the hardware, in its command block or its data.
JNIEXPORT jboolean JNICALL Java_kilntest_RequestLog_carries(JNIEnv* env, jclass, jbyteArray needle) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(env->GetArrayLength(needle)));
    env->GetByteArrayRegion(needle, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        for (const std::vector<uint8_t>* field : {&e.commandBlock, &e.dataOut})
            if (std::search(field->begin(), field->end(), bytes.begin(), bytes.end()) != field->end()) return JNI_TRUE;
    return JNI_FALSE;
}
}
