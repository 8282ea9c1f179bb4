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

namespace {

// Calls `take` with each of the controller's unassigned drives that may join the array, in list
// order: one that identifies at least as large as the array's drives and of their interface.
// Each listed drive whose number fits a byte is identified, whatever the ones before it gave, so a
// caller that only asks whether there is one sends the same requests as one that lists them.
template <class Take>
void ForEachQualifyingDrive(Core::Device& device, const Core::Device& controller, Take&& take) {
    const StringList unassigned(controller.getValueFor("PhysicalDrivesUnassigned"), false);
    if (unassigned.empty()) return;
    const uint64_t minimum = ReadU64(device, "CommonPhysicalDriveTotalBlocks");
    const std::string interfaceName = device.getValueFor("CommonDriveInterface");
    for (const std::string& candidate : unassigned) {
        const uint32_t number = FromString<uint32_t>(candidate);
        if (number > 255) continue;
        uint8_t bytes[512];
        if (!Schema::IdentifyPhysicalDrive(device, static_cast<uint8_t>(number), bytes)) continue;
        _PHYSICAL_DRIVE_STATUS identity;
        identity.SetBytes(0, bytes, sizeof bytes);
        if (identity.U32(4) >= minimum && Schema::DriveInterfaceName(identity.U8(120)) == interfaceName)
            take(candidate);
    }
}

}  // namespace

// What the tree offers, without the tree: a drive list whose text is not empty. The list holds
// no item twice, so its text is empty only when no item has a character.
bool ExpandArray::ExpandableArrayFilter::Accept(Core::Device& device) {
    GeometryParents found;
    if (!device.hasAttribute("LogicalDriveList") ||
        !AcceptsGeometryChange(device, Core::Settings::Get().Models().expansionExcludedModels, found))
        return false;
    bool offered = false;
    ForEachQualifyingDrive(device, *found.controller,
                           [&offered](const std::string& d) { offered = offered || !d.empty(); });
    return offered;
}

void ExpandArray::PublishCapabilities(Core::Device& device) {
    Core::DevicePtr controller = Core::NearestOfType(device, "arraycontroller");
    if (!controller) return;
    StringList qualifying(false);
    ForEachQualifyingDrive(device, *controller, [&qualifying](const std::string& d) { qualifying.Add(d); });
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
