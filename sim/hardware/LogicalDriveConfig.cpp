/*
 * Builds, checks and compares 512-byte logical-drive records, and tracks the block-by-block work
 * that follows a reshape. BuildConfiguration lays out a record, and AcceptConfiguration tests one
 * against the controller's physical and logical drives, then writes the two derived size fields
 * into it. AcceptChange and IsReshaped read those derived fields, so the records they compare must
 * have been through AcceptConfiguration first. The transformation functions share each drive's
 * status and blocksLeft, and let one drive of a controller expand while the others wait in a
 * queue.
 */
#include "sim/hardware/LogicalDriveConfig.h"

#include <algorithm>

namespace Sim {
namespace {

using namespace ConfigField;

// The largest value the table's 2-byte cylinder field can hold. A big record must carry it there.
constexpr uint32_t kMaxCylinders = 65535;

// Passes LoadLE a bare pointer, so the caller must know that the record reaches at + width.
uint64_t U(const Bytes& b, std::size_t at, std::size_t width) { return LoadLE(b.data() + at, width); }

bool Intersects(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (uint8_t x : a)
        if (std::find(b.begin(), b.end(), x) != b.end()) return true;
    return false;
}

bool HasDuplicates(std::vector<uint8_t> v) {
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) != v.end();
}

// The drive-parameter table's bytes sum to 0 modulo 256.
bool TableChecksumHolds(const Bytes& r) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i) sum += r[kTable + i];
    return (sum & 0xFF) == 0;
}

// Byte 15 is chosen last, so that all 16 bytes sum to 0 modulo 256: if the first 15 sum to 0x3F2,
// it becomes 0x100 - 0xF2 = 0x0E. A low byte of 0 gives 0x100, which the cast turns into 0. Any
// later write to the table would break TableChecksumHolds.
void BuildTable(Bytes& r, uint16_t cylinders, uint8_t sectors) {
    const uint8_t heads = 255;
    PutLE(r, kTable + 0, 2, cylinders);
    r[kTable + 2] = heads;
    PutLE(r, kTable + 5, 2, 0xFFFF);
    r[kTable + 8] = heads > 8 ? 8 : 0;
    PutLE(r, kTable + 12, 2, cylinders);
    r[kTable + 14] = sectors;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 15; ++i) sum += r[kTable + i];
    r[kTable + 15] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

// Each step clears the lowest set bit, so the loop runs once per set bit: 1100 becomes 1000, then
// 0, giving 2.
std::size_t Bits(uint32_t v) {
    std::size_t n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// Reads the table, the big block count and both spare fields, so it must run after they are
// written. The order of the tests matters: a big record with 32 sectors gets 8 even with several
// spares, and several spares give 7 before the big count alone can give 5.
void SetConfigMode(Bytes& r) {
    r[84] = 0;
    r[85] = 0;
    r[86] = 8;
    r[kModeMajor] = 4;
    const uint64_t big = U(r, kBigBlockCount, 8);
    if (r[kTable + 14] == 32 && U(r, kTable, 2) == kMaxCylinders && big != 0)
        r[kModeMajor] = 8;
    else if (DrivesOfMap(r.data() + kBigSpareMap).size() > 1 || Bits(static_cast<uint32_t>(U(r, kSpareMap, 4))) > 1)
        r[kModeMajor] = 7;
    else if (big != 0)
        r[kModeMajor] = 5;
}

}  // namespace

std::vector<uint8_t> DrivesOfMask(uint32_t mask) {
    std::vector<uint8_t> out;
    for (unsigned j = 0; j < 32; ++j)
        if (mask & (1u << j)) out.push_back(static_cast<uint8_t>(j));
    return out;
}

std::vector<uint8_t> DrivesOfMap(const uint8_t* map16) {
    std::vector<uint8_t> out;
    for (unsigned j = 0; j < 128; ++j)
        if (map16[j / 8] & (1u << (j % 8))) out.push_back(static_cast<uint8_t>(128 + j));
    return out;
}

// The map form ORs bits into the record and leaves the mask field alone, while the mask form
// overwrites its four bytes. Drive 137 becomes bit 1 of map byte 1, since 137 - 128 = 9. Numbers
// outside the chosen form's range are skipped.
void PutDriveSet(Bytes& record, std::size_t maskAt, std::size_t mapAt, const std::vector<uint8_t>& drives, bool big) {
    uint32_t mask = 0;
    for (uint8_t d : drives) {
        if (big && d >= 128 && mapAt + 16 <= record.size())
            record[mapAt + (d - 128) / 8] |= static_cast<uint8_t>(1u << ((d - 128) % 8));
        else if (!big && d < 32)
            mask |= 1u << d;
    }
    if (!big) PutLE(record, maskAt, 4, mask);
}

std::vector<uint8_t> DataDrivesOf(const Bytes& c) {
    const uint32_t mask = static_cast<uint32_t>(U(c, kDataMap, 4));
    return mask != 0 ? DrivesOfMask(mask) : DrivesOfMap(c.data() + kBigDataMap);
}

std::vector<uint8_t> SpareDrivesOf(const Bytes& c) {
    const uint32_t mask = static_cast<uint32_t>(U(c, kSpareMap, 4));
    return mask != 0 ? DrivesOfMask(mask) : DrivesOfMap(c.data() + kBigSpareMap);
}

// Goes by the drive count alone, so a record with count 0 is cleared whatever its maps hold.
bool IsConfigured(const Bytes& c) { return U(c, kDriveCount, 2) != 0; }

// `data` is set even when the answer is false, and the guards keep the unsigned subtraction from
// wrapping at small counts. Six drives at Raid51 give 6 / 2 - 1 = 2 data drives; seven are refused
// as odd.
bool DataDrivesForLevel(uint16_t ft, std::size_t n, std::size_t& data) {
    switch (static_cast<Raid>(ft)) {
    case Raid::Xdp: data = n >= 2 ? n - 2 : 0; return n >= 4;
    case Raid::Raid51: data = n / 2 >= 1 ? n / 2 - 1 : 0; return n >= 6 && n % 2 == 0;
    case Raid::Raid5:
    case Raid::Raid4: data = n >= 1 ? n - 1 : 0; return n >= 3;
    case Raid::Raid1: data = n / 2; return n >= 2 && n % 2 == 0;
    case Raid::Raid0: data = n; return n >= 1;
    }
    data = 0;
    return false;
}

std::size_t ToleratedFailures(uint16_t ft) {
    switch (static_cast<Raid>(ft)) {
    case Raid::Raid0: return 0;
    case Raid::Xdp: return 2;
    default: return 1;
    }
}

// 0xFFFFFFFF in the 32-bit field is a marker that sends the reader to the 64-bit count.
uint64_t UsableBlocksOf(const Bytes& c) {
    const uint32_t usable = static_cast<uint32_t>(U(c, kUsableBlocks, 4));
    return usable == 0xFFFFFFFFu ? U(c, kBigBlockCount, 8) : usable;
}
uint32_t BlocksPerDriveOf(const Bytes& c) { return static_cast<uint32_t>(U(c, kBlocksPerDrive, 4)); }
uint32_t DataOffsetOf(const Bytes& c) { return static_cast<uint32_t>(U(c, kDataOffset, 4)); }

bool AcceptConfiguration(const Controller& controller, uint8_t number, Bytes& r, bool newArray, std::string& why) {
    // Must come first, because the reads below index fixed offsets without checking the size.
    if (r.size() != 512) {
        why = "record size";
        return false;
    }
    // A cleared record skips every later check, but its derived sizes are zeroed so that no old
    // extent stays in it.
    if (!IsConfigured(r)) {
        PutLE(r, kUsableBlocks, 4, 0);
        PutLE(r, kBlocksPerDrive, 4, 0);
        return true;
    }
    if ((U(r, kSignature, 4) & 0xF0000000u) != 0xA0000000u) {
        why = "configuration signature";
        return false;
    }
    if (!TableChecksumHolds(r)) {
        why = "drive parameter table checksum";
        return false;
    }
    const uint64_t cylinders = U(r, kTable, 2), heads = r[kTable + 2], sectors = r[kTable + 14];
    if (cylinders == 0 || heads == 0 || (sectors != 32 && sectors != 63)) {
        why = "drive geometry";
        return false;
    }
    const uint16_t blockSize = static_cast<uint16_t>(U(r, kBlockSize, 2));
    if (blockSize != 0 && blockSize != 512) {
        why = "block size";
        return false;
    }

    const std::vector<uint8_t> data = DataDrivesOf(r), spares = SpareDrivesOf(r);
    if (data.empty()) {
        why = "empty data-drive map";
        return false;
    }
    if (data.size() != U(r, kDriveCount, 2)) {
        why = "data-drive count does not match the map";
        return false;
    }
    // The smallest drive sets the limit, as each data drive gives up the same extent. The blocks
    // counted in risBlocks are taken off first, with 0 as the floor.
    uint64_t room = ~0ull;
    for (uint8_t d : data) {
        auto it = controller.physicalDrives.find(d);
        if (it == controller.physicalDrives.end()) {
            why = "data drive " + std::to_string(d) + " is not attached";
            return false;
        }
        const PhysicalDrive& p = it->second;
        room = std::min<uint64_t>(room, p.blocks > p.risBlocks ? p.blocks - p.risBlocks : 0);
    }
    for (uint8_t s : spares) {
        if (!controller.physicalDrives.count(s) || std::find(data.begin(), data.end(), s) != data.end()) {
            why = "spare drive " + std::to_string(s);
            return false;
        }
    }
    const uint16_t ft = static_cast<uint16_t>(U(r, kFaultTolerance, 2));
    std::size_t carrying = 0;
    if (!DataDrivesForLevel(ft, data.size(), carrying) || carrying == 0) {
        why = "fault tolerance " + std::to_string(ft) + " on " + std::to_string(data.size()) + " drives";
        return false;
    }

    if (U(r, kTable + 12, 2) != cylinders) {
        why = "drive parameter table: the two cylinder fields differ";
        return false;
    }
    // Either sign makes the record big, so one that is only half marked reaches the agreement
    // check below instead of passing as a small one.
    const bool big = U(r, kBigBlockCount, 8) != 0 || (r[kBigFlag] & 1) != 0;
    if (big && !controller.identity.bigLogicalDrives) {
        why = "big logical drives are not supported";
        return false;
    }
    // A big drive carries its count, its flag and a full table together.
    if (big && (U(r, kBigBlockCount, 8) == 0 || (r[kBigFlag] & 1) == 0 || cylinders != kMaxCylinders)) {
        why = "big-drive count, flag and table disagree";
        return false;
    }
    // A small drive's size comes from its geometry. Even 65535 * 255 * 63 is 1,052,819,775, which
    // fits the 32-bit field and cannot be mistaken for the 0xFFFFFFFF marker.
    const uint64_t usable = big ? U(r, kBigBlockCount, 8) : cylinders * heads * sectors;
    if (usable == 0) {
        why = "no blocks";
        return false;
    }
    // Rounds up so that the last partial share has room: 1000 blocks over 3 data drives need 334
    // on each.
    const uint64_t perDrive = (usable + carrying - 1) / carrying;
    const uint64_t offset = U(r, kDataOffset, 4);
    if (perDrive > 0xFFFFFFFFu || offset + perDrive > room) {
        why = "extent does not fit the drives";
        return false;
    }
    for (const auto& entry : controller.drives) {
        const LogicalDrive& other = entry.second;
        // The drive's own old record is skipped, or rewriting it would collide with itself.
        if (entry.first == number || !IsConfigured(other.config)) continue;
        const std::vector<uint8_t> otherData = DataDrivesOf(other.config);
        if (Intersects(spares, otherData)) {
            why = "a spare drive holds data of logical drive " + std::to_string(entry.first);
            return false;
        }
        if (!Intersects(data, otherData)) continue;
        // Both lists are in ascending order, so this compares them as sets. A new array may share
        // drives only with a logical drive on exactly the same set, and must still pass the extent
        // test below.
        if (newArray && otherData != data) {
            why = "data drives belong to another array";
            return false;
        }
        const uint64_t start = DataOffsetOf(other.config), end = start + BlocksPerDriveOf(other.config);
        // Extents are half open: one that ends at block 100 and one that starts at 100 do not
        // overlap.
        if (offset < end && start < offset + perDrive) {
            why = "extent overlaps logical drive " + std::to_string(entry.first);
            return false;
        }
    }
    if (HasDuplicates(data)) {
        why = "data-drive map";
        return false;
    }
    PutLE(r, kUsableBlocks, 4, big ? 0xFFFFFFFFu : usable);
    PutLE(r, kBlocksPerDrive, 4, perDrive);
    return true;
}

bool AcceptChange(const Bytes& current, const Bytes& changed, std::string& why) {
    if (UsableBlocksOf(changed) < UsableBlocksOf(current)) {
        why = "a live logical drive does not shrink";
        return false;
    }
    const std::vector<uint8_t> now = DataDrivesOf(changed);
    for (uint8_t d : DataDrivesOf(current))
        if (std::find(now.begin(), now.end(), d) == now.end()) {
            why = "data drive " + std::to_string(d) + " would leave a live logical drive";
            return false;
        }
    return true;
}

// Spares are not compared, so changing only them does not count as a reshape.
bool IsReshaped(const Bytes& a, const Bytes& b) {
    return DataDrivesOf(a) != DataDrivesOf(b) || U(a, kFaultTolerance, 2) != U(b, kFaultTolerance, 2) ||
           U(a, kStripeSize, 2) != U(b, kStripeSize, 2) || UsableBlocksOf(a) != UsableBlocksOf(b) ||
           DataOffsetOf(a) != DataOffsetOf(b) || BlocksPerDriveOf(a) != BlocksPerDriveOf(b);
}

namespace {
constexpr int kExpanding = 10;
constexpr int kQueuedForExpansion = 12;

LogicalDrive* Expanding(Controller& c) {
    for (auto& entry : c.drives)
        if (entry.second.status == kExpanding) return &entry.second;
    return nullptr;
}

// The first queued drive, by number, starts once none is expanding.
void StartNextQueued(Controller& c) {
    if (Expanding(c) != nullptr) return;
    for (auto& entry : c.drives)
        if (entry.second.status == kQueuedForExpansion) {
            entry.second.status = kExpanding;
            entry.second.blocksLeft = UsableBlocksOf(entry.second.config);
            return;
        }
}
}  // namespace

// A waiting drive keeps blocksLeft at 0; StartNextQueued takes the count from its record when its
// turn comes, so a change made while it waits is included.
void BeginTransformation(Controller& c, LogicalDrive& d) {
    if (d.status == kExpanding) {
        d.blocksLeft = UsableBlocksOf(d.config);  // begins again over the new shape
        return;
    }
    const LogicalDrive* other = Expanding(c);
    d.status = other != nullptr ? kQueuedForExpansion : kExpanding;
    d.blocksLeft = other != nullptr ? 0 : UsableBlocksOf(d.config);
}

// Blocks beyond what is left are dropped, not passed on: 150 blocks against 100 left finish this
// drive, and the next starts with its full count.
void ProgressTransformation(Controller& c, uint64_t blocks) {
    LogicalDrive* d = Expanding(c);
    if (d == nullptr) return;
    if (blocks < d->blocksLeft) {
        d->blocksLeft -= blocks;
        return;
    }
    // The status must change before StartNextQueued, which does nothing while a drive is still
    // expanding.
    d->status = LogicalDrive::kDerivedStatus;
    d->blocksLeft = 0;
    StartNextQueued(c);
}

// Queued drives finish here too, so there is no next one to start.
void CompleteTransformations(Controller& c) {
    for (auto& entry : c.drives)
        if (entry.second.status == kExpanding || entry.second.status == kQueuedForExpansion) {
            entry.second.status = LogicalDrive::kDerivedStatus;
            entry.second.blocksLeft = 0;
        }
}

// The derived sizes stay 0 until AcceptConfiguration fills them in.
Bytes BuildConfiguration(const LogicalDriveLayout& l) {
    Bytes r(512, 0);
    // The first drive picks the form for data drives and spares alike, so all of them must lie in
    // its range: below 32 for the mask, from 128 for the map.
    const bool bigMap = !l.drives.empty() && l.drives.front() >= 128;
    PutLE(r, kSignature, 4, l.signature);
    PutLE(r, 4, 2, 2);
    r[6] = 2;
    PutLE(r, kPhysicalDriveCount, 2, l.physicalDriveCount);
    PutLE(r, kDriveCount, 2, l.drives.size());
    PutLE(r, kFaultTolerance, 2, l.faultTolerance);
    if (l.faultTolerance == static_cast<uint16_t>(Raid::Xdp)) PutLE(r, kDrivesForFaultTolerance, 2, 2);
    PutLE(r, kBlockSize, 2, 512);
    PutDriveSet(r, kDataMap, kBigDataMap, l.drives, bigMap);
    PutLE(r, kStripeSize, 2, l.stripeSize);
    if (l.faultTolerance != 0) PutDriveSet(r, kSpareMap, kBigSpareMap, l.spares, bigMap);
    PutLE(r, kSectorsMark, 2, l.sectors == 32 ? 0xFD00 : 0xFE00);
    PutLE(r, kDataOffset, 4, l.dataOffset);
    r[72] = 4;
    // Rounds down to whole cylinders, with 255 matching the heads in BuildTable. At 32 sectors a
    // cylinder is 8160 blocks, so 100000 blocks give 12 cylinders, which AcceptConfiguration
    // counts as 97920. `sectors` must not be 0.
    uint64_t cylinders = l.blocks / (255u * l.sectors);
    if (l.big) {
        r[kBigFlag] |= 1;
        PutLE(r, kBigBlockCount, 8, l.blocks);
        cylinders = kMaxCylinders;
    }
    BuildTable(r, static_cast<uint16_t>(std::min<uint64_t>(cylinders, kMaxCylinders)), l.sectors);
    SetConfigMode(r);
    return r;
}

}  // namespace Sim
