/*
 * Declares one class per SCSI operation, each overriding Submit to do its whole exchange. Commands
 * that read keep references to the caller's objects and write results straight into them, so those
 * objects must outlive the command. Commands that write copy their entries, new key and generation
 * at construction, so later changes by the caller do not reach the device. The generation a
 * second-generation report returns is what the matching manage command takes.
 */
#pragma once
// The SCSI command classes: unit-ready test, fibre-switch settings buffer, access-control
// lists of both generations, host modes and host attributes, and the volume identification.
#include "access/PayloadRecord.h"
#include "access/ScsiCommand.h"
#include "access/ScsiRecords.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Access {
// A fibre switch's settings buffer; the 16-bit fields at 2 and 16 are held little-endian.
using SwitchSettings = PayloadRecord<kSwitchSettingsLength>;
}  // namespace Access

// Carries no data; success alone is the answer. WriteSwitchConfiguration runs it repeatedly to
// learn when the switch is ready again.
class TestUnitReady : public ScsiCommand {
public:
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;
};

class ReadSwitchConfiguration : public ScsiCommand {
public:
    explicit ReadSwitchConfiguration(Access::SwitchSettings& buffer) : buffer_(buffer) {}
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    // Filled directly by the transfer, so its contents should not be relied on when Submit fails.
    Access::SwitchSettings& buffer_;
};

// Submit blocks after the write until the switch answers as ready or the polls run out.
class WriteSwitchConfiguration : public ScsiCommand {
public:
    using Wait = void (*)(unsigned milliseconds);
    // Milliseconds handed to the wait function after each failed readiness test.
    static constexpr unsigned kPollInterval = 2000;
    static constexpr unsigned kPollLimit = 120;

    // A null wait selects the platform clock's sleep; passing a function lets the caller replace
    // the delay.
    explicit WriteSwitchConfiguration(const Access::SwitchSettings& record, Wait wait = nullptr)
        : record_(record), wait_(wait) {}
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    // A copy held in host order; Submit converts the two 16-bit fields only in the bytes it sends.
    Access::SwitchSettings record_;
    Wait wait_;
};

class LMK1ReportACL : public ScsiCommand {
public:
    LMK1ReportACL(uint8_t lun, bool& enabled, std::vector<Access::AccessEntry>& entries)
        : lun_(lun), enabled_(enabled), entries_(entries) {}
    uint8_t GetLun() const { return lun_; }
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    // Handed back through GetLun; Submit does not put it in the command block.
    uint8_t lun_;
    // Written only after a successful transfer, unlike entries_, which is emptied before it.
    bool& enabled_;
    std::vector<Access::AccessEntry>& entries_;
};

class LMK1ManageACL : public ScsiCommand {
public:
    // The new key goes in the parameter data beside the current one from SetKey, so both are
    // needed to build the request.
    LMK1ManageACL(uint8_t lun, bool enable, const std::vector<Access::AccessEntry>& entries,
                  const Core::AccessKey& newKey)
        : lun_(lun), enable_(enable), entries_(entries), newKey_(newKey) {}
    uint8_t GetLun() const { return lun_; }
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    uint8_t lun_;
    // Selects the mode byte in the parameter data: 0x81 when true, 0x82 when false.
    bool enable_;
    std::vector<Access::AccessEntry> entries_;
    Core::AccessKey newKey_;
};

// After a successful Submit, Arrived() separates a device that returned an empty list from one
// that returned no list data.
class LMK2ReportACL : public ScsiCommand {
public:
    LMK2ReportACL(std::vector<Access::AccessControlEntry>& entries, uint32_t& generation)
        : entries_(entries), generation_(generation) {}
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;
    // Whether the answer held a list: its data length counts at least the generation after it.
    bool Arrived() const { return dataLength_ >= 4; }

private:
    std::vector<Access::AccessControlEntry>& entries_;
    uint32_t& generation_;
    // Stays 0 until a transfer succeeds, so Arrived() is false before Submit and after a first
    // failure.
    uint32_t dataLength_ = 0;
};

// Takes nothing but the key from SetKey, which it sends as parameter data rather than in the
// command block.
class LMK2DisableACL : public ScsiCommand {
public:
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;
};

class LMK2ManageACL : public ScsiCommand {
public:
    LMK2ManageACL(const std::vector<Access::AccessControlEntry>& entries, const Core::AccessKey& newKey,
                  uint32_t generation)
        : entries_(entries), newKey_(newKey), generation_(generation) {}
    // False without sending anything when an entry grants a LUN above 31.
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    std::vector<Access::AccessControlEntry> entries_;
    Core::AccessKey newKey_;
    // Sent unchanged in the parameter header; a caller normally passes the value LMK2ReportACL
    // gave it.
    uint32_t generation_;
};

class ReportHostModes : public ScsiCommand {
public:
    // Both targets are references: modes is emptied before sending, while word changes only when
    // an answer is parsed.
    ReportHostModes(Access::HostModeTable& modes, uint32_t& word) : modes_(modes), word_(word) {}
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    Access::HostModeTable& modes_;
    uint32_t& word_;
};

class ReportHostAttributes : public ScsiCommand {
public:
    ReportHostAttributes(std::vector<Access::HostAttributeRecord>& records, uint32_t& generation)
        : records_(records), generation_(generation) {}
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    std::vector<Access::HostAttributeRecord>& records_;
    uint32_t& generation_;
};

// Sends at most kMaxHostAttributes records, and of each one the mode, the top flag bit, the id and
// the name.
class MaintainHostAttributes : public ScsiCommand {
public:
    MaintainHostAttributes(const std::vector<Access::HostAttributeRecord>& records, const Core::AccessKey& newKey,
                           uint32_t generation)
        : records_(records), newKey_(newKey), generation_(generation) {}
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    std::vector<Access::HostAttributeRecord> records_;
    Core::AccessKey newKey_;
    uint32_t generation_;
};

class VolumeIdentification : public ScsiCommand {
public:
    // 16-byte identity, then the 4-byte identity.
    explicit VolumeIdentification(std::array<uint8_t, 20>& identity) : identity_(identity) {}
    bool Submit(SCSIDevice& device, ScsiRequest& request) override;

private:
    // Zeroed before sending, so a failed command leaves no identity from an earlier volume.
    std::array<uint8_t, 20>& identity_;
};
