// On Linux the volumes are those the system-disk interface serves (the simulated hardware here).
#include "platform/DiskVolumes.h"

#include "platform/linux/SystemDisks.h"

namespace Platform {

// The arguments and the result pass through unchanged, so tooSmall is set by the system-disk
// interface and not here.
uint32_t QueryDosDeviceNames(char* buffer, uint32_t size, bool& tooSmall) {
    return SystemDisks::QueryDosDeviceNames(buffer, size, tooSmall);
}

uint32_t LogicalDriveMask() { return SystemDisks::LogicalDriveMask(); }

bool HasVolumeManagement() { return SystemDisks::HasVolumeManagement(); }

// The extents, the count and the answer come back exactly as the system-disk interface gives them;
// no limit is applied to them on this side.
ExtentAnswer QueryVolumeDiskExtents(const std::string& volume, uint32_t bufferSize, std::vector<DiskExtent>& extents,
                                    uint32_t& count) {
    return SystemDisks::QueryVolumeDiskExtents(volume, bufferSize, extents, count);
}

// The table is built on the first call and shared by later ones; C++ makes that initialization run
// once even when threads race. The entries are set without asking HasVolumeManagement, so a filled
// entry says nothing about that answer.
const VolumeFunctions& GetVolumeFunctions() {
    static const VolumeFunctions table = [] {
        VolumeFunctions t;
        t.volumeNameForMountPoint = SystemDisks::VolumeNameForMountPoint;
        t.findFirstVolume = SystemDisks::FindFirstVolume;
        t.findNextVolume = SystemDisks::FindNextVolume;
        t.findVolumeClose = SystemDisks::FindVolumeClose;
        t.findFirstVolumeMountPoint = SystemDisks::FindFirstVolumeMountPoint;
        t.findNextVolumeMountPoint = SystemDisks::FindNextVolumeMountPoint;
        t.findVolumeMountPointClose = SystemDisks::FindVolumeMountPointClose;
        return t;
    }();
    return table;
}

}  // namespace Platform
