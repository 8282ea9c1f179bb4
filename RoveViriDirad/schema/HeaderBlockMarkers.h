#pragma once
// The header block a volume-replication format keeps on a logical drive: found at block 1 or 2,
// or at candidate blocks derived from the drive's size; cleared when the drive is deleted.
#include "schema/Drives.h"

#include <cstdint>

namespace Schema {

// Where markers were found: block 1, block 2, the size-search candidate and the block after it;
// 0 for a place that holds none.
struct HeaderBlockMarkers {
    uint64_t block1 = 0;
    uint64_t block2 = 0;
    uint64_t candidate = 0;
    uint64_t afterCandidate = 0;
};

bool FindHeaderBlockMarkers(LogicalDrive& drive, HeaderBlockMarkers& found);
bool SearchHeaderBlockCandidates(LogicalDrive& drive, HeaderBlockMarkers& found);
bool HasHeaderBlockMarker(LogicalDrive& drive, uint64_t block);
// The same over the blocks of a read that takes several.
bool FindHeaderBlockMarkers(LogicalDriveBlocks& blocks, HeaderBlockMarkers& found);
bool SearchHeaderBlockCandidates(LogicalDriveBlocks& blocks, HeaderBlockMarkers& found);
bool HasHeaderBlockMarker(LogicalDriveBlocks& blocks, uint64_t block);
// Turns a marker in the block into the cleared marker; block 0 and blocks without one are left.
void ClearHeaderBlockMarker(LogicalDrive& drive, uint64_t block);
// The drive's "UseableBlocks" rounded down to whole cylinders of 255 x 63 blocks and to 2048.
uint64_t UseableBlocksAlignedToCylinders(const LogicalDrive& drive);
uint64_t UseableBlocksAlignedTo2048(const LogicalDrive& drive);
// The blocks the size search probes, in order, for a rounded size.
void HeaderBlockCandidates(uint64_t size, uint64_t (&candidates)[6], int& count);

}  // namespace Schema
