#include "operations/discovery/ReadPartitionSignatures.h"

#include "core/Filters.h"
#include "operations/discovery/ReadAttributes.h"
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

    // Each mark is set or removed in one step: a mark found again as it was is not rebuilt.
    Schema::LogicalDriveBlocks blocks(d);
    const bool mbr = Schema::LogicalDriveHasMbrSignature(blocks);
    SetTrueOrRemove(d, "MBRSignatureExists", mbr);

    // The backup header sits in the last block; a drive of one block has none apart from block 1.
    const uint64_t n = Schema::UseableBlocksOf(d);
    const bool efi =
        Schema::LogicalDriveHasGptHeaderAt(blocks, 1) || (n >= 2 && Schema::LogicalDriveHasGptHeaderAt(blocks, n - 1));
    SetTrueOrRemove(d, "EFISignatureExists", efi);

    Schema::HeaderBlockMarkers markers;
    const bool qdsk = Schema::FindHeaderBlockMarkers(blocks, markers);
    SetTrueOrRemove(d, "QDSKSignatureExists", qdsk);

    if (!mbr && !efi && !qdsk) return Core::MakeStatus(Core::Status::Good);
    d.SetAttribute("ContainsData", "True");
    if (Core::DevicePtr array = Core::NearestOfType(d, "array")) array->SetAttribute("ContainsData", "True");
    if (Core::DevicePtr controller = Core::NearestOfType(d, "arraycontroller"))
        controller->SetAttribute("ContainsData", "True");
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
