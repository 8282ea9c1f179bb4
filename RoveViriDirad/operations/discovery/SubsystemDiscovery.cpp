#include "operations/discovery/SubsystemDiscovery.h"

#include "access/BmicCatalogue.h"
#include "access/ObjectSnapshot.h"

#include <map>
#include <vector>

namespace Operations {

Core::StatusPtr SubsystemDiscovery::Visit(Schema::HostBusAdapter& adapter) {
    const Access::ObjectSnapshot snapshot = Access::SnapshotExternalTargetObjects(adapter.Handle());
    std::map<std::string, boost::shared_ptr<Schema::Subsystem>> bySerial;
    // Enclosures that report no serial number cannot be grouped; each stays on its own.
    std::vector<boost::shared_ptr<Schema::Subsystem>> unnamed;
    for (uint32_t handle : snapshot.handles) {
        auto found = snapshot.targets.find(handle);
        if (found == snapshot.targets.end()) continue;
        const Schema::TargetRecord& record = found->second;
        auto subsystem = boost::make_shared<Schema::Subsystem>(handle, record);
        subsystem->SetAttribute("Type", "subsystem");
        SenseControllerCommand<SenseSubsystemInfo, _SUBSYSTEM_PARAMETERS> info;
        info.Execute(*subsystem);  // a failure leaves zeros: no serial number
        const std::string serial = info.GetPayload().Text(4, 40);
        if (serial.empty()) {
            subsystem->SetAttribute("ChassisSerialNumber", serial);
            unnamed.push_back(subsystem);
            continue;
        }
        auto known = bySerial.find(serial);
        if (known != bySerial.end()) {
            known->second->AddTarget(handle, record);
            continue;
        }
        subsystem->SetAttribute("ChassisSerialNumber", serial);
        bySerial.emplace(serial, subsystem);
    }
    // In byte order of the serial text, where the empty text comes first.
    for (auto& subsystem : unnamed) adapter.AddChild(subsystem);
    for (auto& entry : bySerial) adapter.AddChild(entry.second);
    return Core::MakeStatus(Core::Status::Good);
}

Core::StatusPtr ReadSubsystemInfo::Visit(Schema::Subsystem& subsystem) {
    static const std::pair<std::size_t, const char*> serials[] = {
        {180, "SubsystemBoardSerialNumber"}, {212, "PowerBackplaneSerialNumber"},
        {244, "DriveBackplaneSerialNumber"}, {276, "FanModuleSerialNumber"},
        {308, "PowerSupply0SerialNumber"},   {340, "PowerSupply1SerialNumber"},
        {372, "PowerBayFanModuleSerialNumber"}, {404, "FibreDaughterBoardSerialNumber"},
    };
    SenseControllerCommand<SenseSubsystemInfo, _SUBSYSTEM_PARAMETERS> info;
    if (info.Execute(subsystem)->isGood()) {
        for (const auto& field : serials) {
            subsystem.RemoveAttribute(field.second);
            subsystem.SetAttributeIfNotEmpty(field.second, info.GetPayload().Text(field.first, 32));
        }
        subsystem.SetAttribute("SubsystemStatus", "Ok");
    } else {
        subsystem.SetAttribute("SubsystemStatus", "Failed");
    }

    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> parameters;
    if (parameters.Execute(subsystem)->isGood()) {
        // A name the enclosure no longer reports must not stay in the box name.
        subsystem.RemoveAttribute("HardwareName");
        subsystem.SetAttributeIfNotEmpty("HardwareName", parameters.GetPayload().HardwareName());
    }

    const std::string boxName = subsystem.hasAttribute("HardwareName") ? subsystem.getValueFor("HardwareName")
                                                                        : subsystem.getValueFor("ChassisSerialNumber");
    subsystem.SetAttribute("Boxname", boxName);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
