#include "operations/discovery/ReadOSDriveInfo.h"

#include "access/DriveInfo.h"
#include "core/DeviceFinder.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "schema/Drives.h"
#include "schema/System.h"

namespace Operations {

namespace {

// The survey of the host's running pass when the controller is read within it, else a new one:
// every controller of a host pass sees the system's disks as one survey found them.
boost::shared_ptr<DriveInfo> SurveyFor(const Core::Device& controller) {
    for (Core::DevicePtr d = controller.parent(); d; d = d->parent())
        if (auto* system = dynamic_cast<Schema::System*>(d.get())) return system->DriveSurvey();
    return CreateDriveInfo();
}

}  // namespace

Core::StatusPtr ReadOSDriveInfo::Visit(Schema::ArrayController& controller) {
    DeviceFinder finder(controller.Self());
    finder.Add(Core::Attribute("Type", "logicaldrive"));
    Core::DeviceList found;
    finder.findAll(found);
    if (found.empty()) return Core::MakeStatus(Core::Status::Good);

    const boost::shared_ptr<DriveInfo> info = SurveyFor(controller);
    for (const Core::DevicePtr& device : found) {
        auto drive = boost::dynamic_pointer_cast<Schema::LogicalDrive>(device);
        DiskVolumes disk;
        // A drive without a library object has no identity to ask for.
        if (!drive || drive->Handle() == 0 || !info->Lookup(*drive, disk)) {
            device->SetAttribute("DiskName", "Unknown");
            device->SetAttribute("MountPoints", "Unknown");
            continue;
        }
        StringList mounts(false);
        for (const VolumeRecord& v : disk.volumes) mounts.Add(v.mountText + " " + FormatByteCount(v.length, false));
        device->SetAttribute("DiskName", disk.diskName);
        device->SetAttribute("MountPoints", mounts.empty() ? "None" : mounts.Join());
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
