/*
 * Publishes the access-control state and list of one logical drive, read with a report command
 * sent to the drive itself. The controller is marked LMK1 before the report, so the mark stays
 * even when the report fails.
 */
#include "operations/discovery/ReadLMK1Info.h"

#include "access/ScsiCommands.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "operations/discovery/AccessControlCommon.h"

namespace Operations {

Core::FilterPtr ReadLMK1Info::GetFilter() const { return boost::make_shared<Core::FilterIsLMK1Controller>(); }

Core::StatusPtr ReadLMK1Info::Visit(Schema::LogicalDrive& d) {
    if (Core::DevicePtr controller = Core::NearestOfType(d, "arraycontroller")) controller->SetAttribute("LMKVersion", "LMK1");

    bool enabled = false;
    std::vector<Access::AccessEntry> entries;
    SCSIDevice& transport = d;
    // Each attempt builds a new command for the key it is handed; the results land in enabled and
    // entries, which outlive it.
    const bool read = AccessControl::WithKeys([&](const Core::AccessKey& key, const Core::AccessKey&) {
        LMK1ReportACL report(d.DriveNumber(), enabled, entries);
        report.SetKey(key);
        return report.Execute(transport);
    });
    if (!read) return Core::MakeStatus(Core::Status::Failure, "Failed to report LMK1 ACLs");

    d.SetAttribute("LMKAccessControlState", enabled ? "enabled" : "disabled");
    StringList list(false);
    for (const Access::AccessEntry& e : entries) list.Add(AccessControl::PortNameText(e.second.data()));
    // Removed first, so an empty report leaves no list behind.
    d.RemoveAttribute("LMKAccessControlList");
    if (!list.empty()) d.SetAttribute("LMKAccessControlList", list.Join());
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
