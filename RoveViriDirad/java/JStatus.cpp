// Natives of kilnmod.JStatus: the peer owns a copy of the result.
#include "core/Status.h"
#include "java/JniHelper.h"

using namespace Java;

namespace {
// Looks up an owned entry, so the returned pointer keeps the status alive for the whole native
// call; it is empty once the peer is disposed.
Core::StatusPtr This(JniHelper& helper, jobject self) { return helper.OwnedObject<Core::Status>(self, Kind::Status); }
}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_kilnmod_JStatus_getValue(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::StatusPtr status = This(helper, self);
    // A disposed peer also reads as 0, so 0 alone does not prove success; isGood answers false for
    // such a peer.
    return status ? static_cast<jint>(status->getValue()) : 0;
}

JNIEXPORT jstring JNICALL Java_kilnmod_JStatus_getDescription(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::StatusPtr status = This(helper, self);
    return helper.ToJava(status ? status->getDescription() : std::string());
}

JNIEXPORT jboolean JNICALL Java_kilnmod_JStatus_isGood(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::StatusPtr status = This(helper, self);
    return status && status->isGood() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_kilnmod_JStatus_dispose(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    // Release needs the address, so it comes before the field is zeroed.
    LiveObjects::Instance().Release(Kind::Status, helper.PeerAddress(self));
    helper.SetLong(self, "m_cppAddress", 0);
}

}  // extern "C"
