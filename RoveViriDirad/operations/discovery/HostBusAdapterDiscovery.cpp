#include "operations/discovery/HostBusAdapterDiscovery.h"

#include "access/BmicCatalogue.h"
#include "access/ObjectSnapshot.h"
#include "core/Settings.h"
#include "core/TextFormat.h"
#include "operations/discovery/InternalArrayControllerDiscovery.h"
#include "schema/ExternalDevices.h"

namespace Operations {

Core::StatusPtr HBADiscovery::Visit(Schema::System& system) {
    const Access::ObjectSnapshot snapshot = Access::SnapshotHostBusAdapterObjects();
    for (uint32_t handle : snapshot.handles) {
        auto port = snapshot.ports.find(handle);
        auto info = snapshot.controllers.find(handle);
        if (port == snapshot.ports.end() || info == snapshot.controllers.end()) continue;
        auto adapter = boost::make_shared<Schema::HostBusAdapter>(handle);
        const std::array<uint8_t, 8> wwn = port->second.Wwn();
        adapter->SetAttribute("WWN", BytesToHexString(wwn.data(), wwn.size(), ""));
        adapter->SetAttribute("Type", "hostbusadapter");
        const uint32_t bus = info->second.BusType();
        adapter->SetAttributeIfNotEmpty("BusType", InternalArrayControllerDiscovery::BusTypeName(bus));
        adapter->SetAttributeIfNotEmpty("Slot", InternalArrayControllerDiscovery::SetLocationAttributes(*adapter, info->second));
        const uint32_t id = bus == Access::ControllerInformation::Pci    ? info->second.PciSubsystemId()
                            : bus == Access::ControllerInformation::Eisa ? info->second.EisaId()
                                                                         : 0;
        adapter->SetAttribute("SubsystemID", std::to_string(id));
        system.AddChild(adapter);
    }
    return Core::MakeStatus(Core::Status::Good);
}

Core::StatusPtr NonFibreHBADiscovery::Visit(Schema::System& system) {
    const Core::ControllerModels& models = Core::Settings::Get().Models();
    const Access::ObjectSnapshot snapshot = Access::SnapshotNonFibreHostBusAdapters();
    for (uint32_t handle : snapshot.handles) {
        auto info = snapshot.controllers.find(handle);
        auto name = snapshot.names.find(handle);
        if (info == snapshot.controllers.end() || name == snapshot.names.end()) continue;
        auto adapter = boost::make_shared<Schema::HostBusAdapter>(handle);
        adapter->SetAttribute("Type", "hostbusadapter");
        adapter->SetAttributeIfNotEmpty("AccessID", name->second);
        const uint32_t id = info->second.PciSubsystemId();
        adapter->SetAttribute("SubsystemID", std::to_string(id));
        adapter->SetAttribute("BusType", "pci");
        std::string slot = InternalArrayControllerDiscovery::SetLocationAttributes(*adapter, info->second);
        if (id == models.PciIdOf(models.sharedSlotControllerModel) && !slot.empty() && slot != "Unknown") slot += "b";
        {
            QuillonBMICDevice transport(handle);
            SenseControllerCommand<IdentifyCtrl, _IDENTIFY_CONTROLLER> identify;
            if (identify.Execute(transport)->isGood())
                adapter->SetAttribute("FirmwareVersion",
                                      std::string(reinterpret_cast<const char*>(identify.GetPayload().Data()) + 5, 4));
        }
        adapter->SetAttributeIfNotEmpty("Slot", slot);
        system.AddChild(adapter);
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
