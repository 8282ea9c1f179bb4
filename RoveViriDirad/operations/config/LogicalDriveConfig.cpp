/*
 * Computes the values that go into a logical-drive configuration record: a time-based signature,
 * the checksummed geometry table, the mode bytes, the drive counts per RAID level and the block
 * capacity. No state is kept between calls; the two record functions edit the record in place.
 * Their order matters to a caller, because the mode is derived from the maps and the big block
 * count already in the record. Level names all pass through one parser, so the counting functions
 * agree on what is unknown.
 */
#include "operations/config/LogicalDriveConfig.h"

#include <algorithm>
#include <bitset>

namespace Operations {

// Packs the date into the high half and the time into the low half, then forces the top four bits
// to 0xA. For 15 March 2024, 10:20:05 the year is (124 + 48) % 128 = 44 and the month, counted
// from zero, is 2: date is 0x584F, time is 0x5285 and the result is 0xA84F5286. Only the low three
// bits of the year survive the mask.
uint32_t MakeConfigurationSignature(const std::tm& t) {
    const uint32_t date = (static_cast<uint32_t>((t.tm_year + 48) % 128) << 9) |
                          (static_cast<uint32_t>(t.tm_mon & 0xF) << 5) | static_cast<uint32_t>(t.tm_mday & 0x1F);
    const uint32_t time = ((static_cast<uint32_t>(t.tm_hour) << 11) | (static_cast<uint32_t>(t.tm_min & 0x3F) << 5) |
                           static_cast<uint32_t>(t.tm_sec & 0x1F)) &
                          0xFFFF;
    return (((date << 16) + time + 1) & 0x0FFFFFFFu) | 0xA0000000u;
}

uint32_t MakeConfigurationSignature() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return MakeConfigurationSignature(local);
}

void BuildDriveParameterTable(_LOGICAL_DRIVE_CONFIG& r, uint8_t heads, uint16_t cylinders, uint8_t sectors) {
    using R = _LOGICAL_DRIVE_CONFIG;
    constexpr std::size_t at = R::kParameterTable;
    r.SetU16(at + R::kTableCylinders, cylinders);
    r.SetU8(at + R::kTableHeads, heads);
    r.SetU16(at + R::kTableMarker, 0xFFFF);
    r.SetU8(at + R::kTableControl, heads > 8 ? 8 : 0);
    r.SetU16(at + R::kTableCylindersAgain, cylinders);
    r.SetU8(at + R::kTableSectors, sectors);
    uint8_t sum = 0;
    // The checksum makes the summed bytes and itself add up to 0 modulo 256. Bytes of the table
    // that are not set above count with whatever they already held, so a later change to any of
    // them needs a new checksum.
    for (std::size_t i = 0; i < R::kTableChecksum; ++i) sum = static_cast<uint8_t>(sum + r.U8(at + i));
    r.SetU8(at + R::kTableChecksum, static_cast<uint8_t>(0x100 - sum));
}

void SetLogicalDriveConfigMode(_LOGICAL_DRIVE_CONFIG& r) {
    using R = _LOGICAL_DRIVE_CONFIG;
    r.SetConfigModeTail();
    r.SetConfigModeMajor(4);
    // The largest 32-sector geometry together with a big block count takes mode 8 and returns at
    // once, so the spare count cannot turn it into 7.
    if (r.Sectors() == 32 && r.Cylinders() == 65535 && r.BigBlockCount() != 0) {
        r.SetConfigModeMajor(8);
        return;
    }
    std::size_t bigSpares = 0;
    for (std::size_t i = 0; i < 16; ++i) bigSpares += std::bitset<8>(r.U8(R::kSpareBitmap + i)).count();
    // The two spare maps are counted separately: one bit in each does not make two spares. More
    // than one spare outranks the big block count, so such a drive gets 7 and not 5.
    if (bigSpares > 1 || std::bitset<32>(r.U32(R::kSpareMask)).count() > 1)
        r.SetConfigModeMajor(7);
    else if (r.BigBlockCount() != 0)
        r.SetConfigModeMajor(5);
}

namespace {

enum class Level { Unknown, Raid0, Raid1, Raid4, Raid5, Raid51, Xdp };

// The level a name gives, told apart by length first: the filters ask this of every level of
// the table for every logical drive they test.
Level LevelOf(std::string_view name) {
    switch (name.size()) {
        case 3:
            return name == "xdp" ? Level::Xdp : Level::Unknown;
        case 5:
            if (name.compare(0, 4, "raid") != 0) return Level::Unknown;
            switch (name[4]) {
                case '0': return Level::Raid0;
                case '1': return Level::Raid1;
                case '4': return Level::Raid4;
                case '5': return Level::Raid5;
                default: return Level::Unknown;
            }
        case 6:
            return name == "raid51" ? Level::Raid51 : Level::Unknown;
        default:
            return Level::Unknown;
    }
}

// Counts below a level's minimum saturate at 0 instead of wrapping.
uint8_t DataDriveCount(Level level, uint8_t n) {
    switch (level) {
        case Level::Xdp: return n >= 2 ? static_cast<uint8_t>(n - 2) : 0;
        case Level::Raid51: return n >= 2 ? static_cast<uint8_t>(n / 2 - 1) : 0;
        case Level::Raid5:
        case Level::Raid4: return n >= 1 ? static_cast<uint8_t>(n - 1) : 0;
        case Level::Raid1: return static_cast<uint8_t>(n / 2);
        case Level::Raid0: return n;
        case Level::Unknown: break;
    }
    return 0;
}

}  // namespace

bool DataDrivesForRaidLevel(uint8_t n, std::string_view name, uint8_t& dataDrives) {
    const Level level = LevelOf(name);
    bool valid;
    switch (level) {
        case Level::Xdp: valid = n >= 4; break;
        case Level::Raid51: valid = n >= 6 && n % 2 == 0; break;
        case Level::Raid5:
        case Level::Raid4: valid = n >= 3; break;
        case Level::Raid1: valid = n >= 2 && n % 2 == 0; break;
        case Level::Raid0: valid = n >= 1; break;
        default: return false;
    }
    // The count is stored even when the level is known but not possible: raid5 with 2 drives gives
    // 1 and returns false. Callers must go by the return value.
    dataDrives = DataDriveCount(level, n);
    return valid;
}

uint8_t DataDriveCount(std::string_view level, uint8_t n) { return DataDriveCount(LevelOf(level), n); }

// For a drive count the level allows, data and parity drives add up to n: raid51 with 6 drives has
// 6 / 2 - 1 = 2 data and 4 parity drives.
uint8_t ParityDriveCount(std::string_view name, uint8_t n) {
    const Level level = LevelOf(name);
    switch (level) {
        case Level::Xdp: return 2;
        case Level::Raid51: return static_cast<uint8_t>(n - DataDriveCount(level, n));
        case Level::Raid5:
        case Level::Raid4: return 1;
        case Level::Raid1: return static_cast<uint8_t>(n / 2);
        default: return 0;
    }
}

uint16_t FaultToleranceCode(std::string_view level) {
    switch (LevelOf(level)) {
        case Level::Xdp: return 5;
        case Level::Raid51: return 4;
        case Level::Raid5: return 3;
        case Level::Raid4: return 1;
        case Level::Raid1: return 2;
        default: return 0;
    }
}

uint64_t ComputeLogicalDriveBlocks(uint64_t space, bool bigSupported, uint8_t sectors, uint16_t unit,
                                   uint8_t totalDrives, uint8_t dataDrives) {
    if (totalDrives == 0 || unit == 0) return 0;
    const uint64_t v = space / totalDrives;
    const uint64_t r = v % unit;
    // Each drive's share is cut to whole units, multiplied by the data drives, and the remainder
    // is added once. With 1000000 blocks, 4 drives, 3 of them data, and unit 128, v is 250000, r
    // is 16 and size is 749968.
    uint64_t size = (v - r) * dataDrives + r;
    const uint64_t cylinder = 255ull * sectors;
    // Below the geometry limit the size is cut to whole cylinders: with 32 sectors a cylinder is
    // 8160 blocks, so 749968 becomes 742560. Testing for 32 or 63 first also keeps a sector count
    // of 0 away from the division.
    if ((sectors == 32 && size < kMaxBlocks32Sectors) || (sectors == 63 && size < kMaxBlocks63Sectors))
        size = size / cylinder * cylinder;
    size = std::min<uint64_t>(size, 0xFFFFFFFFu);
    if (bigSupported) return size;
    return std::min<uint64_t>(size, cylinder * kMaxCylinders);
}

}  // namespace Operations
