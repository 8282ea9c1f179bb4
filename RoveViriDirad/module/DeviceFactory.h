#pragma once
#include "core/Types.h"
#include "schema/Roots.h"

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

}  // namespace Core
