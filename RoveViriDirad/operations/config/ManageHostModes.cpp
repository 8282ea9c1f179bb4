/*
 * Assigns host modes to initiators by editing the controller's host-attribute table and writing it
 * back. "Manage" arguments are collected as they arrive; the visit then reads the table, resolves
 * each entry to an initiator and a reported mode number, and changes the matching record in
 * memory. The controller is written only after all entries have resolved, so one bad entry leaves
 * its table as it was. Mode names come from the published capabilities, which must be filled
 * before the entries are looked up.
 */
#include "operations/config/ManageHostModes.h"

#include "access/BmicCatalogue.h"
#include "access/BmicCommand.h"
#include "access/BmicPayloads.h"
#include "access/ScsiCommands.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/TextFormat.h"
#include "operations/discovery/AccessControlCommon.h"

namespace Operations {

bool ManageHostModes::ManageHostModesFilter::Accept(Core::Device& device) {
    const Core::DevicePtr c = Core::NearestController(device);
    return c && Core::ControllerStatusOk(*c) && Core::ControllerConfigured(*c) && Core::ControllerIsHostMode(*c);
}

void ManageHostModes::PublishCapabilities(Core::Device& device) {
    auto* controller = dynamic_cast<Schema::ArrayController*>(&device);
    if (!controller) return;
    Access::HostModeTable modes;
    uint32_t word = 0;
    const bool read = AccessControl::WithKeys([&](const Core::AccessKey& key, const Core::AccessKey&) {
        ReportHostModes report(modes, word);
        report.SetKey(key);
        return report.Execute(static_cast<SCSIDevice&>(*controller));
    });
    if (!read) return;
    for (const auto& mode : modes) {  // ascending numbers
        const Core::Choice choice("HostMode", mode.second);
        if (IsSelected(choice)) continue;  // a name given twice: the first number stands
        // The number is set between Push and Pop so that it belongs to this mode's choice; the
        // visit finds the choice by name and reads the number from it.
        Select(choice);
        Push(choice);
        SetAttribute("HostModeNumber", ToString(mode.first));
        Pop();
    }
}

// "Manage" can be given several times, so its values are queued here in order; other arguments
// take the usual route.
void ManageHostModes::OnSetArgument(const Core::Attribute& argument) {
    if (argument.first == "Manage")
        manage_.push_back(argument.second);
    else
        RouteSetArgument(argument);
}

// Both stores have to be emptied, or the entries of an earlier run would be applied again.
void ManageHostModes::OnClearArgumentList() {
    manage_.clear();
    RouteClearArgumentList();
}

Core::StatusPtr ManageHostModes::Visit(Schema::ArrayController& c) {
    Core::StatusPtr s = Core::MakeStatus(Core::Status::Good);
    Reset();
    hasAttribute("HostMode");  // the offered modes, published on first use
    SCSIDevice& scsi = c;
    std::vector<Access::HostAttributeRecord> records;
    uint32_t generation = 0;
    // The generation read with the records is handed back when they are written, so the two must
    // come from the same report.
    const bool reported = AccessControl::ReportHostAttributes(scsi, records, generation);
    if (!reported) s = Core::MakeStatus(Core::Status::Failure, "Manage Host Modes Failed");

    const Core::DevicePtr self = boost::const_pointer_cast<Core::Device>(c.weak_from_this().lock());
    // Stops at the first entry that fails. If two entries name the same initiator, both edit the
    // same record and the later mode stands.
    for (std::size_t i = 0; reported && s->isGood() && i < manage_.size(); ++i) {
        std::string id, modeName;
        AccessControl::SplitEntry(manage_[i], id, modeName);
        DeviceFinder finder(self);
        finder.Add(Core::Attribute("Type", "initiator"));
        finder.Add(Core::Attribute("InitiatorID", id));
        const Core::DevicePtr initiator = finder.findFirst();
        // An initiator without a connection name is refused just like one that was not found.
        if (!initiator || initiator->getValueFor("ConnectionName").empty()) {
            s = Core::MakeStatus(Core::Status::HostModeLookupFailed);
            break;
        }
        // A mode the controller did not report has no number: never mode 0 in its place.
        const Core::DevicePtr mode = FindChild(Core::Choice("HostMode", modeName));
        if (!mode || !mode->hasAttribute("HostModeNumber")) {
            s = Core::MakeStatus(Core::Status::HostModeLookupFailed);
            break;
        }
        bool found = false;
        for (Access::HostAttributeRecord& r : records) {
            // Records hold the port name as bytes, so it is converted to text to compare with the
            // entry's identifier.
            if (AccessControl::PortNameText(r.id.data()) != id) continue;
            r.mode = FromString<uint8_t>(mode->getValueFor("HostModeNumber"));
            // Bit 0x80 is added only when an offline initiator goes to the mode named "Default";
            // the record's other flag bits stay as reported.
            if (initiator->getValueFor("Status") == "Offline" && modeName == "Default") r.flags |= 0x80;
            found = true;
            break;
        }
        // An initiator the controller reported no attributes for would keep its mode.
        if (!found) s = Core::MakeStatus(Core::Status::Failure, "Manage Host Modes Failed");
    }

    if (reported && s->isGood()) {
        // Maintaining the host attributes may clear the names: the table read before goes back
        // as it was, and a table that could not be read is never written back.
        SenseControllerCommand<ServerNameRead, CONNECTION_NAME_INTIATORID_ENTRIES> names;
        // An empty table has nothing to restore, and may be one that never arrived.
        const bool namesRead = names.Execute(c)->isGood() && names.GetPayload().Count() != 0;
        // Starts as true so that an empty table, for which nothing is sent, does not count as a
        // failure. With records but no entries, the table is still written back with its modes
        // unchanged.
        bool maintained = true;
        if (!records.empty())
            maintained = AccessControl::WithKeys([&](const Core::AccessKey& key, const Core::AccessKey& next) {
                MaintainHostAttributes maintain(records, next, generation);
                maintain.SetKey(key);
                return maintain.Execute(scsi);
            });
        // The names are restored even if the maintenance command failed, and the outcome of the
        // restore does not affect the returned status.
        if (namesRead) {
            SetControllerCommand<ServerNameWrite, CONNECTION_NAME_INTIATORID_ENTRIES> restore(names.GetPayload());
            restore.Execute(c);
        }
        if (!maintained) s = Core::MakeStatus(Core::Status::Failure, "Manage Host Modes Failed");
    }

    // Discovery runs again after a failure too, unless the argument suppresses it.
    if (!hasArgument("SupressReenumerate")) AccessControl::RerunBound(c, "OperationDiscoverInitiators");
    return s;
}

}  // namespace Operations
