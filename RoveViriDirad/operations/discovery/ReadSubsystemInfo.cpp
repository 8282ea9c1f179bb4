/*
 * Refreshes an enclosure from two controller queries: the first supplies the component serial
 * numbers and the status, the second the hardware name. The box name is worked out last because it
 * depends on what the second query left behind.
 */
#include "operations/discovery/ReadSubsystemInfo.h"

#include "access/BmicCatalogue.h"
#include "operations/discovery/ReadAttributes.h"

namespace Operations {

Core::StatusPtr ReadSubsystemInfo::Visit(Schema::Subsystem& subsystem) {
    // Each field is 32 bytes long and the offsets run without gaps, as in 180 + 32 = 212.
    static const std::pair<std::size_t, const char*> serials[] = {
        {180, "SubsystemBoardSerialNumber"}, {212, "PowerBackplaneSerialNumber"},
        {244, "DriveBackplaneSerialNumber"}, {276, "FanModuleSerialNumber"},
        {308, "PowerSupply0SerialNumber"},   {340, "PowerSupply1SerialNumber"},
        {372, "PowerBayFanModuleSerialNumber"}, {404, "FibreDaughterBoardSerialNumber"},
    };
    SenseControllerCommand<SenseSubsystemInfo, _SUBSYSTEM_PARAMETERS> info;
    if (info.Execute(subsystem)->isGood()) {
        for (const auto& field : serials) SetOrRemove(subsystem, field.second, info.GetPayload().Text(field.first, 32));
        subsystem.SetAttribute("SubsystemStatus", "Ok");
    } else {
        // The serial numbers of an earlier successful read stay in place here.
        subsystem.SetAttribute("SubsystemStatus", "Failed");
    }

    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> parameters;
    if (parameters.Execute(subsystem)->isGood()) {
        // A name the enclosure no longer reports must not stay in the box name.
        SetOrRemove(subsystem, "HardwareName", parameters.GetPayload().HardwareName());
    }

    // Without a hardware name the box goes by its chassis serial number, which SubsystemDiscovery
    // sets when it creates the enclosure.
    const std::string boxName = subsystem.hasAttribute("HardwareName") ? subsystem.getValueFor("HardwareName")
                                                                        : subsystem.getValueFor("ChassisSerialNumber");
    subsystem.SetAttribute("Boxname", boxName);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
