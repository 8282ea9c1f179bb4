/*
 * Fills the per-class operation lists once per process. Concurrent callers of InitializeModule
 * wait until the first call has finished filling them.
 */
#include "core/Registration.h"

#include "core/GenericOperations.h"
#include "core/OperationRegistry.h"
#include "schema/ModRoot.h"
#include "schema/RootDiscovery.h"
#include "schema/System.h"

#include <mutex>

namespace Core {

// List order is the order of these calls. Running them again adds nothing, because AddOnce finds
// each class already present.
void RegisterOperations() {
    using namespace Operations;
    // Generic operations, on every device.
    RegisterOperation<Device, ReenumerateDevice>();
    RegisterOperation<Device, RefreshDevice>();
    RegisterOperation<Device, DiscoverChildren>();
    // Root.
    RegisterOperation<Schema::ModRoot, RootDiscovery>();
    // Host system.
    RegisterOperation<Schema::System, DiscoverChildren>();
}

void RegisterAdditionalOperations() {}

void InitializeModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterOperations();
        RegisterAdditionalOperations();
    });
}

}  // namespace Core
