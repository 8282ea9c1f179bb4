#include "operations/discovery/FibreSwitchDiscovery.h"

#include "access/ObjectSnapshot.h"
#include "access/ScsiCommands.h"
#include "core/Settings.h"
#include "core/StringList.h"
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

namespace {
std::string AddressText(const Access::SwitchSettings& block, std::size_t at) {
    StringList octets(true);
    for (std::size_t i = 0; i < 4; ++i) octets.Add(std::to_string(block.U8(at + i)));
    return octets.Join();
}
}  // namespace

Core::StatusPtr ReadFibreSwitchInfo::Visit(Schema::FibreSwitch& fibreSwitch) {
    using L = SwitchSettingsLayout;
    Access::SwitchSettings block;
    ReadSwitchConfiguration read(block);
    if (!read.Execute(fibreSwitch)) return Core::MakeStatus(Core::Status::Good);
    fibreSwitch.SetAttribute("IPLinkActive", (block.U16(L::kStatus) & L::kLinkUp) != 0 ? "True" : "False");
    fibreSwitch.SetAttribute("IPAddress", AddressText(block, L::kAddress));
    fibreSwitch.SetAttribute("IPGatewayAddress", AddressText(block, L::kGateway));
    fibreSwitch.SetAttribute("IPSubnetMask", AddressText(block, L::kSubnetMask));
    fibreSwitch.RemoveAttribute("FibreSwitchDescription");
    fibreSwitch.SetAttributeIfNotEmpty("FibreSwitchDescription", block.Text(L::kDescription, L::kDescriptionWidth));
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
