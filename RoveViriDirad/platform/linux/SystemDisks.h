#pragma once
// The operating system's disks as the Linux side of the seam asks for them. This machine has no
// disks of the controllers; the simulated operating system, shipped in the simulated library,
// defines these from its hardware model, so the platform never needs to know the simulator.
#include "platform/ScsiPassThrough.h"

#include <string>

namespace Platform {
namespace SystemDisks {

// Each is false when the path names no disk (the open fails) or the system refuses the request;
// they fill the same fields as the platform calls of ScsiPassThrough.h.
bool GetScsiAddress(const std::string& path, ScsiAddress& address);
bool SendPassThrough(const std::string& path, const ScsiAddress& address, PassThroughRequest& request);
bool RescanBus(const std::string& path);

}  // namespace SystemDisks
}  // namespace Platform
