/*
 * Gives each controller command a typed view of its raw data block. The records add no data
 * members to their PayloadRecord base; accessors read and write fields in place at fixed byte
 * offsets, so a record can be handed to the transport as it is and read back after the command.
 * The command templates compare a record's size with the data length of the command tag, so a
 * wrong size stops the build. Where an index comes from the caller, the accessors check it against
 * the record's capacity.
 */
#pragma once
// The payload records of the controller command set, each a plain byte record of its exact
// size. Fields shared by several readers and writers have named accessors here; the rest
// are read by offset where they are used.
#include "access/PayloadRecord.h"

#include <cstdint>
#include <string>

// Records of equal size are still distinct types, so one cannot be passed where another is
// expected. The number must equal the kDataLength of the tag that the record is paired with.
struct _IDENTIFY_LOGICAL_DRIVE : Access::PayloadRecord<512> {};
struct _IDENTIFY_CONTROLLER : Access::PayloadRecord<512> {};
struct _LOGICAL_DRIVE_STATUS : Access::PayloadRecord<1024> {};
struct _PHYSICAL_DRIVE_STATUS : Access::PayloadRecord<512> {};
struct SENSE_EXPANSION_ABILITY : Access::PayloadRecord<512> {};
struct _SUBSYSTEM_PARAMETERS : Access::PayloadRecord<512> {};
struct _EXTERNAL_BOX_PARAMETERS : Access::PayloadRecord<512> {};
struct _SURFACE_STATUS : Access::PayloadRecord<1536> {};
struct _REDUNDANT_CONTROLLER_PARAMETERS : Access::PayloadRecord<512> {};
// An 802-byte block, the length that the PassThroughSpecInq tag fixes; rounding it up to a sector
// size would fail the size check in the command template.
struct PASS_THROUGH_SPECIAL_INQUIRY : Access::PayloadRecord<802> {};
struct LOGGED_IN_DEVICES_BUFFER : Access::PayloadRecord<2040> {};

// The 512 bytes of one block of a logical drive.
struct _READ_WRITE_BUFFER : Access::PayloadRecord<512> {};

// 512 zero bytes.
struct _DUMMY_PAYLOAD : Access::PayloadRecord<512> {};

// The controller lock state that LockMngnt returns.
struct LOCK_STATE_PAYLOAD : Access::PayloadRecord<4> {
    // The state fills the whole record: one 32-bit value in its 4 bytes.
    uint32_t State() const { return U32(0); }
};

// The two priorities are single bytes next to each other at 14 and 15. The hardware name is a
// fixed field of 32 bytes, 82 to 113, while the access name has no width of its own and is bounded
// by the end of the record.
struct _CONTROLLER_PARAMETERS : Access::PayloadRecord<512> {
    static constexpr std::size_t kRebuildPriority = 14;
    static constexpr std::size_t kExpandPriority = 15;
    static constexpr std::size_t kHardwareName = 82;
    static constexpr std::size_t kHardwareNameWidth = 32;
    static constexpr std::size_t kAccessName = 140;

    uint8_t RebuildPriority() const { return U8(kRebuildPriority); }
    void SetRebuildPriority(uint8_t v) { SetU8(kRebuildPriority, v); }
    uint8_t ExpandPriority() const { return U8(kExpandPriority); }
    void SetExpandPriority(uint8_t v) { SetU8(kExpandPriority, v); }
    std::string HardwareName() const { return Text(kHardwareName, kHardwareNameWidth); }
    // Uses the same offset and width as the getter; change them through the constants so that both
    // stay in step.
    void SetHardwareName(const std::string& name) { SetText(kHardwareName, kHardwareNameWidth, name); }
    // Zero-terminated text from byte 140, never past the record.
    std::string AccessName() const { return Text(kAccessName); }
};

// The configuration record of one logical-drive number; a data-drive count of 0 means the
// number is not configured.
struct _LOGICAL_DRIVE_CONFIG : Access::PayloadRecord<512> {
    // Offsets are absolute within the 512 bytes, except the kTable ones. Several fields follow
    // each other without a gap, so widening one overwrites the next: the 64-bit block count at 16
    // ends right before the block size at 24.
    static constexpr std::size_t kSignature = 0;
    static constexpr std::size_t kFormatWord = 4;  // constant 2
    static constexpr std::size_t kFormatByte = 6;  // constant 2
    static constexpr std::size_t kFlags = 7;       // bit 7: write protected
    static constexpr std::size_t kAttachedDrives = 8;
    static constexpr std::size_t kDataDriveCount = 10;
    static constexpr std::size_t kFaultTolerance = 12;
    static constexpr std::size_t kFaultToleranceDrives = 14;
    static constexpr std::size_t kBigBlockCount = 16;
    static constexpr std::size_t kBlockSize = 24;
    static constexpr std::size_t kParameterTable = 30;  // 16 bytes, offsets below relative to it
    // First byte after the parameter table: 30 + 16 = 46.
    static constexpr std::size_t kDataMask = 46;
    static constexpr std::size_t kStripeSize = 50;
    static constexpr std::size_t kSpareMask = 52;
    static constexpr std::size_t kTrackMarker = 62;  // 0xFD00 for 32 sectors, else 0xFE00
    static constexpr std::size_t kDataOffset = 66;
    static constexpr std::size_t kFormatTail = 72;  // constant 4
    static constexpr std::size_t kUseableBlocks = 74;
    static constexpr std::size_t kBlocksPerDrive = 78;
    static constexpr std::size_t kConfigMode = 82;
    static constexpr std::size_t kConfigModeTail = 84;  // three bytes written as 0, 0, 8
    static constexpr std::size_t kBigFlags = 87;    // bit 0: big logical drive
    // This bitmap and the spare one start 16 bytes apart, which leaves room for 128 bits before
    // the spare bitmap begins.
    static constexpr std::size_t kDataBitmap = 98;
    static constexpr std::size_t kSpareBitmap = 114;
    static constexpr std::size_t kSnapshotSource = 130;
    static constexpr std::size_t kSnapshotRole = 228;
    // Marks a block count that the 32-bit field does not hold. Compare UseableBlocks with it
    // before using the number, and take BigBlockCount when they are equal.
    static constexpr uint32_t kUseableInBigCount = 0xFFFFFFFFu;

    // The drive parameter table.
    static constexpr std::size_t kTableCylinders = 0;
    static constexpr std::size_t kTableHeads = 2;
    // Starts at an odd offset, so the two-byte marker covers bytes 5 and 6 of the table and cannot
    // be assumed to be aligned.
    static constexpr std::size_t kTableMarker = 5;  // 0xFFFF
    static constexpr std::size_t kTableControl = 8;
    static constexpr std::size_t kTableCylindersAgain = 12;
    static constexpr std::size_t kTableSectors = 14;
    // The last byte of the 16-byte table.
    static constexpr std::size_t kTableChecksum = 15;
    static constexpr std::size_t kTableSize = 16;

    uint32_t Signature() const { return U32(kSignature); }
    void SetSignature(uint32_t v) { SetU32(kSignature, v); }
    // Tests the top bit only; the other bits of the flag byte have no effect on the answer.
    bool IsWriteProtected() const { return (U8(kFlags) & 0x80) != 0; }
    uint16_t AttachedDrives() const { return U16(kAttachedDrives); }
    void SetAttachedDrives(uint16_t v) { SetU16(kAttachedDrives, v); }
    uint16_t DataDriveCount() const { return U16(kDataDriveCount); }
    void SetDataDriveCount(uint16_t v) { SetU16(kDataDriveCount, v); }
    // Goes by the data-drive count alone, so SetDataDriveCount(0) makes the record read as not
    // configured whatever its other fields hold.
    bool IsConfigured() const { return DataDriveCount() != 0; }
    uint16_t FaultTolerance() const { return U16(kFaultTolerance); }
    void SetFaultTolerance(uint16_t v) { SetU16(kFaultTolerance, v); }
    uint16_t FaultToleranceDrives() const { return U16(kFaultToleranceDrives); }
    void SetFaultToleranceDrives(uint16_t v) { SetU16(kFaultToleranceDrives, v); }
    uint64_t BigBlockCount() const { return U64(kBigBlockCount); }
    void SetBigBlockCount(uint64_t v) { SetU64(kBigBlockCount, v); }
    uint16_t BlockSize() const { return U16(kBlockSize); }
    void SetBlockSize(uint16_t v) { SetU16(kBlockSize, v); }
    // Table fields need both offsets added: the cylinders are at byte 30 + 0, the heads at 30 + 2
    // and the sectors at 30 + 14 = 44.
    uint16_t Cylinders() const { return U16(kParameterTable + kTableCylinders); }
    uint8_t Heads() const { return U8(kParameterTable + kTableHeads); }
    uint8_t Sectors() const { return U8(kParameterTable + kTableSectors); }
    uint16_t StripeSize() const { return U16(kStripeSize); }
    void SetStripeSize(uint16_t v) { SetU16(kStripeSize, v); }
    void SetTrackMarker(uint16_t v) { SetU16(kTrackMarker, v); }
    uint32_t DataOffset() const { return U32(kDataOffset); }
    void SetDataOffset(uint32_t v) { SetU32(kDataOffset, v); }
    // The 32-bit count; kUseableInBigCount when the big count holds it.
    uint32_t UseableBlocks() const { return U32(kUseableBlocks); }
    uint32_t BlocksPerDrive() const { return U32(kBlocksPerDrive); }
    uint8_t ConfigModeMajor() const { return U8(kConfigMode); }
    void SetConfigModeMajor(uint8_t v) { SetU8(kConfigMode, v); }
    // Writes bytes 84, 85 and 86, ending just before the big-drive flags at 87, so it can be
    // called before or after SetBigFlag.
    void SetConfigModeTail() {
        SetU8(kConfigModeTail, 0);
        SetU8(kConfigModeTail + 1, 0);
        SetU8(kConfigModeTail + 2, 8);
    }
    bool HasBigFlag() const { return (U8(kBigFlags) & 1) != 0; }
    // Reads the byte and adds bit 0, which keeps the other seven bits: 0x04 becomes 0x05. Calling
    // it twice changes nothing more.
    void SetBigFlag() { SetU8(kBigFlags, static_cast<uint8_t>(U8(kBigFlags) | 1)); }
    uint8_t SnapshotSource() const { return U8(kSnapshotSource); }
    uint8_t SnapshotRole() const { return U8(kSnapshotRole); }
};

// The cache configuration and status record. Sizes are unit counts, shifted by the unit shift.
struct _CACHE_CONFIG_STATUS : Access::PayloadRecord<512> {
    // Two switches turn the accelerator off: this mask for single logical drives and the byte at 8
    // for all of them. A reader has to look at both before it takes a drive's accelerator to be
    // on.
    static constexpr std::size_t kAcceleratorOffMask = 0;  // bit j set: off for logical drive j
    static constexpr std::size_t kReadUnits = 4;
    static constexpr std::size_t kWriteUnits = 6;
    static constexpr std::size_t kAcceleratorOff = 8;  // not 0: off for every logical drive
    static constexpr std::size_t kStateFlags = 32;
    static constexpr std::size_t kDisabledReason = 36;
    static constexpr std::size_t kTotalUnits = 38;
    static constexpr std::size_t kBatteryPacks = 40;
    static constexpr std::size_t kBatteryFailure = 208;
    static constexpr std::size_t kBoardPresent = 210;
    static constexpr std::size_t kUnitShift = 217;
    static constexpr std::size_t kUnbackedUnits = 218;
    static constexpr std::size_t kReadShare = 224;
    static constexpr std::size_t kWriteShare = 225;

    // The mask has 32 bits, so it can speak for logical drives 0 to 31 only; the value 0x5 means
    // off for drives 0 and 2.
    uint32_t AcceleratorOffMask() const { return U32(kAcceleratorOffMask); }
    void SetAcceleratorOffMask(uint32_t v) { SetU32(kAcceleratorOffMask, v); }
    uint8_t AcceleratorOff() const { return U8(kAcceleratorOff); }
    void SetAcceleratorOff(uint8_t v) { SetU8(kAcceleratorOff, v); }
    uint16_t ReadUnits() const { return U16(kReadUnits); }
    uint16_t WriteUnits() const { return U16(kWriteUnits); }
    uint32_t StateFlags() const { return U32(kStateFlags); }
    uint16_t DisabledReason() const { return U16(kDisabledReason); }
    uint16_t TotalUnits() const { return U16(kTotalUnits); }
    uint16_t BatteryPacks() const { return U16(kBatteryPacks); }
    bool BatteryFailed() const { return U16(kBatteryFailure) != 0; }
    bool BoardPresent() const { return U8(kBoardPresent) != 0; }
    // The remainder keeps the shift between 0 and 31, because shifting a 32-bit value by 32 or
    // more is undefined in C++. A stored 3 stays 3, while a stored 40 gives 8.
    unsigned UnitShift() const { return U8(kUnitShift) % 32u; }
    uint16_t UnbackedUnits() const { return U16(kUnbackedUnits); }
    uint8_t ReadShare() const { return U8(kReadShare); }
    uint8_t WriteShare() const { return U8(kWriteShare); }
};

// The delay is the first 16-bit word: 15 stands for 1.5 seconds, and the largest value is 65535
// tenths.
struct _SURFACE_DELAY : Access::PayloadRecord<512> {
    uint16_t Delay() const { return U16(0); }  // tenths of a second
    void SetDelay(uint16_t tenths) { SetU16(0, tenths); }
};

// A 32-bit duration at byte 0, then from byte 8 on one flag byte for each drive number.
struct _MAINTENANCE_OPERATION : Access::PayloadRecord<512> {
    static constexpr std::size_t kDriveFlags = 8;
    // 512 - 8 = 504 flags, so drive numbers run from 0 to 503 and drive 503 uses the last byte,
    // 511.
    static constexpr std::size_t kDriveCount = 512 - kDriveFlags;

    uint32_t Duration() const { return U32(0); }
    void SetDuration(uint32_t v) { SetU32(0, v); }
    // A drive number beyond the record reads as not blinking. The range test comes first, so no
    // byte past the end is asked for.
    bool Blinks(std::size_t drive) const { return drive < kDriveCount && (U8(kDriveFlags + drive) & 1) != 0; }
    void SetBlink(std::size_t drive, bool on) {
        // Replaces the whole flag byte, not just bit 0. A drive number of 504 or more is ignored
        // without notice.
        if (drive < kDriveCount) SetU8(kDriveFlags + drive, on ? 1 : 0);
    }
};

// A 16-bit count followed by 32-byte entries, each a 16-byte connection name and a 16-byte
// initiator identifier. Entry 1 starts at 2 + 32 = 34 and its identifier at 50.
struct CONNECTION_NAME_INTIATORID_ENTRIES : Access::PayloadRecord<2048> {
    static constexpr std::size_t kEntries = 2;
    static constexpr std::size_t kEntrySize = 32;
    static constexpr std::size_t kFieldWidth = 16;
    // 2046 / 32 rounds down to 63 entries; the last one ends at byte 2017 and the 30 bytes after
    // it stay unused.
    static constexpr std::size_t kCapacity = (2048 - kEntries) / kEntrySize;

    uint16_t Count() const { return U16(0); }
    // Stores the number as given, without holding it to kCapacity. SetEntry does not touch the
    // count, so a writer has to set both.
    void SetCount(uint16_t n) { SetU16(0, n); }
    // The entries the record can hold of those it claims.
    std::size_t UsableCount() const { return Count() < kCapacity ? Count() : kCapacity; }
    std::string ConnectionName(std::size_t i) const {
        return i < kCapacity ? Text(kEntries + i * kEntrySize, kFieldWidth) : std::string();
    }
    std::string InitiatorId(std::size_t i) const {
        // Reads the identifier as text. Use GetInitiatorIdBytes when the exact 16 bytes matter.
        return i < kCapacity ? Text(kEntries + i * kEntrySize + kFieldWidth, kFieldWidth) : std::string();
    }
    // An index out of range returns false and leaves the output array as it was.
    bool GetInitiatorIdBytes(std::size_t i, uint8_t (&out)[kFieldWidth]) const {
        return i < kCapacity && GetBytes(kEntries + i * kEntrySize + kFieldWidth, out, kFieldWidth);
    }
    void SetEntry(std::size_t i, const std::string& name, const uint8_t (&initiator)[kFieldWidth]) {
        // An entry past the capacity is dropped silently, so callers with more than 63 names must
        // limit their list themselves.
        if (i >= kCapacity) return;
        SetText(kEntries + i * kEntrySize, kFieldWidth, name);
        SetBytes(kEntries + i * kEntrySize + kFieldWidth, initiator, kFieldWidth);
    }
};
