/*
 * Turns the targets recorded on a subsystem into external array controllers. Transport code and
 * product text of a target select a model from the settings, and a target without a known and
 * allowed model is dropped. For the others the controller is asked to identify itself, its
 * attributes are filled from the answer and the target record, and it is added to the subsystem as
 * the last step.
 */
#include "operations/discovery/ExternalArrayControllerDiscovery.h"

#include "access/BmicCatalogue.h"
#include "core/Settings.h"
#include "core/TextFormat.h"
#include "schema/ArrayController.h"

#include <map>

namespace Operations {

namespace {

std::string Lookup(const std::map<std::string, std::string>& table, const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

// Any other code gives an empty name, which leads to no model table, so such a target is dropped
// in AddController.
std::string TransportName(uint8_t code) {
    if (code == 3) return "scsi";
    if (code == 4) return "fibre";
    return std::string();
}

// The characters of a record field as they stand, blank padding included.
std::string Characters(const Access::PayloadRecord<64>& record, std::size_t at, std::size_t width) {
    return std::string(reinterpret_cast<const char*>(record.Data()) + at, width);
}

void AddController(Schema::Subsystem& subsystem, uint32_t handle, const Schema::TargetRecord& record) {
    const Core::ControllerModels& models = Core::Settings::Get().Models();
    const std::string transport = TransportName(record.U8(2));
    // The text keeps its padding, so a table key matches only if it has the full 16 characters,
    // blanks included.
    const std::string product = Characters(record, 11, 16);
    std::string model;
    if (transport == "fibre") model = Lookup(models.fibreBoxModels, product);
    else if (transport == "scsi") model = Lookup(models.scsiBoxModels, product);

    // For this one model the box is asked as well, and its own product text is looked up in the
    // same table. A text not listed there empties the model and drops the target, while a failed
    // command keeps the first result. The probe only addresses the command and never joins the
    // tree.
    if (!model.empty() && model == models.refinedFibreBoxModel) {
        Schema::ArrayController probe(handle, Schema::ArrayController::External);
        SenseControllerCommand<SenseExtrnBoxParam, _EXTERNAL_BOX_PARAMETERS> box;
        if (box.Execute(probe)->isGood())
            model = Lookup(models.fibreBoxModels,
                           std::string(reinterpret_cast<const char*>(box.GetPayload().Data()) + 60, 16));
    }
    if (model.empty() || !Schema::ArrayController::IsControllerAllowed(model)) return;

    auto controller = boost::make_shared<Schema::ArrayController>(handle, Schema::ArrayController::External);
    SenseControllerCommand<IdentifyCtrl, _IDENTIFY_CONTROLLER> identify;
    identify.Execute(*controller);  // the controller read reports a failure
    const _IDENTIFY_CONTROLLER& id = identify.GetPayload();
    controller->SetAttribute("Type", "arraycontroller");
    controller->SetAttribute("Location", "remote");
    controller->SetAttributeIfNotEmpty("BusType", transport);
    controller->SetAttributeIfNotEmpty("VendorID", Characters(record, 3, 8));
    controller->SetAttributeIfNotEmpty("ProductID", product);
    // ArrayDiscovery compares this count with the configured drives it finds and asks for a rescan
    // when the count is higher.
    controller->SetAttribute("LogicalDriveCount", std::to_string(id.U8(0)));
    controller->SetAttribute("FirmwareVersion", std::string(reinterpret_cast<const char*>(id.Data()) + 5, 4));
    if (record.U8(2) == 3) {
        const std::string serial = record.Text(32, 32);
        controller->SetAttributeIfNotEmpty("SerialNumber", serial);
        // Only a SCSI box without a serial number in its target record costs this extra command,
        // and the text found goes to a separate attribute.
        if (serial.empty()) {
            SenseControllerCommand<SenseSubsystemInfo, _SUBSYSTEM_PARAMETERS> info;
            if (info.Execute(*controller)->isGood())
                controller->SetAttributeIfNotEmpty("CacheSerialNumber", info.GetPayload().Text(76, 32));
        }
    } else if (record.U8(2) == 4) {
        // Eight bytes without a separator, which makes 16 hexadecimal digits.
        controller->SetAttribute("WWN", BytesToHexString(record.Data() + 38, 8, ""));
    }
    controller->SetAttribute("ControllerName", model);
    // Added last, so the controller already has its type, name and identity when it appears among
    // the children.
    subsystem.AddChild(controller);
}

}  // namespace

Core::StatusPtr ExternalArrayControllerDiscovery::Visit(Schema::Subsystem& subsystem) {
    for (const auto& entry : subsystem.Targets()) AddController(subsystem, entry.first, entry.second);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
