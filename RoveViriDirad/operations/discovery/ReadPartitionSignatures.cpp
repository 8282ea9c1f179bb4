#include "operations/discovery/ReadPartitionSignatures.h"

#include "core/Filters.h"
#include "schema/HeaderBlockMarkers.h"

namespace Operations {

namespace {

bool Readable(const std::string& status) {
    for (const char* s : {"Ok", "interimrecovery", "readyforrecovery", "recovering", "expanding", "queuedforexpansion"})
        if (status == s) return true;
    return false;
}

}  // namespace

Core::StatusPtr ReadPartitionSignatures::Visit(Schema::LogicalDrive& d) {
    if (!Readable(d.getValueFor("Status"))) return Core::MakeStatus(Core::Status::Good);

    Schema::LogicalDriveBlocks blocks(d);
    d.RemoveAttribute("MBRSignatureExists");
    if (Schema::LogicalDriveHasMbrSignature(blocks)) d.SetAttribute("MBRSignatureExists", "True");

    // The backup header sits in the last block; a drive of one block has none apart from block 1.
    const uint64_t n = Schema::UseableBlocksOf(d);
    d.RemoveAttribute("EFISignatureExists");
    if (Schema::LogicalDriveHasGptHeaderAt(blocks, 1) || (n >= 2 && Schema::LogicalDriveHasGptHeaderAt(blocks, n - 1)))
        d.SetAttribute("EFISignatureExists", "True");

    d.RemoveAttribute("QDSKSignatureExists");
    Schema::HeaderBlockMarkers markers;
    if (Schema::FindHeaderBlockMarkers(blocks, markers)) d.SetAttribute("QDSKSignatureExists", "True");

    if (!d.hasAttribute("MBRSignatureExists") && !d.hasAttribute("EFISignatureExists") &&
        !d.hasAttribute("QDSKSignatureExists"))
        return Core::MakeStatus(Core::Status::Good);
    d.SetAttribute("ContainsData", "True");
    if (Core::DevicePtr array = Core::NearestOfType(d, "array")) array->SetAttribute("ContainsData", "True");
    if (Core::DevicePtr controller = Core::NearestOfType(d, "arraycontroller"))
        controller->SetAttribute("ContainsData", "True");
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
