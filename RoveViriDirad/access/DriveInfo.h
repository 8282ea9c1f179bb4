#pragma once
// As which operating-system disk a logical drive is seen, and the volumes and mount points on
// it. A survey of every disk and volume is taken once when the object is built; a lookup then
// asks the logical drive for its identity and finds the disk that reported the same one.
#include "access/SCSIDevice.h"
#include "platform/DiskVolumes.h"
#include "platform/ScsiPassThrough.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VolumeRecord {
    uint32_t index = 0;      // position on its disk by start offset
    std::string volumeName;  // with its trailing backslash
    std::string mountText = "Unknown";
    uint64_t startOffset = 0;  // of the volume's first extent
    uint64_t length = 0;
};

struct PhysicalDiskEntry {
    Platform::ScsiAddress address;
    uint32_t diskNumber = 0;
    std::vector<VolumeRecord> volumes;
};

struct DiskVolumes {
    static constexpr std::size_t kMaxVolumes = 32;
    std::string diskName;
    uint32_t volumeCount = 0;
    std::vector<VolumeRecord> volumes;  // at most kMaxVolumes
};

class DriveInfo {
public:
    virtual ~DriveInfo() = default;
    // True when the drive's identity belongs to a known disk; `out` is filled only then.
    virtual bool Lookup(SCSIDevice& drive, DiskVolumes& out) = 0;
};

class WindowsDriveInfo : public DriveInfo {
public:
    // The size of the buffer the extents of a volume are first asked into.
    static constexpr uint32_t kExtentBufferSize = 1024;
    static constexpr std::size_t kVolumeNameLength = 259;
    static constexpr std::size_t kMountTextLength = 263;

    // Surveys the disks and volumes now, with the volume functions given.
    explicit WindowsDriveInfo(const Platform::VolumeFunctions& functions);

    bool Lookup(SCSIDevice& drive, DiskVolumes& out) override;

    // By identity: 32 upper-case hexadecimal digits.
    const std::map<std::string, PhysicalDiskEntry>& Disks() const { return disks_; }

private:
    void EnumerateVolumes(const Platform::VolumeFunctions& f);
    void AddVolume(const std::string& name);
    void AssignMountPoints(const Platform::VolumeFunctions& f);
    void Assign(const Platform::VolumeFunctions& f, const std::string& path);

    std::map<std::string, PhysicalDiskEntry> disks_;
};

boost::shared_ptr<DriveInfo> CreateDriveInfo();

// The device paths of every physical disk ("\\.\PhysicalDrive" and the number), in the order
// the system lists them.
std::vector<std::string> ListPhysicalDrives();
