#include "operations/discovery/FibreSwitchDiscovery.h"

#include "access/ObjectSnapshot.h"
#include "core/Settings.h"
#include "core/TextFormat.h"
#include "operations/discovery/InternalArrayControllerDiscovery.h"

namespace Operations {

Core::StatusPtr RemoteFibreSwitchDiscovery::Visit(Schema::HostBusAdapter& adapter) {
    const Core::ControllerModels& models = Core::Settings::Get().Models();
    const Access::ObjectSnapshot snapshot = Access::SnapshotFibreSwitchObjects(adapter.Handle());
    for (uint32_t handle : snapshot.handles) {
        auto port = snapshot.ports.find(handle);
        auto target = snapshot.targets.find(handle);
        if (port == snapshot.ports.end() || target == snapshot.targets.end()) continue;
        const std::array<uint8_t, 8> wwn = port->second.Wwn();
        const std::string key = BytesToHexString(wwn.data(), wwn.size(), "");
        auto fibreSwitch = boost::make_shared<Schema::FibreSwitch>(handle, key);
        const char* record = reinterpret_cast<const char*>(target->second.Data());
        const std::string product(record + 11, 16);
        fibreSwitch->SetAttribute("Type", "fibreswitch");
        fibreSwitch->SetAttribute("WWN", key);
        fibreSwitch->SetAttributeIfNotEmpty("BusType", InternalArrayControllerDiscovery::BusTypeName(target->second.U8(2)));
        fibreSwitch->SetAttributeIfNotEmpty("ProductID", product);
        fibreSwitch->SetAttributeIfNotEmpty("VendorID", std::string(record + 3, 8));
        auto name = models.fibreSwitchModelNames.find(product);
        fibreSwitch->SetAttribute("FibreSwitchName", name == models.fibreSwitchModelNames.end() ? "Unknown" : name->second);
        adapter.AddChild(fibreSwitch);
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
