/*
 * Looks for a four-byte marker at the start of certain blocks of a logical drive and can overwrite
 * it. Blocks 1 and 2 are tried first; only when neither has it are candidate blocks computed from
 * the drive's rounded sizes and probed. The overloads taking a LogicalDrive make a
 * LogicalDriveBlocks for the one call and pass it on.
 */
#include "schema/HeaderBlockMarkers.h"

#include <cstring>

namespace Schema {

namespace {
constexpr char kMarker[] = "HBlk";
constexpr char kCleared[] = "DBlk";  // with its terminating zero: five bytes
}  // namespace

uint64_t UseableBlocksAlignedToCylinders(const LogicalDrive& drive) {
    const uint64_t n = UseableBlocksOf(drive);
    return n - n % 16065;
}

uint64_t UseableBlocksAlignedTo2048(const LogicalDrive& drive) {
    const uint64_t n = UseableBlocksOf(drive);
    return n - n % 2048;
}

// A block that can't be read counts as having no marker.
bool HasHeaderBlockMarker(LogicalDriveBlocks& blocks, uint64_t block) {
    _READ_WRITE_BUFFER data;
    return blocks.Read(block, data) && std::memcmp(data.Data(), kMarker, 4) == 0;
}

bool HasHeaderBlockMarker(LogicalDrive& drive, uint64_t block) {
    LogicalDriveBlocks blocks(drive);
    return HasHeaderBlockMarker(blocks, block);
}

void HeaderBlockCandidates(uint64_t size, uint64_t (&candidates)[6], int& count) {
    count = 0;
    for (uint64_t d : {64, 128, 256, 512, 16, 32}) {
        // For size 2048000 and d 64, 32000 rounds up to 821 groups of 39, so c is 3412 and the
        // candidate 1707. The first c that reaches size ends the list, keeping those before it.
        const uint64_t c = ((size / d + 38) / 39) * 4 + 128;
        if (c >= size) return;
        candidates[count++] = c / 2 + 1;
    }
}

bool SearchHeaderBlockCandidates(LogicalDriveBlocks& blocks, HeaderBlockMarkers& found) {
    const LogicalDrive& drive = blocks.Drive();
    for (uint64_t size : {UseableBlocksAlignedToCylinders(drive), UseableBlocksAlignedTo2048(drive)}) {
        uint64_t candidates[6];
        int count = 0;
        HeaderBlockCandidates(size, candidates, count);
        for (int i = 0; i < count; ++i) {
            const uint64_t b = candidates[i];
            // A marker in either block records both numbers.
            if (HasHeaderBlockMarker(blocks, b) || HasHeaderBlockMarker(blocks, b + 1)) {
                found.candidate = b;
                found.afterCandidate = b + 1;
                return true;
            }
        }
    }
    return false;
}

bool SearchHeaderBlockCandidates(LogicalDrive& drive, HeaderBlockMarkers& found) {
    LogicalDriveBlocks blocks(drive);
    return SearchHeaderBlockCandidates(blocks, found);
}

// Fields of found are set on a hit but not reset, so it must come in zeroed: a leftover block1
// would skip the size search.
bool FindHeaderBlockMarkers(LogicalDriveBlocks& blocks, HeaderBlockMarkers& found) {
    if (HasHeaderBlockMarker(blocks, 1)) found.block1 = 1;
    if (HasHeaderBlockMarker(blocks, 2)) {
        found.block2 = 2;
        return true;
    }
    if (found.block1 != 0) return true;
    return SearchHeaderBlockCandidates(blocks, found);
}

bool FindHeaderBlockMarkers(LogicalDrive& drive, HeaderBlockMarkers& found) {
    LogicalDriveBlocks blocks(drive);
    return FindHeaderBlockMarkers(blocks, found);
}

void ClearHeaderBlockMarker(LogicalDrive& drive, uint64_t block) {
    if (block == 0) return;
    LogicalDriveBlocks blocks(drive);
    _READ_WRITE_BUFFER data;
    if (!blocks.Read(block, data) || std::memcmp(data.Data(), kMarker, 4) != 0) return;
    // The byte after the marker becomes zero too; the rest goes back as read.
    data.SetBytes(0, kCleared, sizeof kCleared);
    blocks.Write(block, data);
}

}  // namespace Schema
