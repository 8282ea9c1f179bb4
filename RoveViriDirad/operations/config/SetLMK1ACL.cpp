/*
 * Edits the access list of one logical drive by reading it, changing the copy and writing the
 * whole list back with access control left on. The report and the write both get their keys from
 * WithKeys, and the write also passes the next key. An initiator is revoked by a flag on its
 * entry, not by erasing it.
 */
#include "operations/config/SetLMK1ACL.h"

#include "access/ScsiCommands.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "operations/config/SetLMK2ACL.h"
#include "operations/discovery/AccessControlCommon.h"

#include <algorithm>

namespace Operations {

bool SetLMK1ACL::SetLMK1ACLFilter::Accept(Core::Device& device) {
    // The drive's own state first: it needs no climb to the controller.
    if (!device.hasAttributeValue("LMKAccessControlState", "enabled")) return false;
    const Core::DevicePtr c = Core::NearestController(device);
    return c && Core::ControllerStatusOk(*c) && Core::ControllerIsLMK1(*c);
}

Core::StatusPtr SetLMK1ACL::Visit(Schema::LogicalDrive& d) {
    // With neither Add nor Remove given no list is read or written, and the visit succeeds after
    // the re-read below.
    bool done = true;
    const StringList add(getArgument("Add"), false), remove(getArgument("Remove"), false);
    SCSIDevice& scsi = d;
    if (!add.empty() || !remove.empty()) {
        bool enabled = false;
        std::vector<Access::AccessEntry> entries;
        done = AccessControl::WithKeys([&](const Core::AccessKey& key, const Core::AccessKey&) {
            LMK1ReportACL report(d.DriveNumber(), enabled, entries);
            report.SetKey(key);
            return report.Execute(scsi);
        });
        // The operation is offered while access control is on: a report saying it is off is one
        // that never arrived, and writing the list back would turn it on again.
        if (done && !enabled) done = false;
        if (done) {
            // Compares the second half of an entry, as text, with the identifier. The search is
            // repeated for each identifier because push_back can invalidate earlier iterators.
            auto find = [&](const std::string& id) {
                return std::find_if(entries.begin(), entries.end(), [&](const Access::AccessEntry& e) {
                    return AccessControl::PortNameText(e.second.data()) == id;
                });
            };
            for (const std::string& id : add) {
                std::array<uint8_t, 8> port{};
                // An unknown or undecodable identifier is passed over without failing the visit.
                if (!IsKnownInitiator(id) || !AccessControl::DecodePortName(id, port)) continue;
                auto it = find(id);
                if (it != entries.end()) {
                    // Clearing the flag takes back a revocation and avoids a second entry for the
                    // same port.
                    it->flag = false;
                    continue;
                }
                Access::AccessEntry added;
                added.first = added.second = port;
                entries.push_back(added);
            }
            // Runs after the additions, so an identifier in both lists ends up flagged.
            for (const std::string& id : remove) {
                auto it = find(id);
                if (it != entries.end()) it->flag = true;
            }
            // An empty list is not sent, and the visit then counts as done.
            if (!entries.empty())
                done = AccessControl::WithKeys([&](const Core::AccessKey& key, const Core::AccessKey& next) {
                    LMK1ManageACL manage(d.DriveNumber(), true, entries, next);
                    manage.SetKey(key);
                    return manage.Execute(scsi);
                });
        }
    }
    scsi.Rescan();
    if (!hasArgument("SupressReenumerate"))
        if (Core::DevicePtr controller = Core::NearestOfType(d, "arraycontroller"))
            controller->Reenumerate(Core::Device::ReenumerateFull);
    return done ? Core::MakeStatus(Core::Status::Good) : Core::MakeStatus(Core::Status::Failure, "Set LMK ACL Failed");
}

}  // namespace Operations
