#pragma once
// The simulated operating system's disks: every logical drive of the simulated controllers
// appears as a disk "\\.\PhysicalDriveN", numbered in host order, answering SCSI
// pass-through from the same model the library serves.
#include "platform/linux/SystemDisks.h"
#include "sim/hardware/Model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {
namespace Os {

std::string DiskPath(unsigned number);
std::vector<std::string> DiskPaths();
// The number of the disk a logical drive appears as; false while it has none (no library
// object yet). The host is the one being served, under the library's lock.
bool DiskNumberOf(const Host& host, const std::string& controller, uint8_t drive, unsigned& number);

// The disk queries of the Linux platform (platform/linux/SystemDisks.h) are defined in
// Disks.cpp; each is false when the path names no disk or an injected fault says so.

}  // namespace Os
}  // namespace Sim
