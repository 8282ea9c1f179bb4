#pragma once
#include "core/Types.h"

namespace Schema {
class ModRoot;
}

namespace Core {

class DeviceFactory {
public:
    virtual ~DeviceFactory() = default;
    virtual DevicePtr GetRoot() = 0;
    // Gives the global root its self pointer on the first call, then answers GetRoot.
    DevicePtr root();
};

// Creates the host system under the global root on first use; it is never replaced.
class StorageDeviceFactory : public DeviceFactory {
public:
    DevicePtr GetRoot() override;
};

// The process-wide root, alive from load to unload, and the host system below it.
extern boost::shared_ptr<Schema::ModRoot> TheModRoot;
extern DevicePtr TheStorageRoot;

}  // namespace Core
