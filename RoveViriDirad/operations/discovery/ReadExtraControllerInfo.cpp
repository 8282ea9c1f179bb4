/*
 * Decides which RAID levels and stripe sizes a controller offers, from its model name and its
 * IsXDPSupported attribute. The possible tables are built once, LevelTable picks one, and
 * PublishCapabilities turns it into a capability tree. Visit is separate and just records support
 * for big logical drives, which ReadControllerStatusPost reads later. As ReadControllerInfo sets
 * IsXDPSupported, it has to run before a table is picked.
 */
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

namespace {

// What picks a controller's table: which of the wide-stripe models it is, if any, and whether it
// offers raid4 and xdp.
enum StripeModel { kNarrow, kWideBox, kWideXdpBox, kWideController, kStripeModels };

using Table = std::vector<ReadExtraControllerInfo::OfferedLevel>;

// The order of the pushes is the order in which the levels are published.
Table MakeTable(StripeModel model, bool raid4, bool xdp) {
    const bool wideBox = model == kWideBox;
    const bool wideXdpBox = model == kWideXdpBox;
    const bool wideController = model == kWideController;
    // Every level offers 16 to 128; a wide one up to 512.
    const auto stripes = [](bool wide) {
        return wide ? std::vector<std::string>{"16", "32", "64", "128", "256", "512"}
                    : std::vector<std::string>{"16", "32", "64", "128"};
    };
    Table table;
    table.reserve(5);
    table.push_back({"raid0", stripes(true), "256"});
    table.push_back({"raid1", stripes(true), "256"});
    if (raid4) table.push_back({"raid4", stripes(false), "32"});
    // The wide models differ in their default: 256 for the wide box and 128 for the other two,
    // against 32 for a narrow one.
    table.push_back({"raid5", stripes(wideBox || wideXdpBox || wideController),
                     wideBox ? "256" : wideXdpBox || wideController ? "128" : "32"});
    // A wide controller is not wide here: it gets stripes up to 128, as a narrow model does. The
    // wide xdp box gets up to 512 but still defaults to 32.
    if (xdp) table.push_back({"xdp", stripes(wideBox || wideXdpBox), wideBox ? "256" : "32"});
    return table;
}

// Every table there is, by model, raid4 and xdp.
struct Tables {
    Table of[kStripeModels][2][2];
    Tables() {
        for (int m = 0; m < kStripeModels; ++m)
            for (int raid4 = 0; raid4 < 2; ++raid4)
                for (int xdp = 0; xdp < 2; ++xdp)
                    of[m][raid4][xdp] = MakeTable(static_cast<StripeModel>(m), raid4 != 0, xdp != 0);
    }
};

}  // namespace

const std::vector<ReadExtraControllerInfo::OfferedLevel>& ReadExtraControllerInfo::LevelTable(const Core::Device& device) {
    return LevelTable(device, device.getValueFor("ControllerName"));
}

const std::vector<ReadExtraControllerInfo::OfferedLevel>& ReadExtraControllerInfo::LevelTable(const Core::Device& device,
                                                                                            const std::string& model) {
    // Built on the first call and kept until the program ends, so the references handed out stay
    // valid.
    static const Tables tables;
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    const StripeModel stripes = model == m.wideStripeBoxModel      ? kWideBox
                                : model == m.wideStripeXdpBoxModel ? kWideXdpBox
                                : Core::ControllerModels::IsIn(m.wideStripeControllerModels, model) ? kWideController
                                : kNarrow;
    const bool raid4 = Core::ControllerModels::IsIn(m.raid4Models, model);
    const bool xdp = device.hasAttributeValue("IsXDPSupported", "True");
    // The two flags serve as indexes, false as 0 and true as 1.
    return tables.of[stripes][raid4][xdp];
}

void ReadExtraControllerInfo::PublishCapabilities(Core::Device& device) {
    for (const OfferedLevel& level : LevelTable(device)) {
        const Core::Choice choice("RaidLevel", level.name);
        Select(choice);
        // Push and Pop enclose one level, so what is set between them belongs to that level;
        // without the Pop the next level would end up under this one.
        Push(choice);
        SetAttribute("DefaultStripeSize", level.defaultStripe);
        StringList stripes(false);
        for (const std::string& s : level.stripes) stripes.Add(s);
        SetAttribute("StripeSize", stripes.Join());
        Pop();
    }
}

}  // namespace Operations
