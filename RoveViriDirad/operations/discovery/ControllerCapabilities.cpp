/*
 * Publishes what a controller supports and disables one whose logical drives carry a configuration
 * version above the accepted one. Model lists from the settings decide on big logical drives and
 * on the RAID levels with their stripe sizes, which PublishCapabilities lays out as one branch for
 * each offered level. The check in ReadExtraControllerInfoPost searches the devices under the
 * controller, so it sees only logical drives that are already there. ReadExpansionAbility asks the
 * controller itself, behind a filter on model and firmware.
 */
#include "operations/discovery/ControllerCapabilities.h"

#include "access/BmicCatalogue.h"
#include "core/DeviceFinder.h"
#include "core/Settings.h"
#include "core/StringList.h"
#include "core/TextFormat.h"

#include <vector>

namespace Operations {

namespace {
struct Level {
    const char* name;
    bool offered;
    std::vector<std::string> stripes;
    std::string defaultStripe;
};
}  // namespace

Core::StatusPtr ReadExtraControllerInfo::Visit(Schema::ArrayController& c) {
    const bool small = Core::ControllerModels::IsIn(Core::Settings::Get().Models().noBigLogicalDriveModels,
                                                    c.getValueFor("ControllerName"));
    c.SetAttribute("SupportBigLogicalDrive", small ? "False" : "True");
    return Core::MakeStatus(Core::Status::Good);
}

void ReadExtraControllerInfo::PublishCapabilities(Core::Device& device) {
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    const std::string model = device.getValueFor("ControllerName");
    const std::vector<std::string> wide = {"16", "32", "64", "128", "256", "512"};
    const std::vector<std::string> narrow = {"16", "32", "64", "128"};
    // The table holds every level, offered or not, so that the positions used below stay fixed.
    Level levels[] = {
        {"raid0", true, wide, "256"},
        {"raid1", true, wide, "256"},
        {"raid4", Core::ControllerModels::IsIn(m.raid4Models, model), narrow, "32"},
        {"raid5", true, narrow, "32"},
        {"xdp", device.hasAttributeValue("IsXDPSupported", "True"), narrow, "32"},
    };
    // Picked by position: a row inserted before these two would send the changes below to the
    // wrong level.
    Level& raid5 = levels[3];
    Level& xdp = levels[4];
    // Appending keeps the sizes in ascending order and turns the narrow list into the wide one.
    auto widen = [](Level& l) { l.stripes.insert(l.stripes.end(), {"256", "512"}); };
    if (model == m.wideStripeBoxModel) {
        raid5.defaultStripe = "256";
        widen(raid5);
        xdp.defaultStripe = "256";
        widen(xdp);
    } else if (model == m.wideStripeXdpBoxModel) {
        raid5.defaultStripe = "128";
        widen(raid5);
        // The third case below leaves xdp alone; only the two box models widen it.
        widen(xdp);
    } else if (Core::ControllerModels::IsIn(m.wideStripeControllerModels, model)) {
        raid5.defaultStripe = "128";
        widen(raid5);
    }
    for (const Level& level : levels) {
        if (!level.offered) continue;
        const Core::Choice choice("RaidLevel", level.name);
        // The level is selected and entered before its attributes are set, and left again by Pop.
        // Without that Pop the next level would be built inside this one and not beside it.
        Select(choice);
        Push(choice);
        SetAttribute("DefaultStripeSize", level.defaultStripe);
        StringList stripes(false);
        for (const std::string& s : level.stripes) stripes.Add(s);
        SetAttribute("StripeSize", stripes.Join());
        Pop();
    }
}

Core::StatusPtr ReadExtraControllerInfoPost::Visit(Schema::ArrayController& c) {
    Core::DevicePtr self = c.weak_from_this().lock();
    // The search needs a shared pointer to start from. A controller that no shared pointer owns,
    // such as a local object, has none and is left as it is.
    if (!self) return Core::MakeStatus(Core::Status::Good);
    DeviceFinder finder(self);
    finder.Add(Core::Attribute("Type", "logicaldrive"));
    Core::DeviceList drives;
    finder.findAll(drives);
    for (const Core::DevicePtr& d : drives) {
        // Version 8 is still accepted. One drive above it is enough, and the break keeps the
        // controller from being disabled again for each further drive.
        if (FromString<uint8_t>(d->getValueFor("ConfigModMajorVersion")) > 8) {
            Schema::ArrayController::DisableController(c, "NeedUpdatedConfigModVersion");
            break;
        }
    }
    return Core::MakeStatus(Core::Status::Good);
}

bool ReadExpansionAbility::ReadExpansionAbilityFilter::Accept(Core::Device& device) {
    // A copy of the attributes, so both iterators stay valid and both values come from one state
    // of the device.
    const Core::AttributeMap a = device.Attributes();
    auto name = a.find("ControllerName");
    auto firmware = a.find("FirmwareVersion");
    if (name == a.end() || firmware == a.end()) return false;
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    if (Core::ControllerModels::IsIn(m.expansionAbilityModels, name->second)) return true;
    // For the integrated model the firmware decides as well: 1.20 passes, 1.06 does not.
    return name->second == m.integratedControllerModel && FromString<float>(firmware->second) >= 1.12f;
}

Core::StatusPtr ReadExpansionAbility::Visit(Schema::ArrayController& c) {
    SenseControllerCommand<SenseExpAbility, SENSE_EXPANSION_ABILITY> ability;
    // After a failed command the attribute keeps what it held, which may be the size set by the
    // cache status read, and the result is still Good.
    if (ability.Execute(c)->isGood())
        c.SetAttribute("TransformationCacheSize", std::to_string(ability.GetPayload().U32(4)));
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
