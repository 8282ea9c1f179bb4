// Natives of kilnmod.ModInitializer and kilnmod.JDeviceFactory, and the library's load entry.
#include "core/Events.h"
#include "java/JavaEventCallback.h"
#include "java/JniHelper.h"
#include "module/DeviceFactory.h"
#include "module/Registration.h"

using namespace Java;

namespace {
// Created on the first request and never freed: it lives until the library is unloaded.
const boost::shared_ptr<Core::StorageDeviceFactory>& TheFactory() {
    static auto* factory = new boost::shared_ptr<Core::StorageDeviceFactory>(
        boost::make_shared<Core::StorageDeviceFactory>());
    return *factory;
}
}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) return JNI_ERR;
    SetTheJavaVm(vm);
    JniHelper::CacheClasses(env);
    Core::SetMonitorThreadExitHook(&JavaEventCallback::DetachCurrentThread);
    return JNI_VERSION_1_8;
}

JNIEXPORT void JNICALL Java_kilnmod_ModInitializer_InitializeModule(JNIEnv*, jclass) { Core::InitializeModule(); }

JNIEXPORT jobject JNICALL Java_kilnmod_ModInitializer_deviceFactory(JNIEnv* env, jclass) {
    JniHelper helper(env);
    return helper.RememberedPeer(kFactoryClass, Kind::Factory, TheFactory());
}

JNIEXPORT jobject JNICALL Java_kilnmod_JDeviceFactory_root(JNIEnv* env, jobject self) {
    JniHelper helper(env);
    auto factory = helper.PeerObject<Core::StorageDeviceFactory>(self, Kind::Factory);
    return helper.DevicePeer(factory ? factory->root() : Core::DevicePtr());
}

}  // extern "C"
