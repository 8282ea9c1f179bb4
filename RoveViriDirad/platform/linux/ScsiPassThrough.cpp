// On Linux the disks are those the system-disk interface serves (the simulated hardware here).
#include "platform/ScsiPassThrough.h"

#include "platform/linux/SystemDisks.h"

namespace Platform {

bool ScsiGetAddress(const std::string& path, ScsiAddress& address) {
    ScsiAddress a;
    if (!SystemDisks::GetScsiAddress(path, a)) return false;
    a.length = sizeof(ScsiAddress);
    address = a;
    return true;
}

bool ScsiPassThroughDirect(const std::string& path, const ScsiAddress& address, PassThroughRequest& request) {
    return SystemDisks::SendPassThrough(path, address, request);
}

bool ScsiRescanBus(const std::string& path) { return SystemDisks::RescanBus(path); }

}  // namespace Platform
