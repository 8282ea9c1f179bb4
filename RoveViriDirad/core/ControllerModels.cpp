/*
 * Fills the tables that tie board ids and inquiry-style names to controller, enclosure and switch
 * models, and groups models by what they support. The constructor first sets the single model
 * names, then builds the tables and lists from them, so a name changed in the initialiser list
 * carries through wherever the member is used. Board ids become text keys through one formatter,
 * and the reverse lookup parses those keys back into numbers.
 */
#include "core/Settings.h"

#include <algorithm>

namespace Core {

namespace {
// Made-up subsystem vendor id; array controllers stay below the non-fibre adapter bound.
constexpr uint32_t kVendor = 0x3D1A0000u;
}

// The subsystem id bound works out as 0x3D1A4050: in the table below RC-4300 (0x3D1A4043) falls
// under it and RC-5100 (0x3D1A4051) above it.
ControllerModels::ControllerModels()
    : sharedPciIdModel("RC-2200"),
      sharedPciIdVariantModel("RC-2200B"),
      sharedSlotControllerModel("RC-5300"),
      eisaControllerModel("RC-0900"),
      integratedControllerModel("RC-1800i"),
      redundancyFirmwareModel("RC-4200R"),
      xdpMinimumSubsystemId(kVendor | 0x4050),
      legacyBoxModel("EB-7000"),
      refinedFibreBoxModel("EB-8000"),
      wideStripeBoxModel("EB-9000"),
      wideStripeXdpBoxModel("EB-9200"),
      hostModeControllerModel("EB-8500"),
      lmk2FirmwareGatedModel("EB-7500"),
      managedSwitchModel("FS-Managed 16") {
    // Older models first (ids below the double-parity bound), newer from 0x4050 on.
    const std::pair<uint32_t, const char*> pci[] = {
        {0x4010, "RC-1100"}, {0x4011, "RC-1200"}, {0x4012, "RC-1300"}, {0x4013, "RC-1400"},
        {0x4014, "RC-1500"}, {0x4015, "RC-1600"}, {0x4018, "RC-1800i"}, {0x4021, "RC-2100"},
        {0x4022, "RC-2200"}, {0x4023, "RC-2300"}, {0x4024, "RC-2400"}, {0x4031, "RC-3100"},
        {0x4032, "RC-3200"}, {0x4033, "RC-3300"}, {0x4034, "RC-3400"}, {0x4041, "RC-4100"},
        {0x4042, "RC-4200R"}, {0x4043, "RC-4300"}, {0x4051, "RC-5100"}, {0x4053, "RC-5300"},
        {0x4054, "RC-5400"}, {0x4061, "RC-6100"}, {0x4062, "RC-6200"}, {0x4063, "RC-6300"},
    };
    // The low 16 bits of kVendor are zero, so the OR just joins the halves: 0x4022 gives the key
    // "0x3D1A4022".
    for (const auto& row : pci) pciControllerModels[Key(kVendor | row.first)] = row.second;
    // Kept out of the PCI table, so PciIdOf returns 0 for this model.
    eisaControllerModels[Key(0x1C7A4001u)] = eisaControllerModel;

    raid4Models = {legacyBoxModel,          sharedPciIdModel,         sharedPciIdVariantModel, eisaControllerModel,
                   redundancyFirmwareModel, integratedControllerModel, "RC-1100",               "RC-1200",
                   "RC-1300",               "RC-1400",                 "RC-1500"};
    // This is a copy, so a model appended to raid4Models after this point would not reach it.
    noBigLogicalDriveModels = raid4Models;
    noBigLogicalDriveModels.push_back("RC-1600");
    wideStripeControllerModels = {sharedSlotControllerModel, "RC-5400"};
    expansionAbilityModels = {sharedSlotControllerModel, "RC-5400", "RC-3100", "RC-3200", "RC-3300",
                              "RC-3400",                 "RC-4100", "RC-4300", "RC-5100"};
    expansionExcludedModels = {"RC-1100", "RC-1200"};
    transformationExcludedModels = expansionExcludedModels;
    for (const std::string* m : {&eisaControllerModel, &sharedPciIdModel, &sharedPciIdVariantModel})
        transformationExcludedModels.push_back(*m);

    // Keys are padded with spaces to 16 characters; a trimmed name would not match them exactly.
    fibreBoxModels = {{"SHELF FC-8000   ", refinedFibreBoxModel},
                      {"SHELF FC-8000E  ", refinedFibreBoxModel},
                      {"SHELF FC-7000   ", legacyBoxModel},
                      {"SHELF FC-8500   ", hostModeControllerModel}};
    scsiBoxModels = {{"SHELF SC-7000   ", legacyBoxModel},     {"SHELF SC-7500   ", lmk2FirmwareGatedModel},
                     {"SHELF SC-9000   ", wideStripeBoxModel}, {"SHELF SC-9200   ", wideStripeXdpBoxModel},
                     {"SHELF SC-6000   ", "EB-6000"},          {"SHELF SC-6500   ", "EB-6500"}};
    redundantControllerModels = {refinedFibreBoxModel, hostModeControllerModel, wideStripeBoxModel,
                                 wideStripeXdpBoxModel, lmk2FirmwareGatedModel};
    fibreSwitchModelNames = {{"FABRIC SW-16M   ", managedSwitchModel}};
}

bool ControllerModels::IsIn(const std::vector<std::string>& models, const std::string& name) {
    return std::find(models.begin(), models.end(), name) != models.end();
}

std::string ControllerModels::Key(uint32_t boardId) {
    static const char digits[] = "0123456789ABCDEF";
    std::string key = "0x";
    // Takes the highest four bits first and keeps leading zeros, so every key has eight uppercase
    // digits: 0x1C7A4001 becomes "0x1C7A4001".
    for (int shift = 28; shift >= 0; shift -= 4) key += digits[(boardId >> shift) & 0xF];
    return key;
}

// Scans by value and returns the first match, dropping the "0x" before parsing as hex; 0 means the
// model has no PCI entry.
uint32_t ControllerModels::PciIdOf(const std::string& model) const {
    for (const auto& row : pciControllerModels)
        if (row.second == model) return static_cast<uint32_t>(std::stoul(row.first.substr(2), nullptr, 16));
    return 0;
}

}  // namespace Core
