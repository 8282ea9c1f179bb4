// Natives of kilnmod.JDeviceFinder: the peer owns its finder.
#include "core/DeviceFinder.h"
#include "java/JniHelper.h"

#include <mutex>

using namespace Java;

namespace {
// Two Java threads may share a finder peer; its criteria lists are not guarded otherwise.
std::mutex finderMutex;

// Callers test the result for empty before using it. The finder behind it may be changed or copied
// only while finderMutex is held, as both Add natives and both searches do.
boost::shared_ptr<DeviceFinder> This(JniHelper& helper, jobject self) {
    return helper.OwnedObject<DeviceFinder>(self, Kind::Finder);
}
}  // namespace

extern "C" {

// Add is overloaded in Java, so JNI requires the argument signature after the double underscore,
// with "_2" standing for the semicolon. Changing the parameter type on the Java side means
// renaming this function too.
JNIEXPORT void JNICALL Java_kilnmod_JDeviceFinder_Add__Lkilnmod_JAttribute_2(JNIEnv* env, jobject self,
                                                                             jobject criterion) {
    JniHelper helper(env);
    auto finder = This(helper, self);
    Core::Attribute pair;
    if (!finder || !criterion || !helper.ReadAttribute(criterion, pair)) return;
    // Taken after the Java object has been read: the one mutex serves all finders, so it is held
    // just for the list change.
    std::lock_guard<std::mutex> guard(finderMutex);
    finder->Add(pair);
}

JNIEXPORT void JNICALL Java_kilnmod_JDeviceFinder_Add__Ljava_lang_String_2(JNIEnv* env, jobject self,
                                                                           jstring operation) {
    JniHelper helper(env);
    auto finder = This(helper, self);
    if (!finder || !operation) return;
    const std::string name = helper.ToBytes(operation);
    std::lock_guard<std::mutex> guard(finderMutex);
    finder->Add(name);
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDeviceFinder_findFirst(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    auto finder = This(helper, self);
    Core::DevicePtr found;
    if (finder) {
        // The search runs on a copy made under the lock. Other threads can go on adding criteria
        // meanwhile, without waiting for the search or altering it.
        DeviceFinder criteria = [&finder] {
            std::lock_guard<std::mutex> guard(finderMutex);
            return *finder;
        }();
        found = criteria.findFirst();
    }
    return helper.DevicePeer(found);
}

JNIEXPORT jobjectArray JNICALL Java_kilnmod_JDeviceFinder_findAll(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    auto finder = This(helper, self);
    if (!finder) return nullptr;
    Core::DeviceList found;
    {
        // The inner block ends the copied criteria before the Java array is built; the found
        // devices stay held by the list.
        DeviceFinder criteria = [&finder] {
            std::lock_guard<std::mutex> guard(finderMutex);
            return *finder;
        }();
        criteria.findAll(found);
    }
    // No match returns null, not an empty array, the same as a missing finder.
    if (found.empty()) return nullptr;
    jclass cls = helper.FindClass(kDeviceClass);
    if (!cls) return nullptr;
    jobjectArray result = env->NewObjectArray(static_cast<jsize>(found.size()), cls, nullptr);
    // A failed allocation leaves an exception pending; the null result skips the loop but still
    // reaches Forget below.
    if (env->ExceptionCheck()) result = nullptr;
    for (std::size_t i = 0; result && i < found.size(); ++i) {
        jobject peer = helper.DevicePeer(found[i]);
        // One failed peer gives up the whole array, so Java never receives one with gaps.
        if (!peer) {
            env->DeleteLocalRef(result);
            result = nullptr;
            break;
        }
        env->SetObjectArrayElement(result, static_cast<jsize>(i), peer);
        // The array keeps the element reachable. Without this, a search with 1000 hits would hold
        // 1000 local references until the native returns.
        env->DeleteLocalRef(peer);
        if (env->ExceptionCheck()) {
            env->DeleteLocalRef(result);
            result = nullptr;
        }
    }
    helper.Forget(cls);
    return result;
}

JNIEXPORT void JNICALL Java_kilnmod_JDeviceFinder_dispose(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    // The address must be read for the release before the field is zeroed.
    LiveObjects::Instance().Release(Kind::Finder, helper.PeerAddress(self));
    helper.SetLong(self, "m_cppAddress", 0);
}

}  // extern "C"
