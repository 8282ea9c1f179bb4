/*
 * Builds the device tree's top once per process: root() gives the global root its self pointer,
 * then GetRoot creates the system, stores it and adds it as a child.
 */
#include "module/DeviceFactory.h"

#include "schema/ModRoot.h"
#include "schema/System.h"

#include <mutex>

namespace Core {

namespace {
std::once_flag rootSelfOnce;
std::once_flag storageRootOnce;
}  // namespace

DevicePtr DeviceFactory::root() {
    std::call_once(rootSelfOnce, [] { TheModRoot->SetSelf(TheModRoot); });
    return GetRoot();
}

DevicePtr StorageDeviceFactory::GetRoot() {
    std::call_once(storageRootOnce, [] {
        DevicePtr system = boost::make_shared<Schema::System>();
        TheStorageRoot = system;
        TheModRoot->AddChild(system);
    });
    return TheStorageRoot;
}

}  // namespace Core
