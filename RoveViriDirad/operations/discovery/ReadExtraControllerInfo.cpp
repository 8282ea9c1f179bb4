#include "operations/discovery/ReadExtraControllerInfo.h"

#include "core/Settings.h"
#include "core/StringList.h"

#include <vector>

namespace Operations {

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
    OfferedLevel raid5{"raid5", narrow, "32"};
    OfferedLevel xdp{"xdp", narrow, "32"};
    auto widen = [](OfferedLevel& l) { l.stripes.insert(l.stripes.end(), {"256", "512"}); };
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
    table.reserve(5);
    table.push_back(OfferedLevel{"raid0", wide, "256"});
    table.push_back(OfferedLevel{"raid1", wide, "256"});
    if (Core::ControllerModels::IsIn(m.raid4Models, model)) table.push_back(OfferedLevel{"raid4", narrow, "32"});
    table.push_back(std::move(raid5));
    if (device.hasAttributeValue("IsXDPSupported", "True")) table.push_back(std::move(xdp));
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
