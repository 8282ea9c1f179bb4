#include "operations/discovery/InternalArrayControllerDiscovery.h"

#include "access/BmicCatalogue.h"
#include "access/ObjectSnapshot.h"
#include "core/Settings.h"
#include "schema/ArrayController.h"

#include <map>

namespace Operations {

namespace {

std::string Lookup(const std::map<std::string, std::string>& table, const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

bool KnownTo(const Schema::System& system, const Schema::ArrayController& controller) {
    for (const Core::DevicePtr& child : system.Children())
        if (controller.IsSame(*child)) return true;
    return false;
}

}  // namespace

std::string InternalArrayControllerDiscovery::BusTypeName(uint32_t code) {
    static const std::map<uint32_t, std::string> names = {{0, "isa"}, {1, "eisa"}, {2, "pci"}};
    auto it = names.find(code);
    return it == names.end() ? std::string() : it->second;
}

std::string InternalArrayControllerDiscovery::SetLocationAttributes(Core::Device& device,
                                                                   const Access::ControllerInformation& info) {
    if (info.LocationForm() == 0) {
        const char* parts[] = {"Cabinet", "Cell", "IOCabinet", "IOBay", "IOChassis"};
        for (std::size_t i = 0; i < 5; ++i) device.SetAttribute(parts[i], std::to_string(info.LocationPart(i)));
        return std::to_string(info.LocationPart(5));
    }
    if (info.LocationForm() == 1) return info.Slot() == 255 ? "Unknown" : std::to_string(info.Slot());
    return std::string();
}

Core::StatusPtr InternalArrayControllerDiscovery::Visit(Schema::System& system) {
    const Core::ControllerModels& models = Core::Settings::Get().Models();
    const Access::ObjectSnapshot snapshot = Access::SnapshotInternalControllerObjects();
    for (uint32_t handle : snapshot.handles) {
        auto found = snapshot.controllers.find(handle);
        if (found == snapshot.controllers.end()) continue;
        const Access::ControllerInformation& info = found->second;

        const std::string bus = BusTypeName(info.BusType());
        std::string model;
        uint32_t boardId = 0;
        if (info.BusType() == Access::ControllerInformation::Pci) {
            boardId = info.PciSubsystemId();
            model = Lookup(models.pciControllerModels, Core::ControllerModels::Key(boardId));
        } else if (info.BusType() == Access::ControllerInformation::Eisa) {
            boardId = info.EisaId();
            model = Lookup(models.eisaControllerModels, Core::ControllerModels::Key(boardId));
        }
        if (model.empty() || !Schema::ArrayController::IsControllerAllowed(model)) continue;

        auto controller = boost::make_shared<Schema::ArrayController>(handle, Schema::ArrayController::Internal);
        SenseControllerCommand<IdentifyCtrl, _IDENTIFY_CONTROLLER> identify;
        // A failure leaves zeros, which pass the keep rule; nothing else is taken from them.
        const bool identified = identify.Execute(*controller)->isGood();
        const _IDENTIFY_CONTROLLER& id = identify.GetPayload();
        if (id.U8(106) != 0 && (id.U8(107) & 0x04) == 0) continue;

        controller->SetAttribute("Type", "arraycontroller");
        controller->SetAttribute("Location", "local");
        controller->SetAttributeIfNotEmpty("BusType", bus);
        controller->SetAttribute("SubsystemID", std::to_string(boardId));
        if (identified) {
            controller->SetAttribute("LogicalDriveCount", std::to_string(id.U8(0)));
            controller->SetAttribute("FirmwareVersion", std::string(reinterpret_cast<const char*>(id.Data()) + 5, 4));
        }
        // Which of the two models behind the shared id it is, only the identify says.
        std::string name = model;
        if (name == models.sharedPciIdModel && identified && id.U8(40) == 'B') name = models.sharedPciIdVariantModel;
        const bool nameKnown = identified || model != models.sharedPciIdModel;

        std::string slot = SetLocationAttributes(*controller, info);
        if (name == models.sharedSlotControllerModel && slot != "Unknown") slot += "b";
        controller->SetAttributeIfNotEmpty("Slot", slot);
        // A controller already known keeps the name its last identify gave it.
        if (nameKnown || !KnownTo(system, *controller)) controller->SetAttribute("ControllerName", name);

        system.AddChild(controller);
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
