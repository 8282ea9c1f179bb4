/*
 * Switches LMK2 access control on a controller on or off and then brings the device tree up to
 * date. Visit picks the direction from an argument; enabling reads the present list, makes sure
 * this host's own initiator is in it and sends the whole list back, while disabling sends one
 * command without a list. Both changes go through AccessControl::WithKeys, so each exchange may
 * run twice with different keys.
 */
#include "operations/config/SetLMK2State.h"

#include "access/ScsiCommands.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "operations/config/SetLMK2ACL.h"
#include "operations/discovery/AccessControlCommon.h"

#include <algorithm>

namespace Operations {

bool SetLMK2State::SetLMK2StateFilter::Accept(Core::Device& device) {
    const Core::DevicePtr c = Core::NearestController(device);
    return c && Core::ControllerStatusOk(*c) && Core::ControllerConfigured(*c) && Core::ControllerIsLMK2(*c);
}

bool SetLMK2State::EnableAccessControl(Schema::ArrayController& c) {
    SCSIDevice& scsi = c;
    std::vector<Access::AccessControlEntry> entries;
    uint32_t generation = 0;
    bool arrived = false;
    const bool read = AccessControl::ReportLMK2(scsi, entries, generation, &arrived);
    // A report that succeeds without bringing a list stops the change too: the list sent below
    // would then hold this host's entry alone.
    if (!read || !arrived) return false;

    // The entry that keeps this host in: its own adapter's initiator, never another host's.
    DeviceFinder finder(boost::const_pointer_cast<Core::Device>(c.weak_from_this().lock()));
    finder.Add(Core::Attribute("Type", "initiator"));
    finder.Add(Core::Attribute("Location", "Local"));
    const Core::DevicePtr own = finder.findFirst();
    if (!own) return false;
    const std::string id = own->getValueFor("InitiatorID");
    Access::AccessControlEntry entry;
    if (!SetLMK2ACL::MakeEntry(id, AccessControl::IsFibre(c), entry)) return false;
    // An initiator that has an entry keeps it as it is.
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const Access::AccessControlEntry& e) { return SetLMK2ACL::EntryText(e) == id; }))
        entries.push_back(entry);
    // The final true lets the retry with the empty key leave the management key on the controller.
    return AccessControl::WithKeys(
        [&](const Core::AccessKey& key, const Core::AccessKey& next) {
            LMK2ManageACL manage(entries, next, generation);
            manage.SetKey(key);
            return manage.Execute(scsi);
        },
        true);
}

bool SetLMK2State::DisableAccessControl(Schema::ArrayController& c) {
    SCSIDevice& scsi = c;
    return AccessControl::WithKeys([&](const Core::AccessKey& key, const Core::AccessKey&) {
        LMK2DisableACL disable;
        disable.SetKey(key);
        return disable.Execute(scsi);
    });
}

// A value of the argument other than "enabled" turns access control off.
Core::StatusPtr SetLMK2State::Visit(Schema::ArrayController& c) {
    const bool done = getArgument("LMKAccessControlState") == "enabled" ? EnableAccessControl(c) : DisableAccessControl(c);
    // The tree is read again after a failure as well, so it shows the controller's state whatever
    // the outcome was.
    static_cast<SCSIDevice&>(c).Rescan();
    AccessControl::RerunBound(c, "OperationReadLMKInfo");
    c.Refresh(Core::Device::RefreshRebuild);
    return done ? Core::MakeStatus(Core::Status::Good)
                : Core::MakeStatus(Core::Status::Failure, "Set LMK2 State Operation Failed");
}

}  // namespace Operations
