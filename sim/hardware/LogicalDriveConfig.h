#pragma once
// The logical-drive configuration record as the simulated controller keeps it: the fields it
// reads, the checks it makes before it takes a written record, and the fields it derives.
#include "sim/hardware/Model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {
namespace ConfigField {
constexpr std::size_t kSignature = 0;
constexpr std::size_t kPhysicalDriveCount = 8;
constexpr std::size_t kDriveCount = 10;
constexpr std::size_t kFaultTolerance = 12;
constexpr std::size_t kDrivesForFaultTolerance = 14;
constexpr std::size_t kBigBlockCount = 16;
constexpr std::size_t kBlockSize = 24;
constexpr std::size_t kTable = 30;
constexpr std::size_t kDataMap = 46;
constexpr std::size_t kStripeSize = 50;
constexpr std::size_t kSpareMap = 52;
constexpr std::size_t kSectorsMark = 62;
constexpr std::size_t kDataOffset = 66;
constexpr std::size_t kUsableBlocks = 74;
constexpr std::size_t kBlocksPerDrive = 78;
constexpr std::size_t kModeMajor = 82;
constexpr std::size_t kBigFlag = 87;
constexpr std::size_t kBigDataMap = 98;
constexpr std::size_t kBigSpareMap = 114;
}  // namespace ConfigField

// Fault-tolerance codes of the record.
enum class Raid : uint16_t { Raid0 = 0, Raid4 = 1, Raid1 = 2, Raid5 = 3, Raid51 = 4, Xdp = 5 };

// Drive numbers of a 32-bit mask (bit j = drive j) and of a 16-byte map (bit j = drive 128 + j).
std::vector<uint8_t> DrivesOfMask(uint32_t mask);
std::vector<uint8_t> DrivesOfMap(const uint8_t* map16);
// Writes a drive set as a mask or, when `big`, as a 16-byte map.
void PutDriveSet(Bytes& record, std::size_t maskAt, std::size_t mapAt, const std::vector<uint8_t>& drives, bool big);

// The data drives and spare drives a record names (the mask when it is not 0, else the map).
std::vector<uint8_t> DataDrivesOf(const Bytes& config);
std::vector<uint8_t> SpareDrivesOf(const Bytes& config);
bool IsConfigured(const Bytes& config);
// Drives that carry data (not redundancy) for a level and a drive count; false when the level
// cannot be built on that many drives.
bool DataDrivesForLevel(uint16_t faultTolerance, std::size_t drives, std::size_t& dataDrives);
// Failed drives a level survives.
std::size_t ToleratedFailures(uint16_t faultTolerance);
uint64_t UsableBlocksOf(const Bytes& config);
uint32_t BlocksPerDriveOf(const Bytes& config);
uint32_t DataOffsetOf(const Bytes& config);

// Checks a record written for logical drive `number` as the controller does before it takes
// it: configuration signature, drive-parameter table checksum and geometry, a data-drive map
// of attached drives that the level can use, spares that are no data drive of any logical drive, and an extent
// that fits the drives and overlaps no other logical drive on them. `newArray` also refuses
// data drives that another array holds. On success the fields the controller derives (usable
// blocks, blocks per drive) are filled in. A cleared record (no data drives) is always taken.
bool AcceptConfiguration(const Controller& controller, uint8_t number, Bytes& record, bool newArray,
                         std::string& why);

// Checks a changed record of a configured drive against the record it replaces: a live
// logical drive never shrinks and never gives up a data drive.
bool AcceptChange(const Bytes& current, const Bytes& changed, std::string& why);
// Whether a change moves or reshapes the drive's data (drives, level, stripe, size or place).
bool IsReshaped(const Bytes& current, const Bytes& changed);

// A reshaped drive is "expanding" from its first block, or "queuedforexpansion" while another
// drive of the controller is. Tests move the work on: `blocks` more blocks done on the drive
// that is expanding (a finished one hands over to the next queued), or all of it at once.
void BeginTransformation(Controller& controller, LogicalDrive& drive);
void ProgressTransformation(Controller& controller, uint64_t blocks);
void CompleteTransformations(Controller& controller);

// A record as a configuration tool would write it, for hosts built from descriptions.
struct LogicalDriveLayout {
    std::vector<uint8_t> drives;
    std::vector<uint8_t> spares;
    uint16_t faultTolerance = 0;
    uint16_t stripeSize = 64;
    uint8_t sectors = 32;
    uint64_t blocks = 0;  // usable blocks
    bool big = false;     // the count goes in the 64-bit field, the table holds 65535 cylinders
    uint32_t dataOffset = 0;
    uint32_t signature = 0xA0000001;
    uint16_t physicalDriveCount = 0;
};
Bytes BuildConfiguration(const LogicalDriveLayout& layout);

}  // namespace Sim
