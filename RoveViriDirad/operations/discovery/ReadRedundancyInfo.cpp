/*
 * Reads a controller's redundancy record and turns it into two attributes, its role in the pair
 * and the pair's health. The filter decides by model name and firmware whether a controller gets
 * this operation. Visit then clears the earlier result, derives the role from two bytes of the
 * record, and disables the controller when it is the passive half or a failure reason is reported.
 */
#include "operations/discovery/ReadRedundancyInfo.h"

#include "access/BmicCatalogue.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "core/TextFormat.h"

namespace Operations {

bool ReadRedundancyInfo::ReadRedundancyInfoFilter::Accept(Core::Device& device) {
    Core::DevicePtr controller = Core::NearestOfType(device, "arraycontroller");
    if (!controller || !controller->hasAttribute("FirmwareVersion") || !controller->hasAttribute("ControllerName"))
        return false;
    const Core::ControllerModels& models = Core::Settings::Get().Models();
    const std::string name = controller->getValueFor("ControllerName");
    // Compared as a number: with the legacy box model, 2.20 passes the 2.18 minimum and 2.10 does
    // not. Models other than the two named here need only be in the redundant list, whatever their
    // firmware.
    const float firmware = FromString<float>(controller->getValueFor("FirmwareVersion"));
    if (name == models.redundancyFirmwareModel) return firmware >= 3.14f;
    if (name == models.legacyBoxModel) return firmware >= 2.18f;
    return Core::ControllerModels::IsIn(models.redundantControllerModels, name);
}

std::string ReadRedundancyInfo::FailureWord(uint8_t reason) {
    static const char* const words[] = {"",
                                        "RedundantNotInstalled",
                                        "RedundantModelMismatch",
                                        "RedundantICLNotEstablished",
                                        "RedundantFirmwareMismatch",
                                        "RedundantCacheSizeMismatch",
                                        "RedundantCacheFailure",
                                        "RedundantDriveDisparity",
                                        "RedundantDriveDisparity",
                                        "InvalidDriveForRedundancy",
                                        "RedundantExpansionInProgress"};
    // The bound follows the table's length: 10 gives the last word, 11 and above the
    // unknown-reason word.
    return reason < sizeof words / sizeof words[0] ? words[reason] : "UnknownRedundantFailureReason";
}

Core::StatusPtr ReadRedundancyInfo::Visit(Schema::ArrayController& c) {
    SenseControllerCommand<SenseRedundantParam, _REDUNDANT_CONTROLLER_PARAMETERS> sense;
    sense.Execute(c);  // a failure leaves zeros: no pair
    const _REDUNDANT_CONTROLLER_PARAMETERS& p = sense.GetPayload();
    // Both go before the mode is looked at, because a controller without a pair returns early and
    // must not keep a role from a former read.
    c.RemoveAttribute("RedundantState");
    c.RemoveAttribute("RedundancyStatus");
    const uint8_t mode = p.U8(1);
    if (mode == 0) return Core::MakeStatus(Core::Status::Good);
    const bool active = (p.U8(2) & 0x04) != 0;
    // Mode 1 names the halves Active and StandBy, any other nonzero mode Primary and Secondary.
    // Mode 2 with bit 0x04 set gives Primary.
    const std::string state = active ? (mode == 1 ? "Active" : "Primary") : (mode == 1 ? "StandBy" : "Secondary");
    c.SetAttribute("RedundantState", state);
    if (!active) Schema::ArrayController::DisableController(c, "RedundantSecondaryStandby");
    // Checked for either role, so a failure disables the active half too.
    if (p.U8(3) != 0) {
        Schema::ArrayController::DisableController(c, FailureWord(p.U8(3)));
        c.SetAttribute("RedundancyStatus", "Failed");
    } else {
        c.SetAttribute("RedundancyStatus", "Ok");
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
