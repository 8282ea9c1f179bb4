/*
 * Works out whether a controller has access control switched on and spreads its access list over
 * the controller and its logical drives. A visit clears the old attributes, probes with a fixed
 * key, and reads the full list only when that key is refused. Entries granted everywhere go to the
 * controller, the others to the drives whose numbers they name.
 */
#include "operations/discovery/ReadLMK2Info.h"

#include "access/ScsiCommands.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "operations/discovery/AccessControlCommon.h"

namespace Operations {

namespace {

// A null controller gives an empty list, so callers can pass Self() unchecked.
Core::DeviceList LogicalDrivesBelow(const Core::DevicePtr& controller) {
    Core::DeviceList found;
    if (!controller) return found;
    DeviceFinder finder(controller);
    finder.Add(Core::Attribute("Type", "logicaldrive"));
    finder.findAll(found);
    return found;
}

}  // namespace

// The status filter comes first; a controller it turns down is not tested for LMK2.
bool ReadLMK2Info::ReadLMK2InfoFilter::Accept(Core::Device& device) {
    return Core::FilterControllerStatus().Accept(device) && Core::FilterIsLMK2Controller().Accept(device);
}

void ReadLMK2Info::ClearAccessControlAttributes(Core::Device& controller) {
    controller.RemoveAttribute("LMKAccessControlState");
    controller.RemoveAttribute("LMKAccessControlList");
    for (const Core::DevicePtr& drive : LogicalDrivesBelow(controller.Self())) drive->RemoveAttribute("LMKAccessControlList");
}

// The identifier goes to the front and an equal item further back is dropped: adding B to A, B
// gives B, A, so repeated entries do not pile up.
void ReadLMK2Info::AppendAccessControlEntry(Core::Device& device, const std::string& identifier) {
    StringList list(false);
    list.Add(identifier);
    for (const std::string& item : StringList(device.getValueFor("LMKAccessControlList"), true))
        if (item != identifier) list.Add(item);
    device.SetAttribute("LMKAccessControlList", list.Join());
}

Core::StatusPtr ReadLMK2Info::Visit(Schema::ArrayController& c) {
    Core::StatusPtr status = Core::MakeStatus(Core::Status::Good);
    c.SetAttribute("LMKVersion", "LMK2");
    ClearAccessControlAttributes(c);
    // Without logical drives the visit ends before the probe, with the state attribute left
    // cleared.
    if (!c.hasAttribute("LogicalDriveCount") || c.getValueFor("LogicalDriveCount") == "0") return status;

    std::vector<Access::AccessControlEntry> entries;
    uint32_t generation = 0;
    LMK2ReportACL probe(entries, generation);
    probe.SetKey(Core::Settings::Get().ProbeKey());
    bool walk = false;
    if (probe.Execute(c)) {
        c.SetAttribute("LMKAccessControlState", "disabled");
    } else if (AccessControl::IsKeyRejection(probe)) {
        // Only a refused probe key says that access control is on; any other failure says nothing.
        c.SetAttribute("LMKAccessControlState", "enabled");
        // Only a complete report allows the walk below; after a failure the state reads enabled
        // but no list is published.
        walk = AccessControl::ReportLMK2(c, entries, generation);
        if (!walk) status = Core::MakeStatus(Core::Status::Failure, "Failed to report LMK2 ACLs");
    } else {
        status = Core::MakeStatus(Core::Status::Failure, "Failed to report LMK2 ACLs");
    }

    if (walk) {
        // A drive of an array not found again is on its way out: the list is its successor's,
        // under the array found in its place.
        const Core::DeviceList drives = StillHeld(c.Self(), LogicalDrivesBelow(c.Self()));
        for (const Access::AccessControlEntry& e : entries) {
            const std::string id = AccessControl::IdentifierText(e.id.data(), e.kind == 1);
            if (id.empty()) continue;  // names no initiator
            if (e.grantedAll) {
                AppendAccessControlEntry(c, id);
                continue;
            }
            // LUNs are matched as decimal text against DriveNumber, which counts from 0. The first
            // match takes the entry, and a LUN without a drive is skipped.
            for (uint8_t lun : e.luns) {
                const std::string number = std::to_string(lun);
                for (const Core::DevicePtr& drive : drives) {
                    if (drive->getValueFor("DriveNumber") != number) continue;
                    AppendAccessControlEntry(*drive, id);
                    break;
                }
            }
        }
    }

    // The operations guarded by the access-control state appear or vanish.
    for (const Core::DevicePtr& drive : LogicalDrivesBelow(c.Self())) drive->Refresh(Core::Device::RefreshRebuild);
    return status;
}

}  // namespace Operations
