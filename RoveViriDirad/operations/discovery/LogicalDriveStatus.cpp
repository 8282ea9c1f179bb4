// The status, progress and snapshot steps of the logical-drive read.
#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/discovery/LogicalDriveDiscovery.h"

namespace Operations {

std::string ReadLogicalDriveInfo::PercentDone(uint64_t whole, uint64_t left) {
    // No whole (unknown or 0) has nothing done; more left than the whole is none done.
    if (whole == 0 || left >= whole) return ToString(0.0);
    return ToString(static_cast<double>(whole - left) * 100.0 / static_cast<double>(whole));
}

void ReadLogicalDriveInfo::SetStatusAttributes(Schema::LogicalDrive& d, const _LOGICAL_DRIVE_STATUS& s) {
    const std::string name = LogicalDriveStatusName(s.U8(0));
    d.SetAttributeIfNotEmpty("Status", name);

    uint64_t left = s.U32(421);
    if (left == 0xFFFFFFFFu && s.U64(988) != 0) left = s.U64(988);

    for (const char* attribute : {"BlocksLeftToRebuild", "BlocksLeftToExpand", "RebuildPercentComplete",
                                  "ExpandPercentComplete"})
        d.RemoveAttribute(attribute);
    const std::string state = d.getValueFor("Status");
    const auto whole = [&](const char* attribute) {
        return static_cast<uint64_t>(FromString<int64_t>(d.getValueFor(attribute)));
    };
    if (state == "recovering") {
        d.SetAttribute("BlocksLeftToRebuild", ToString(left));
        d.SetAttribute("RebuildPercentComplete", PercentDone(whole("BlocksPerDrive"), left));
    } else if (state == "readyforrecovery") {
        d.SetAttribute("RebuildPercentComplete", ToString(0.0));
    } else if (state == "expanding") {
        d.SetAttribute("BlocksLeftToExpand", ToString(left));
        d.SetAttribute("ExpandPercentComplete", PercentDone(whole("UseableBlocks"), left));
    } else if (state == "queuedforexpansion") {
        d.SetAttribute("ExpandPercentComplete", ToString(0.0));
    }

    d.RemoveAttribute("MediaExchangeReady");
    if (s.U8(535) != 0) d.SetAttribute("MediaExchangeReady", "True");
    d.RemoveAttribute("ExpandFailure");
    if (s.U8(537) != 0) d.SetAttribute("ExpandFailure", "True");

    Core::DevicePtr controller = Core::NearestOfType(d, "arraycontroller");
    if (!controller) return;
    const bool big = controller->hasAttributeValue("UsingBigDriveMap", "True");
    const std::string rebuilding = ToString(s.U8(big ? 987 : 425));
    StringList list(false);
    if (controller->hasAttribute("RebuildingDriveList")) list.Parse(controller->getValueFor("RebuildingDriveList"));
    if (state == "recovering") list.Add(rebuilding);
    const std::string text = list.Join();
    controller->SetAttributeIfNotEmpty("RebuildingDriveList", text);
}

void ReadLogicalDriveInfo::SetSnapshotAttributes(Schema::LogicalDrive& d, const _LOGICAL_DRIVE_CONFIG& c,
                                                 const _LOGICAL_DRIVE_STATUS& s) {
    const uint8_t role = c.U8(228);
    d.RemoveAttribute("SourceVolume");
    // A drive that stopped being a resource volume must not keep saying it is one.
    d.RemoveAttribute("ResourceVolume");
    if (role == 1) {
        d.SetAttribute("ResourceVolume", "True");
        d.SetAttribute("SourceVolume", ToString(c.U8(130)));
    }
    d.RemoveAttribute("SnapshotReplicaStatus");
    if (role == 1 || role == 0x80) {
        const std::string name = SnapshotReplicaStatusName(s.U8(1001));
        d.SetAttributeIfNotEmpty("SnapshotReplicaStatus", name);
    }
}

}  // namespace Operations
