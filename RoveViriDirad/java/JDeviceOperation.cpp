// Natives of kilnmod.JDeviceOperation and kilnmod.JCapabilitySource.
#include "core/CapabilityStack.h"
#include "core/DeviceOperation.h"
#include "java/Cursor.h"
#include "java/JniHelper.h"

using namespace Java;

namespace {
// These natives resolve a Java peer to an operation or to its capability part and forward the
// call. The two sorts of peer are looked up under different kinds, and capability() is the step
// that leads from the first to the second. Arguments set here stay on the operation instance
// behind the peer, and JDevice's perform runs the device's own instance of that name, so they
// count only when set on that one. Peers that resolve to nothing give empty texts, 0, false or no
// action.
Core::OperationPtr This(JniHelper& helper, jobject self) {
    return helper.PeerObject<Core::DeviceOperation>(self, Kind::Operation);
}
// The pointer type and the kind must match what capability() hands out: a pointer to the
// CapabilitySource part, whose address need not equal that of the operation.
boost::shared_ptr<Core::CapabilitySource> Capabilities(JniHelper& helper, jobject self) {
    return helper.PeerObject<Core::CapabilitySource>(self, Kind::Capability);
}
}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_kilnmod_JDeviceOperation_name(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::OperationPtr operation = This(helper, self);
    return helper.ToJava(operation ? operation->Name() : std::string());
}

JNIEXPORT jint JNICALL Java_kilnmod_JDeviceOperation_type(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::OperationPtr operation = This(helper, self);
    return operation ? static_cast<jint>(operation->Type()) : 0;
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDeviceOperation_capability(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::OperationPtr operation = This(helper, self);
    // Not every operation has a capability part; the cast then gives null and the peer is asked
    // for with an empty pointer.
    auto* source = operation ? dynamic_cast<Core::CapabilitySource*>(operation.get()) : nullptr;
    // The peer names the capability part; it shares the operation's lifetime.
    boost::shared_ptr<Core::CapabilitySource> part;
    // This constructor shares the operation's reference count while pointing at the part. A shared
    // pointer made from the raw pointer alone would start a second count and delete the object
    // twice.
    if (source) part = boost::shared_ptr<Core::CapabilitySource>(operation, source);
    return helper.RememberedPeer(kCapabilityClass, Kind::Capability, part);
}

JNIEXPORT void JNICALL Java_kilnmod_JDeviceOperation_ClearArgumentList(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    if (Core::OperationPtr operation = This(helper, self)) operation->ClearArgumentList();
}

JNIEXPORT void JNICALL Java_kilnmod_JDeviceOperation_ClearArgument(JNIEnv* env, jobject self, jstring name) {
    JniHelper helper(env);
    if (Core::OperationPtr operation = This(helper, self)) operation->ClearArgument(helper.ToBytes(name));
}

JNIEXPORT void JNICALL Java_kilnmod_JDeviceOperation_SetArgument(JNIEnv* env, jobject self, jobject argument) {
    JniHelper helper(env);
    Core::OperationPtr operation = This(helper, self);
    Core::Attribute pair;
    // The order of the tests matters: a null argument never reaches ReadAttribute, and the pair is
    // used only after it was read successfully.
    if (operation && argument && helper.ReadAttribute(argument, pair)) operation->SetArgument(pair);
}

JNIEXPORT jboolean JNICALL Java_kilnmod_JCapabilitySource_hasAttribute(JNIEnv* env, jobject self, jstring name) {
    JniHelper helper(env);
    auto source = Capabilities(helper, self);
    return source && source->hasAttribute(helper.ToBytes(name)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_kilnmod_JCapabilitySource_getValueFor(JNIEnv* env, jobject self, jstring name) {
    JniHelper helper(env);
    auto source = Capabilities(helper, self);
    return helper.ToJava(source ? source->getValueFor(helper.ToBytes(name)) : std::string());
}

JNIEXPORT jobject JNICALL Java_kilnmod_JCapabilitySource_getAttributes(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    auto source = Capabilities(helper, self);
    if (!source) return IteratorPeer<Core::AttributeMap>(helper, kAttributeIteratorClass, Kind::AttributeCell, nullptr);
    // A local copy is enough, since IteratorPeer copies the map again into the snapshot its cells
    // keep. Later changes to the source do not reach an iterator already handed out.
    const Core::AttributeMap attributes = source->Attributes();
    return IteratorPeer(helper, kAttributeIteratorClass, Kind::AttributeCell, &attributes);
}

}  // extern "C"
