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
    const bool wideBox = model == m.wideStripeBoxModel;
    const bool wideXdpBox = !wideBox && model == m.wideStripeXdpBoxModel;
    const bool wideController = !wideBox && !wideXdpBox && Core::ControllerModels::IsIn(m.wideStripeControllerModels, model);
    // Every level offers 16 to 128; a wide one up to 512.
    const auto stripes = [](bool wide) {
        return wide ? std::vector<std::string>{"16", "32", "64", "128", "256", "512"}
                    : std::vector<std::string>{"16", "32", "64", "128"};
    };
    std::vector<OfferedLevel> table;
    table.reserve(5);
    table.push_back(OfferedLevel{"raid0", stripes(true), "256"});
    table.push_back(OfferedLevel{"raid1", stripes(true), "256"});
    if (Core::ControllerModels::IsIn(m.raid4Models, model)) table.push_back(OfferedLevel{"raid4", stripes(false), "32"});
    table.push_back(OfferedLevel{"raid5", stripes(wideBox || wideXdpBox || wideController),
                                 wideBox ? "256" : wideXdpBox || wideController ? "128" : "32"});
    if (device.hasAttributeValue("IsXDPSupported", "True"))
        table.push_back(OfferedLevel{"xdp", stripes(wideBox || wideXdpBox), wideBox ? "256" : "32"});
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
