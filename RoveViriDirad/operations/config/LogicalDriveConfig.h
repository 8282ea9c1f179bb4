#pragma once
// The routines every writer of a logical-drive configuration record shares: the signature,
// the drive parameter table, the configuration mode, the drive counts per RAID level and the
// capacity offered for a new logical drive.
#include "access/BmicPayloads.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace Operations {

// Geometry limits of a logical drive that is not big, in blocks.
constexpr uint64_t kMaxBlocks32Sectors = 534765600;   // 65535 cylinders x 255 heads x 32
constexpr uint64_t kMaxBlocks63Sectors = 1052819775;  // 65535 cylinders x 255 heads x 63
constexpr uint16_t kMaxCylinders = 65535;

// The signature of a new record, from the given broken-down local time or from now.
uint32_t MakeConfigurationSignature(const std::tm& local);
uint32_t MakeConfigurationSignature();

// Fills the 16-byte table at record offset 30 in place and sets its checksum last.
void BuildDriveParameterTable(_LOGICAL_DRIVE_CONFIG& record, uint8_t heads, uint16_t cylinders, uint8_t sectors);
// Bytes 82, 84, 85 and 86 from the record's final maps, table and big count.
void SetLogicalDriveConfigMode(_LOGICAL_DRIVE_CONFIG& record);

// The data-drive count of a level for `totalDrives` drives, and whether the level is possible
// with that many (raid1 needs at least two). `dataDrives` is unchanged for an unknown level.
bool DataDrivesForRaidLevel(uint8_t totalDrives, std::string_view level, uint8_t& dataDrives);
uint8_t DataDriveCount(std::string_view level, uint8_t totalDrives);
uint8_t ParityDriveCount(std::string_view level, uint8_t totalDrives);
// The fault-tolerance code of a level; 0 for raid0 and anything unknown.
uint16_t FaultToleranceCode(std::string_view level);

// The capacity in blocks offered for a new logical drive; 0 (nothing to offer) without drives
// or rounding unit. Without big-drive support it is bounded by 65535 cylinders and by the
// free space.
uint64_t ComputeLogicalDriveBlocks(uint64_t space, bool bigSupported, uint8_t sectors, uint16_t unit,
                                   uint8_t totalDrives, uint8_t dataDrives);

}  // namespace Operations
