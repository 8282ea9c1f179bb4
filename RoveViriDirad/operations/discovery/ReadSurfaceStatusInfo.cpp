#include "operations/discovery/ReadSurfaceStatusInfo.h"

#include "access/BmicCatalogue.h"
#include "core/DeviceFinder.h"
#include "core/TextFormat.h"

namespace Operations {

namespace {

constexpr uint32_t kLogicalDrives = 32;

Core::DeviceList Below(Schema::ArrayController& controller, const char* type) {
    return FindAllWith(controller.weak_from_this().lock(), {Core::Attribute("Type", type)});
}

// A drive number attribute as a number, false when it is not one of the record's drives.
bool DriveNumberBelow(const Core::Device& d, uint32_t limit, uint32_t& n) {
    const std::string text = d.getValueFor("DriveNumber");
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    n = FromString<uint32_t>(text);
    return n < limit;
}

}  // namespace

Core::StatusPtr ReadSurfaceStatusInfo::Visit(Schema::ArrayController& c) {
    SenseControllerCommand<SenseSurfStatus, _SURFACE_STATUS> sense;
    if (!sense.Execute(c)->isGood()) return Core::MakeStatus(Core::Status::Good);
    const _SURFACE_STATUS& r = sense.GetPayload();
    const bool big = c.hasAttributeValue("UsingBigDriveMap", "True");
    c.SetAttribute("SurfaceAnalysisDelay", std::to_string(r.U16(100) / 10));

    const Core::DeviceList logical = Below(c, "logicaldrive");
    for (const Core::DevicePtr& ld : logical) {
        uint32_t n = 0;
        if (!DriveNumberBelow(*ld, kLogicalDrives, n)) continue;
        const std::string level = ld->getValueFor("RaidLevel");
        if (level == "raid0" || level == "raid1") continue;
        if (!big && n >= 8) continue;
        const uint8_t flags = r.U8(big ? 1230 + n : 230 + n);
        if (flags == 0xFF) continue;
        if (flags & 0x02)
            ld->SetAttribute("ParityInitializationStatus", "ParityInitializationFailed");
        else if (flags & 0x04)
            ld->SetAttribute("ParityInitializationStatus", "ParityInitializationNotStarted");
        else if (flags & 0x01)
            ld->RemoveAttribute("ParityInitializationStatus");  // done: it is no longer in progress
        else
            ld->SetAttribute("ParityInitializationStatus", "ParityInitializationInProgress");
        ld->SetAttribute("SurfaceAnalysisPassTime", ToString(r.U32(270 + 4 * n)));
        ld->SetAttribute("SurfaceAnalysisPasses", ToString(r.U32(398 + 4 * n)));
        ld->SetAttribute("SurfaceAnalysisBlocksReassigned", ToString(r.U32(590 + 4 * n)));
    }
    if (logical.empty()) return Core::MakeStatus(Core::Status::Good);
    for (const Core::DevicePtr& pd : Below(c, "physicaldrive")) {
        uint32_t m = 0;
        if (!DriveNumberBelow(*pd, 256, m)) continue;
        const uint32_t at = m >= 128 ? 718 + 4 * (m - 128) : 102 + 4 * m;
        pd->SetAttribute("SurfaceAnalysisCurrentBlock", ToString(r.U32(at)));
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
