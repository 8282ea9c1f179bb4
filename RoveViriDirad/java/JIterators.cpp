// Natives of kilnmod.JDeviceIterator and kilnmod.JAttributeIterator: each peer owns its two
// cells (current, end).
#include "java/Cursor.h"
#include "java/JniHelper.h"

using namespace Java;

namespace {
template <class Items>
struct Cells {
    boost::shared_ptr<Cursor<Items>> current;
    boost::shared_ptr<Cursor<Items>> end;
};

// Each cell is looked up on its own by the address in its field. The shared pointers returned keep
// both cells alive until the native returns, even if another thread disposes the iterator
// meanwhile. A field of 0 or an address already released gives an empty pointer, which the callers
// pass on to the cursor as null.
template <class Items>
Cells<Items> CellsOf(JniHelper& helper, jobject self, Kind kind) {
    LiveObjects& objects = LiveObjects::Instance();
    Cells<Items> cells;
    cells.current = objects.FindOwned<Cursor<Items>>(kind, helper.GetLong(self, "m_cppAddress"));
    cells.end = objects.FindOwned<Cursor<Items>>(kind, helper.GetLong(self, "m_cppEndAddress"));
    return cells;
}

// The address must be read before the field is cleared, since it is the key to the registry entry.
// Zeroing it makes a second dispose harmless: Release finds no entry at address 0 and returns
// false.
void DisposeCells(JniHelper& helper, jobject self, Kind kind) {
    LiveObjects& objects = LiveObjects::Instance();
    for (const char* field : {"m_cppAddress", "m_cppEndAddress"}) {
        objects.Release(kind, helper.GetLong(self, field));
        helper.SetLong(self, field, 0);
    }
}
}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_kilnmod_JDeviceIterator_hasMoreElements(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    auto cells = CellsOf<Core::DeviceList>(helper, self, Kind::DeviceCell);
    return DeviceCursor::HasMore(cells.current.get(), cells.end.get()) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDeviceIterator_increment(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    auto cells = CellsOf<Core::DeviceList>(helper, self, Kind::DeviceCell);
    Core::DevicePtr device;
    // The result of Next is not looked at: an empty device still becomes a JDevice peer, with
    // address 0 and serial 0.
    DeviceCursor::Next(cells.current.get(), cells.end.get(), device);
    return helper.DevicePeer(device);
}

JNIEXPORT void JNICALL Java_kilnmod_JDeviceIterator_dispose(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    DisposeCells(helper, self, Kind::DeviceCell);
}

JNIEXPORT jboolean JNICALL Java_kilnmod_JAttributeIterator_hasMoreElements(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    auto cells = CellsOf<Core::AttributeMap>(helper, self, Kind::AttributeCell);
    return AttributeCursor::HasMore(cells.current.get(), cells.end.get()) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_kilnmod_JAttributeIterator_increment(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    auto cells = CellsOf<Core::AttributeMap>(helper, self, Kind::AttributeCell);
    Core::Attribute attribute;
    // Here the end shows as null. MakeAttribute copies both strings into the Java object, so the
    // result has no registry entry to dispose.
    if (!AttributeCursor::Next(cells.current.get(), cells.end.get(), attribute)) return nullptr;
    return helper.MakeAttribute(attribute);
}

JNIEXPORT void JNICALL Java_kilnmod_JAttributeIterator_dispose(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    DisposeCells(helper, self, Kind::AttributeCell);
}

}  // extern "C"
