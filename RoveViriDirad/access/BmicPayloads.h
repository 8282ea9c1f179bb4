#pragma once
// The payload records of the controller command set, each a plain byte record of its exact
// size. Fields shared by several readers and writers have named accessors here; the rest
// are read by offset where they are used.
#include "access/PayloadRecord.h"

#include <cstdint>
#include <string>

struct _IDENTIFY_LOGICAL_DRIVE : Access::PayloadRecord<512> {};
struct _IDENTIFY_CONTROLLER : Access::PayloadRecord<512> {};
struct _LOGICAL_DRIVE_STATUS : Access::PayloadRecord<1024> {};
struct _PHYSICAL_DRIVE_STATUS : Access::PayloadRecord<512> {};
struct _LOGICAL_DRIVE_CONFIG : Access::PayloadRecord<512> {};
struct SENSE_EXPANSION_ABILITY : Access::PayloadRecord<512> {};
struct _SUBSYSTEM_PARAMETERS : Access::PayloadRecord<512> {};
struct _EXTERNAL_BOX_PARAMETERS : Access::PayloadRecord<512> {};
struct _SURFACE_STATUS : Access::PayloadRecord<1536> {};
struct _REDUNDANT_CONTROLLER_PARAMETERS : Access::PayloadRecord<512> {};
struct PASS_THROUGH_SPECIAL_INQUIRY : Access::PayloadRecord<802> {};
struct _CACHE_CONFIG_STATUS : Access::PayloadRecord<512> {};
struct LOGGED_IN_DEVICES_BUFFER : Access::PayloadRecord<2040> {};

// The 512 bytes of one block of a logical drive.
struct _READ_WRITE_BUFFER : Access::PayloadRecord<512> {};

// 512 zero bytes.
struct _DUMMY_PAYLOAD : Access::PayloadRecord<512> {};

// The controller lock state that LockMngnt returns.
struct LOCK_STATE_PAYLOAD : Access::PayloadRecord<4> {
    uint32_t State() const { return U32(0); }
};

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
    void SetHardwareName(const std::string& name) { SetText(kHardwareName, kHardwareNameWidth, name); }
    // Zero-terminated text from byte 140, never past the record.
    std::string AccessName() const { return Text(kAccessName); }
};

struct _SURFACE_DELAY : Access::PayloadRecord<512> {
    uint16_t Delay() const { return U16(0); }  // tenths of a second
    void SetDelay(uint16_t tenths) { SetU16(0, tenths); }
};

struct _MAINTENANCE_OPERATION : Access::PayloadRecord<512> {
    static constexpr std::size_t kDriveFlags = 8;
    static constexpr std::size_t kDriveCount = 512 - kDriveFlags;

    uint32_t Duration() const { return U32(0); }
    void SetDuration(uint32_t v) { SetU32(0, v); }
    bool Blinks(std::size_t drive) const { return drive < kDriveCount && (U8(kDriveFlags + drive) & 1) != 0; }
    void SetBlink(std::size_t drive, bool on) {
        if (drive < kDriveCount) SetU8(kDriveFlags + drive, on ? 1 : 0);
    }
};

struct CONNECTION_NAME_INTIATORID_ENTRIES : Access::PayloadRecord<2048> {
    static constexpr std::size_t kEntries = 2;
    static constexpr std::size_t kEntrySize = 32;
    static constexpr std::size_t kFieldWidth = 16;
    static constexpr std::size_t kCapacity = (2048 - kEntries) / kEntrySize;

    uint16_t Count() const { return U16(0); }
    void SetCount(uint16_t n) { SetU16(0, n); }
    // The entries the record can hold of those it claims.
    std::size_t UsableCount() const { return Count() < kCapacity ? Count() : kCapacity; }
    std::string ConnectionName(std::size_t i) const {
        return i < kCapacity ? Text(kEntries + i * kEntrySize, kFieldWidth) : std::string();
    }
    std::string InitiatorId(std::size_t i) const {
        return i < kCapacity ? Text(kEntries + i * kEntrySize + kFieldWidth, kFieldWidth) : std::string();
    }
    bool GetInitiatorIdBytes(std::size_t i, uint8_t (&out)[kFieldWidth]) const {
        return i < kCapacity && GetBytes(kEntries + i * kEntrySize + kFieldWidth, out, kFieldWidth);
    }
    void SetEntry(std::size_t i, const std::string& name, const uint8_t (&initiator)[kFieldWidth]) {
        if (i >= kCapacity) return;
        SetText(kEntries + i * kEntrySize, kFieldWidth, name);
        SetBytes(kEntries + i * kEntrySize + kFieldWidth, initiator, kFieldWidth);
    }
};
