#include "operations/discovery/PhysicalDriveDiscovery.h"

#include "access/BmicCatalogue.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "schema/Drives.h"

namespace Operations {

namespace {

boost::shared_ptr<Schema::PhysicalDrive> NewDrive(int32_t role, const std::string& item, const char* driveType,
                                                  const char* status) {
    auto drive = boost::make_shared<Schema::PhysicalDrive>(role, FromString<uint8_t>(item));
    drive->SetAttribute("Type", "physicaldrive");
    drive->SetAttribute("DriveNumber", item);
    drive->SetAttribute("DriveType", driveType);
    drive->SetAttribute("Status", status);
    return drive;
}

// The spares in use by any array of the controller, so the mark does not depend on which array
// is visited first. Arrays on their way out of the tree are not asked.
StringList SparesInUse(const Core::DevicePtr& controller) {
    StringList inUse(false);
    if (!controller) return inUse;
    for (const Core::DevicePtr& child : controller->Children()) {
        auto array = boost::dynamic_pointer_cast<Schema::Array>(child);
        if (array && !array->IsStale()) inUse.Merge(StringList(array->ActiveSpareList(), false));
    }
    return inUse;
}

}  // namespace

Core::StatusPtr DataPhysicalDriveDiscovery::Visit(Schema::Array& array) {
    const StringList failed(array.FailedDriveList(), true);
    for (const std::string& item : StringList(array.DataDriveList(), true))
        array.AddChild(NewDrive(Schema::PhysicalDrive::Data, item, "datadrive", failed.Contains(item) ? "Failed" : "Ok"));
    return Core::MakeStatus(Core::Status::Good);
}

Core::StatusPtr SparePhysicalDriveDiscovery::Visit(Schema::Array& array) {
    const StringList failed(array.FailedDriveList(), true);
    const Core::DevicePtr controller = Core::NearestOfType(array, "arraycontroller");
    const StringList inUse = SparesInUse(controller);
    for (const std::string& item : StringList(array.SpareDriveList(), true)) {
        auto drive = NewDrive(Schema::PhysicalDrive::Spare, item, "sparedrive", failed.Contains(item) ? "Failed" : "Ok");
        if (inUse.Contains(item)) {
            for (const Core::DevicePtr& d : FindAllWith(controller, {Core::Attribute("Type", "physicaldrive"),
                                                                      Core::Attribute("DriveNumber", item)}))
                d->SetAttribute("ActiveSpareFor", "FailedDrive");
            drive->SetAttribute("ActiveSpareFor", "FailedDrive");
        }
        array.AddChild(drive);
    }
    return Core::MakeStatus(Core::Status::Good);
}

Core::FilterPtr UnassignedPhysicalDriveDiscovery::GetFilter() const {
    return boost::make_shared<Core::FilterControllerStatus>();
}

bool UnassignedPhysicalDriveDiscovery::IdentifyDrive(uint8_t driveNumber, Schema::ArrayController& controller) {
    SenseControllerCommand<IdentifyPhyDrv, _PHYSICAL_DRIVE_STATUS> identify(
        Access::DriveParameterWord(driveNumber, controller.getValueFor("Location") == "remote"));
    return identify.Execute(controller)->isGood();
}

Core::StatusPtr UnassignedPhysicalDriveDiscovery::Visit(Schema::ArrayController& controller) {
    if (!controller.hasAttribute("PhysicalDrivesUnassigned")) return Core::MakeStatus(Core::Status::Good);
    for (const std::string& item : StringList(controller.getValueFor("PhysicalDrivesUnassigned"), true)) {
        const uint8_t n = FromString<uint8_t>(item);
        if (!IdentifyDrive(n, controller)) continue;
        controller.AddChild(NewDrive(Schema::PhysicalDrive::Unassigned, item, "unassigned", "Ok"));
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
