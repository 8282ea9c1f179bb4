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
        // What this read said before goes unless it says it again: a drive that is not (or no
        // longer known to be) a parity drive, or that has no flags, carries none of it.
        const std::string level = ld->getValueFor("RaidLevel");
        const bool parity = level == "raid4" || level == "raid5" || level == "raid51" || level == "xdp";
        const bool hasFlags = big || n < 8;
        const uint8_t flags = hasFlags ? r.U8(big ? 1230 + n : 230 + n) : 0xFF;
        if (!parity || flags == 0xFF) {
            for (const char* name : {"ParityInitializationStatus", "SurfaceAnalysisPassTime", "SurfaceAnalysisPasses",
                                     "SurfaceAnalysisBlocksReassigned"})
                ld->RemoveAttribute(name);
            continue;
        }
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
    if (logical.empty()) {
        // Without logical drives the record places no drive: a place read before goes.
        for (const Core::DevicePtr& pd : Below(c, "physicaldrive")) pd->RemoveAttribute("SurfaceAnalysisCurrentBlock");
        return Core::MakeStatus(Core::Status::Good);
    }
    for (const Core::DevicePtr& pd : Below(c, "physicaldrive")) {
        uint32_t m = 0;
        if (!DriveNumberBelow(*pd, 256, m)) continue;
        const uint32_t at = m >= 128 ? 718 + 4 * (m - 128) : 102 + 4 * m;
        pd->SetAttribute("SurfaceAnalysisCurrentBlock", ToString(r.U32(at)));
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
