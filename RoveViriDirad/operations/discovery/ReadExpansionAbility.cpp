/*
 * Asks the controller for its expansion ability and publishes one number from the answer; the
 * filter picks the controllers that are to be asked.
 */
#include "operations/discovery/ReadExpansionAbility.h"

#include "access/BmicCatalogue.h"
#include "core/Settings.h"
#include "core/TextFormat.h"

namespace Operations {

bool ReadExpansionAbility::ReadExpansionAbilityFilter::Accept(Core::Device& device) {
    const Core::AttributeMap a = device.AttributesNamed({"ControllerName", "FirmwareVersion"});
    auto name = a.find("ControllerName");
    auto firmware = a.find("FirmwareVersion");
    // Both attributes are required, even for a listed model, whose firmware is not looked at.
    if (name == a.end() || firmware == a.end()) return false;
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    if (Core::ControllerModels::IsIn(m.expansionAbilityModels, name->second)) return true;
    // For the integrated model the firmware decides: 1.12 is accepted, 1.10 is not.
    return name->second == m.integratedControllerModel && FromString<float>(firmware->second) >= 1.12f;
}

Core::StatusPtr ReadExpansionAbility::Visit(Schema::ArrayController& c) {
    SenseControllerCommand<SenseExpAbility, SENSE_EXPANSION_ABILITY> ability;
    if (ability.Execute(c)->isGood())
        c.SetAttribute("TransformationCacheSize", std::to_string(ability.GetPayload().U32(4)));
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
