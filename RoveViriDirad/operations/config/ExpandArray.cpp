#include "operations/config/ExpandArray.h"

#include "access/BmicPayloads.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/config/ConfigSupport.h"
#include "operations/config/GeometryOperation.h"
#include "schema/Drives.h"

namespace Operations {

bool ExpandArray::ExpandableArrayFilter::Accept(Core::Device& device) {
    GeometryParents found;
    if (!device.hasAttribute("LogicalDriveList") ||
        !AcceptsGeometryChange(device, Core::Settings::Get().Models().expansionExcludedModels, found))
        return false;
    ExpandArray probe;
    probe.BindDevice(device);
    return probe.hasAttribute("DataDriveList");
}

void ExpandArray::PublishCapabilities(Core::Device& device) {
    Core::DevicePtr controller = Core::NearestOfType(device, "arraycontroller");
    if (!controller) return;
    const uint64_t minimum = ReadU64(device, "CommonPhysicalDriveTotalBlocks");
    const std::string interfaceName = device.getValueFor("CommonDriveInterface");
    StringList qualifying(false);
    for (const std::string& candidate : StringList(controller->getValueFor("PhysicalDrivesUnassigned"), false)) {
        const uint32_t number = FromString<uint32_t>(candidate);
        if (number > 255) continue;
        uint8_t bytes[512];
        if (!Schema::IdentifyPhysicalDrive(device, static_cast<uint8_t>(number), bytes)) continue;
        _PHYSICAL_DRIVE_STATUS identity;
        identity.SetBytes(0, bytes, sizeof bytes);
        if (identity.U32(4) >= minimum && Schema::DriveInterfaceName(identity.U8(120)) == interfaceName)
            qualifying.Add(candidate);
    }
    SetAttributeIfNotEmpty("DataDriveList", qualifying.Join());
}

Core::StatusPtr ExpandArray::Visit(Schema::Array& array) {
    Core::DevicePtr controller = Core::NearestOfType(array, "arraycontroller");
    if (!controller) return Refuse("The array has no controller");
    // Only drives the operation offers join the array: unassigned, large enough, of its kind.
    const StringList drives(getArgument("DataDriveList"), false);
    if (drives.empty()) return Refuse("No DataDriveList given for the expansion");
    const StringList offered(getValueFor("DataDriveList"), false);
    for (const std::string& d : drives)
        if (!offered.Contains(d)) return Refuse("Drive \"" + d + "\" is not offered for this array");

    VirtualArrayPtr plan = VirtualArrayCache::Instance().Get(array);
    if (!plan) return Refuse("Not a valid configuration.");
    plan->Expand(drives);
    return CommitOrStage(*this, plan, *controller);
}

}  // namespace Operations
