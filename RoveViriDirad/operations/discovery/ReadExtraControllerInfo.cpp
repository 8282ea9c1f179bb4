#include "operations/discovery/ReadExtraControllerInfo.h"

#include "core/Settings.h"
#include "core/StringList.h"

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

std::vector<ReadExtraControllerInfo::OfferedLevel> ReadExtraControllerInfo::LevelTable(const Core::Device& device) {
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    const std::string model = device.getValueFor("ControllerName");
    const std::vector<std::string> wide = {"16", "32", "64", "128", "256", "512"};
    const std::vector<std::string> narrow = {"16", "32", "64", "128"};
    Level levels[] = {
        {"raid0", true, wide, "256"},
        {"raid1", true, wide, "256"},
        {"raid4", Core::ControllerModels::IsIn(m.raid4Models, model), narrow, "32"},
        {"raid5", true, narrow, "32"},
        {"xdp", device.hasAttributeValue("IsXDPSupported", "True"), narrow, "32"},
    };
    Level& raid5 = levels[3];
    Level& xdp = levels[4];
    auto widen = [](Level& l) { l.stripes.insert(l.stripes.end(), {"256", "512"}); };
    if (model == m.wideStripeBoxModel) {
        raid5.defaultStripe = "256";
        widen(raid5);
        xdp.defaultStripe = "256";
        widen(xdp);
    } else if (model == m.wideStripeXdpBoxModel) {
        raid5.defaultStripe = "128";
        widen(raid5);
        widen(xdp);
    } else if (Core::ControllerModels::IsIn(m.wideStripeControllerModels, model)) {
        raid5.defaultStripe = "128";
        widen(raid5);
    }
    std::vector<OfferedLevel> table;
    for (const Level& level : levels) {
        if (!level.offered) continue;
        StringList stripes(false);
        for (const std::string& s : level.stripes) stripes.Add(s);
        table.push_back(OfferedLevel{level.name, stripes.items(), level.defaultStripe});
    }
    return table;
}

void ReadExtraControllerInfo::PublishCapabilities(Core::Device& device) {
    for (const OfferedLevel& level : LevelTable(device)) {
        const Core::Choice choice("RaidLevel", level.name);
        Select(choice);
        Push(choice);
        SetAttribute("DefaultStripeSize", level.defaultStripe);
        StringList stripes(false);
        for (const std::string& s : level.stripes) stripes.Add(s);
        SetAttribute("StripeSize", stripes.Join());
        Pop();
    }
}

}  // namespace Operations
