#pragma once
// The operating system's side of a simulated host: the volumes on its disks, where they are
// mounted, and the other device names the system lists.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Sim {

// A stretch of a volume on one logical drive (the disk the system sees for it).
struct VolumeExtent {
    std::string controller;  // the controller's id
    uint8_t logicalDrive = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct Volume {
    std::string name;  // "\\?\Volume{...}\", with its trailing backslash
    std::vector<VolumeExtent> extents;  // none: a volume that is not on a disk (a floppy, a disc)
    // Where it is mounted: drive roots ("C:\") and folders ("C:\Data\"), with their backslash.
    std::vector<std::string> mounts;
    bool opens = true;  // false: opening the volume fails
};

struct SystemVolumes {
    std::vector<Volume> volumes;
    // Further names of the device-name list, after the ones the system has anyway.
    std::vector<std::string> otherDeviceNames;
    bool volumeManagement = true;  // false: a system too old for volumes
};

// A volume name made from a number, in the system's form.
inline std::string VolumeNameFor(unsigned number) {
    char text[64];
    std::snprintf(text, sizeof text, "\\\\?\\Volume{5e1c0a%02x-7d3b-4f19-9a62-0c4e8b1d%04x}\\", number & 0xFFu,
                  number & 0xFFFFu);
    return text;
}

}  // namespace Sim
