// The shared routines of the logical-drive configuration record.
#include "operations/config/LogicalDriveConfig.h"

#include <gtest/gtest.h>

using namespace Operations;

TEST(LogicalDriveConfig, SignatureFromLocalTime) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 107 and 2 stand for March 2007.
    t.tm_year = 107;  // 2007
    t.tm_mon = 2;     // March
    t.tm_mday = 5;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 45;
    EXPECT_EQ(MakeConfigurationSignature(t), 0xA645528Eu);
    // Without an argument the value is expected to vary, so only the top four bits are compared.
    // They are 0xA in the fixed value above too.
    EXPECT_EQ(MakeConfigurationSignature() >> 28, 0xAu);
}

TEST(LogicalDriveConfig, ParameterTableSumsToZero) {
    _LOGICAL_DRIVE_CONFIG r;
    BuildDriveParameterTable(r, 255, 1000, 63);
    EXPECT_EQ(r.U16(30), 1000);
    EXPECT_EQ(r.U8(32), 255);
    EXPECT_EQ(r.U16(35), 0xFFFF);
    EXPECT_EQ(r.U8(38), 8);
    EXPECT_EQ(r.U16(42), 1000);
    EXPECT_EQ(r.U8(44), 63);
    // The last byte brings the table's sum to a multiple of 256. The bytes checked above add up to
    // 235 + 255 + 510 + 8 + 235 + 63 = 1306, which is 26 over 1280, and 256 - 26 = 230 = 0xE6.
    EXPECT_EQ(r.U8(45), 0xE6);
    // Written over the first table on purpose: the 8 in byte 38 must be cleared for 4 heads, and
    // the last byte worked out anew.
    BuildDriveParameterTable(r, 4, 7, 32);
    EXPECT_EQ(r.U8(38), 0);
    uint8_t sum = 0;
    // Bytes 30 to 45 are the whole table with its balancing byte; the cast keeps the sum modulo
    // 256.
    for (int i = 30; i < 46; ++i) sum = static_cast<uint8_t>(sum + r.U8(i));
    EXPECT_EQ(sum, 0);
}

TEST(LogicalDriveConfig, ConfigurationMode) {
    struct Row {
        const char* what;
        uint8_t sectors;
        uint16_t cylinders;
        uint64_t big;
        uint32_t spares;
        uint8_t mode;
    };
    // The first row meets several conditions at once and still gives 8, so 32 sectors outranks the
    // rest. The spares are a bit mask: 0x3 is two drives, 0x1 is one.
    const Row rows[] = {
        {"32 sectors, full cylinders, big, spares", 32, 65535, 1, 0x3, 8},
        {"two spares", 63, 100, 0, 0x3, 7},
        {"one spare, big", 63, 65535, 1, 0x1, 5},
        {"plain", 63, 100, 0, 0x1, 4},
    };
    for (const Row& row : rows) {
        _LOGICAL_DRIVE_CONFIG r;
        r.SetU8(44, row.sectors);
        r.SetU16(30, row.cylinders);
        r.SetU64(16, row.big);
        r.SetU32(52, row.spares);
        SetLogicalDriveConfigMode(r);
        EXPECT_EQ(r.U8(82), row.mode) << row.what;
        EXPECT_EQ(r.U8(86), 8) << row.what;
    }
    // One bit in each of two separate bytes: neither holds two by itself, so the spares have to be
    // counted across the whole map to reach mode 7.
    _LOGICAL_DRIVE_CONFIG bigMap;
    bigMap.SetU8(114, 0x01);
    bigMap.SetU8(120, 0x10);
    SetLogicalDriveConfigMode(bigMap);
    EXPECT_EQ(bigMap.U8(82), 7);
}

TEST(LogicalDriveConfig, DrivesPerLevel) {
    struct Row {
        const char* level;
        uint8_t total;
        bool valid;
        uint8_t data;
        uint8_t parity;
        uint16_t faultTolerance;
    };
    // Data and parity counts are given for refused totals too. raid51 takes half the drives less
    // one for data and leaves the rest as parity: 8 gives 3 and 5, 7 gives 2 and 5. Small totals
    // stop at 0 data drives instead of wrapping, as xdp with 1 drive shows.
    const Row rows[] = {
        {"raid1", 3, false, 1, 1, 2}, {"raid1", 4, true, 2, 2, 2},   {"raid1", 0, false, 0, 0, 2},
        {"raid51", 8, true, 3, 5, 4}, {"raid51", 7, false, 2, 5, 4}, {"raid51", 1, false, 0, 1, 4},
        {"xdp", 3, false, 1, 2, 5},   {"xdp", 4, true, 2, 2, 5},     {"xdp", 1, false, 0, 2, 5},
        {"raid5", 3, true, 2, 1, 3},  {"raid4", 2, false, 1, 1, 1},  {"raid0", 1, true, 1, 0, 0},
        {"raid0", 0, false, 0, 0, 0}, {"raid6", 6, false, 0, 0, 0},
        // Names a level's name only starts, ends or resembles are no level.
        {"raid", 4, false, 0, 0, 0},  {"raid50", 6, false, 0, 0, 0}, {"raid52", 6, false, 0, 0, 0},
        {"RAID5", 3, false, 0, 0, 0}, {"rald5", 3, false, 0, 0, 0},  {"xdp ", 4, false, 0, 0, 0},
        {"xd", 4, false, 0, 0, 0},    {"", 2, false, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // No row expects 99, so finding it afterwards means the function did not write its output.
        uint8_t data = 99;
        EXPECT_EQ(DataDrivesForRaidLevel(r.total, r.level, data), r.valid) << r.level << " " << int(r.total);
        EXPECT_EQ(DataDriveCount(r.level, r.total), r.data) << r.level << " " << int(r.total);
        EXPECT_EQ(ParityDriveCount(r.level, r.total), r.parity) << r.level << " " << int(r.total);
        EXPECT_EQ(FaultToleranceCode(r.level), r.faultTolerance) << r.level;
        // raid0 shares fault tolerance code 0 with unknown names, so the name has to tell the two
        // apart.
        if (r.faultTolerance == 0 && std::string(r.level) != "raid0") {
            EXPECT_EQ(data, 99) << r.level;  // an unknown level leaves it as it was
        }
    }
    // A name with a byte after the level's is another name, not the level.
    uint8_t data = 99;
    // The explicit length keeps the zero byte in the string; a comparison that stopped at that
    // byte would take it for raid1.
    EXPECT_FALSE(DataDrivesForRaidLevel(2, std::string("raid1\0", 6), data));
    EXPECT_EQ(data, 99);
}

TEST(LogicalDriveConfig, OfferedCapacity) {
    // Whole cylinders below the geometry limit, none above it.
    EXPECT_EQ(ComputeLogicalDriveBlocks(600000000, true, 32, 1, 1, 1), 600000000u);
    // A cylinder is 255 * 63 = 16065 blocks here, and 600000000 holds 37348 whole ones. With 32
    // sectors the limit is 65535 * 8160 = 534765600, which the same space exceeds, so the line
    // above is not rounded.
    EXPECT_EQ(ComputeLogicalDriveBlocks(600000000, true, 63, 1, 1, 1), 599995620u);
    // The stripe unit: per-drive space rounded down to it, remainder added once.
    EXPECT_EQ(ComputeLogicalDriveBlocks(2 * 1000100, true, 63, 128, 2, 1), 1000080u / 16065 * 16065);
    // Capped at 32 bits; without big-drive support also at 65535 cylinders and at the space.
    EXPECT_EQ(ComputeLogicalDriveBlocks(20000000000ull, true, 63, 128, 2, 2), 0xFFFFFFFFu);
    // 65535 cylinders of 16065 blocks; the next line is the same limit with cylinders of 8160.
    EXPECT_EQ(ComputeLogicalDriveBlocks(20000000000ull, false, 63, 128, 2, 2), 1052819775u);
    EXPECT_EQ(ComputeLogicalDriveBlocks(20000000000ull, false, 32, 128, 2, 2), 534765600u);
    // Here the space is the tighter bound: 62 whole cylinders of 16065 blocks fit into 1000000.
    EXPECT_EQ(ComputeLogicalDriveBlocks(1000000, false, 63, 128, 2, 2), 996030u);
    // Nothing to offer without drives or a unit.
    EXPECT_EQ(ComputeLogicalDriveBlocks(1000000, true, 63, 128, 0, 0), 0u);
    // A zero stripe unit or drive count must give 0 before anything is divided by it.
    EXPECT_EQ(ComputeLogicalDriveBlocks(1000000, true, 63, 0, 2, 2), 0u);
}
