#pragma once
// The system's disk, volume and mount-point queries: the device-name list that names the
// disks, the drive letters, and the volumes with the disk extents they occupy. Each call is
// one question to the system; the caller sizes the buffers and reads the answers.
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// The names of the system's devices, zero-separated and ending with an empty name, into
// `buffer`. Returns the characters stored; 0 when the system refused, `tooSmall` then telling
// whether a larger buffer would hold the list.
uint32_t QueryDosDeviceNames(char* buffer, uint32_t size, bool& tooSmall);

// The drive letters present: bit n is letter 'A' + n.
uint32_t LogicalDriveMask();

// True on a system that has volumes and mount points to enumerate.
bool HasVolumeManagement();

struct DiskExtent {
    uint32_t diskNumber = 0;
    uint64_t startingOffset = 0;
    uint64_t length = 0;
};

// The system's answer layout: a 32-bit count, 4 bytes of alignment, then 24 bytes per extent.
constexpr uint32_t kExtentListHeader = 8;
constexpr uint32_t kExtentSize = 24;

enum class ExtentAnswer {
    Done,      // `extents` holds every extent of the volume
    MoreData,  // the buffer held too few: `count` is the volume's number of extents
    Failed,    // the volume did not open or the system refused
};
// Opens the volume by its name without the trailing backslash and asks for its disk extents
// into a buffer of `bufferSize` bytes (the system's layout above).
ExtentAnswer QueryVolumeDiskExtents(const std::string& volume, uint32_t bufferSize, std::vector<DiskExtent>& extents,
                                    uint32_t& count);

// An open volume or mount-point search; null for none.
using VolumeSearch = void*;

// The volume and mount-point functions, which the system may lack: each entry is null when it
// does, and the caller checks before use. Names and paths carry their trailing backslash.
struct VolumeFunctions {
    bool (*volumeNameForMountPoint)(const char* path, char* name, uint32_t size) = nullptr;
    VolumeSearch (*findFirstVolume)(char* name, uint32_t size) = nullptr;
    bool (*findNextVolume)(VolumeSearch search, char* name, uint32_t size) = nullptr;
    bool (*findVolumeClose)(VolumeSearch search) = nullptr;
    // The folders (relative to the root, with their trailing backslash) where volumes are
    // mounted on the volume at `root`.
    VolumeSearch (*findFirstVolumeMountPoint)(const char* root, char* folder, uint32_t size) = nullptr;
    bool (*findNextVolumeMountPoint)(VolumeSearch search, char* folder, uint32_t size) = nullptr;
    bool (*findVolumeMountPointClose)(VolumeSearch search) = nullptr;
};

// Found on first use and kept for the life of the process.
const VolumeFunctions& GetVolumeFunctions();

}  // namespace Platform
