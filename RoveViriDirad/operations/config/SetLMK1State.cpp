/*
 * Switches access control for one logical drive with a single command and then refreshes what is
 * known about the drive. Visit reads the wanted state and Switch sends it.
 */
#include "operations/config/SetLMK1State.h"

#include "access/ScsiCommands.h"
#include "core/Filters.h"
#include "operations/discovery/AccessControlCommon.h"

namespace Operations {

bool SetLMK1State::SetLMK1StateFilter::Accept(Core::Device& device) {
    const Core::DevicePtr c = Core::NearestController(device);
    return c && Core::ControllerStatusOk(*c) && Core::ControllerIsLMK1(*c);
}

bool SetLMK1State::Switch(Schema::LogicalDrive& d, bool enable) {
    SCSIDevice& scsi = d;
    return AccessControl::WithKeys(
        [&](const Core::AccessKey& key, const Core::AccessKey& next) {
            // The entry list is empty here: only the state is sent, together with the next key.
            LMK1ManageACL manage(d.DriveNumber(), enable, {}, next);
            manage.SetKey(key);
            return manage.Execute(scsi);
        },
        enable);
}

Core::StatusPtr SetLMK1State::Visit(Schema::LogicalDrive& d) {
    // The match is exact, so any value but "enabled" switches access control off.
    const bool done = Switch(d, getArgument("LMKAccessControlState") == "enabled");
    // These re-reads also follow a failed switch.
    static_cast<SCSIDevice&>(d).Rescan();
    AccessControl::RerunBound(d, "OperationReadLMKInfo");
    d.Refresh(Core::Device::RefreshRebuild);
    return done ? Core::MakeStatus(Core::Status::Good)
                : Core::MakeStatus(Core::Status::Failure, "Set LMK1 State Operation Failed");
}

}  // namespace Operations
