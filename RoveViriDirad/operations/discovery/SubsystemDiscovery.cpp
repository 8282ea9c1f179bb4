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

}  // namespace Operations
