// Natives of kilnmod.JDevice.
#include "core/Device.h"
#include "core/DeviceFinder.h"
#include "core/Events.h"
#include "java/Cursor.h"
#include "java/JavaEventCallback.h"
#include "java/JniHelper.h"

using namespace Java;

namespace {
// Each native builds a JniHelper on the caller's JNIEnv, turns the Java peer into a device pointer
// through This and forwards to the matching device method. Names come in through ToBytes, texts go
// out through ToJava, and devices, operations, finders and statuses leave as new peers. Where the
// peer yields no device, the natives give a neutral answer instead of raising an error: false, an
// empty text, an iterator with zero cells, or no action at all.
Core::DevicePtr This(JniHelper& helper, jobject self) { return helper.PeerObject<Core::Device>(self, Kind::Device); }
}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_kilnmod_JDevice_hasParent(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    return device && device->hasParent() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDevice_parent(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    // A device without a parent and a peer without a device take the same path: an empty pointer
    // goes to DevicePeer.
    return helper.DevicePeer(device ? device->parent() : Core::DevicePtr());
}

JNIEXPORT jboolean JNICALL Java_kilnmod_JDevice_hasChild(JNIEnv* env, jobject self, jobject other) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    Core::DevicePtr candidate = other ? This(helper, other) : Core::DevicePtr();
    if (!device || !candidate) return JNI_FALSE;
    // hasChild takes a reference, so the pointer from SelfLocked is tested before it is
    // dereferenced; an empty one answers false.
    Core::DevicePtr owned = candidate->SelfLocked();
    return owned && device->hasChild(*owned) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDevice_getChildren(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    // The item type is spelled out because nullptr gives the template nothing to deduce it from.
    if (!device) return IteratorPeer<Core::DeviceList>(helper, kDeviceIteratorClass, Kind::DeviceCell, nullptr);
    // IteratorPeer copies this list into the snapshot that both cells share, so the local may end
    // with the call. A device without children still gets two real cells, both at the end, and
    // HasMore is false at once.
    const Core::DeviceList children = device->Children();
    return IteratorPeer(helper, kDeviceIteratorClass, Kind::DeviceCell, &children);
}

JNIEXPORT jstring JNICALL Java_kilnmod_JDevice_toString(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    return helper.ToJava(device ? device->toString() : std::string());
}

JNIEXPORT jstring JNICALL Java_kilnmod_JDevice_toXML(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    // The whole subtree is rendered under the device's OperationLock, starting at depth 0.
    return helper.ToJava(device ? device->toXML() : std::string());
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDevice_finder(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    // The finder is made even when no device was resolved; it then starts from an empty pointer.
    // Its peer owns it until JDeviceFinder's dispose releases it.
    auto finder = boost::make_shared<DeviceFinder>(device ? device->SelfLocked() : Core::DevicePtr());
    return helper.OwningPeer(kFinderClass, Kind::Finder, finder);
}

JNIEXPORT jboolean JNICALL Java_kilnmod_JDevice_hasAttribute(JNIEnv* env, jobject self, jstring name) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    return device && device->hasAttribute(helper.ToBytes(name)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_kilnmod_JDevice_getValueFor(JNIEnv* env, jobject self, jstring name) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    return helper.ToJava(device ? device->getValueFor(helper.ToBytes(name)) : std::string());
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDevice_getAttributes(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    if (!device) return IteratorPeer<Core::AttributeMap>(helper, kAttributeIteratorClass, Kind::AttributeCell, nullptr);
    // Java walks this copy in the map's byte-wise name order, where upper case precedes lower
    // case: "Type" comes before "address", since 'T' is 0x54 and 'a' is 0x61.
    const Core::AttributeMap attributes = device->Attributes();
    return IteratorPeer(helper, kAttributeIteratorClass, Kind::AttributeCell, &attributes);
}

JNIEXPORT jboolean JNICALL Java_kilnmod_JDevice_hasOperation(JNIEnv* env, jobject self, jstring name) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    return device && device->hasOperation(helper.ToBytes(name)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_kilnmod_JDevice_Reenumerate(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    if (Core::DevicePtr device = This(helper, self)) device->Reenumerate(Core::Device::ReenumerateFull);
}

JNIEXPORT void JNICALL Java_kilnmod_JDevice_Refresh(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    if (Core::DevicePtr device = This(helper, self)) device->Refresh(Core::Device::RefreshSubtree);
}

JNIEXPORT void JNICALL Java_kilnmod_JDevice_AddEventCallback(JNIEnv* env, jobject self, jobject callback,
                                                             jlong interval, jlong repeat, jboolean inlineRun) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    if (!device) return;
    // The callback is wrapped only once a device is known, and a failed Make registers nothing.
    std::unique_ptr<JavaEventCallback> deliver = JavaEventCallback::Make(env, callback);
    if (!deliver) return;
    Core::EventCallback record;
    // The record takes its own copy, so the wrapper made above can be freed before the record is
    // registered.
    record.callback = *deliver;
    deliver.reset();
    record.interval = JavaEventCallback::IntervalSeconds(interval);
    record.repeatCount = JavaEventCallback::RepeatCount(repeat);
    // The flag is inverted: Java asks for an inline run, the record stores whether to run
    // asynchronously. True becomes 0, false becomes 1.
    record.asynchronous = inlineRun ? 0 : 1;
    device->AddEventCallback(record);
}

JNIEXPORT void JNICALL Java_kilnmod_JDevice_ClearEventCallbacks(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    if (Core::DevicePtr device = This(helper, self)) device->ClearEventCallbacks();
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDevice_getOperation(JNIEnv* env, jobject self, jstring name) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    Core::OperationPtr bound = device ? device->getOperation(helper.ToBytes(name)) : Core::OperationPtr();
    return helper.RememberedPeer(kOperationClass, Kind::Operation, bound);
}

// The operation passed in supplies only its name; the run itself uses what getOperation finds
// under that name on this device. A status comes back even without a device or an operation: a
// null operation gives the name "", nothing is bound, and the answer is NotApplicable with that
// empty name.
JNIEXPORT jobject JNICALL Java_kilnmod_JDevice_perform(JNIEnv* env, jobject self, jobject operation) {
    JniHelper helper(env);
    Core::DevicePtr device = This(helper, self);
    Core::OperationPtr given =
        operation ? helper.PeerObject<Core::DeviceOperation>(operation, Kind::Operation) : Core::OperationPtr();
    const std::string name = given ? given->Name() : std::string();
    // This device's own instance runs: arguments set on another device's instance are not seen.
    Core::OperationPtr bound = device && given ? device->getOperation(name) : Core::OperationPtr();
    Core::StatusPtr result = bound ? device->perform(bound) : Core::StatusPtr();
    // Covers a missing device, a missing operation, a name this device does not have, and a
    // perform that returned no status.
    if (!result) result = Core::MakeStatus(Core::Status::NotApplicable, name);
    // The peer owns a separate status built from value and description, so it does not share the
    // object that perform returned.
    auto copy = boost::make_shared<Core::Status>(result->getValue(), result->getDescription());
    return helper.OwningPeer(kStatusClass, Kind::Status, copy);
}

}  // extern "C"
