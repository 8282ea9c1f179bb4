#pragma once
// The logical drives of the simulator's default host as the system's disks: finding one below
// its controller, and mounting a volume the default host leaves unmounted.
#include "core/DeviceFinder.h"
#include "schema/Drives.h"
#include "sim/quillon/SimControl.h"

#include <string>

namespace DefaultHostDisks {

inline Core::DevicePtr LogicalDriveOf(const Core::DevicePtr& controller, int number) {
    DeviceFinder finder(controller);
    finder.Add(Core::Attribute("Type", "logicaldrive"));
    Core::DeviceList all;
    finder.findAll(all);
    for (const auto& d : all)
        if (boost::dynamic_pointer_cast<Schema::LogicalDrive>(d)->DriveNumber() == number) return d;
    return nullptr;
}

// The "MountPoints" of the second controller's first logical drive in the default host, whose
// second volume has no mount point; and once that volume is mounted at "G:\".
constexpr const char* kSecondVolumeUnmounted = "E:\\ 100 GB*-*Unknown 50 GB";
constexpr const char* kSecondVolumeAtG = "E:\\ 100 GB*-*G:\\ 50 GB";

// Mounts that second volume at the given root.
inline void MountSecondVolume(const std::string& root) {
    Sim::Control::WithHost([&](Sim::Host& host) {
        for (Sim::Volume& v : host.system.volumes)
            if (!v.extents.empty() && v.extents[0].controller == "array-4" && v.extents[0].logicalDrive == 0 &&
                v.extents[0].offset == 107375230976ull)
                v.mounts = {root};
    });
}

}  // namespace DefaultHostDisks
