#pragma once
// The operating system's disks as the Linux side of the seam asks for them. This machine has no
// disks of the controllers; the simulated operating system, shipped in the simulated library,
// defines these from its hardware model, so the platform never needs to know the simulator.
#include "platform/DiskVolumes.h"
#include "platform/ScsiPassThrough.h"

#include <string>

namespace Platform {
namespace SystemDisks {

// Each is false when the path names no disk (the open fails) or the system refuses the request;
// they fill the same fields as the platform calls of ScsiPassThrough.h.
bool GetScsiAddress(const std::string& path, ScsiAddress& address);
bool SendPassThrough(const std::string& path, const ScsiAddress& address, PassThroughRequest& request);
bool RescanBus(const std::string& path);

// The volume queries, with the answers of platform/DiskVolumes.h.
uint32_t QueryDosDeviceNames(char* buffer, uint32_t size, bool& tooSmall);
uint32_t LogicalDriveMask();
bool HasVolumeManagement();
ExtentAnswer QueryVolumeDiskExtents(const std::string& volume, uint32_t bufferSize, std::vector<DiskExtent>& extents,
                                    uint32_t& count);
bool VolumeNameForMountPoint(const char* path, char* name, uint32_t size);
VolumeSearch FindFirstVolume(char* name, uint32_t size);
bool FindNextVolume(VolumeSearch search, char* name, uint32_t size);
bool FindVolumeClose(VolumeSearch search);
VolumeSearch FindFirstVolumeMountPoint(const char* root, char* folder, uint32_t size);
bool FindNextVolumeMountPoint(VolumeSearch search, char* folder, uint32_t size);
bool FindVolumeMountPointClose(VolumeSearch search);

}  // namespace SystemDisks
}  // namespace Platform
