#pragma once
// SCSI commands: each builds its command block and parameter data, sends them through a
// SCSIDevice and parses the answer into the caller's objects. Built on the stack, used once.
#include "access/SCSIDevice.h"
#include "core/Settings.h"

#include <cstdint>
#include <string>

class ScsiCommand {
public:
    virtual ~ScsiCommand() = default;

    // Fills the request and sends it through the device; true on success.
    virtual bool Submit(SCSIDevice& device, ScsiRequest& request) = 0;

    // Sends the command; true on success. A non-zero SCSI status and its sense are kept.
    bool Execute(SCSIDevice& device);

    // The key the command carries (report commands in the command block, manage commands as
    // the current key of their parameter data); 8 zero bytes unless set.
    void SetKey(const Core::AccessKey& key) { key_ = key; }
    bool SetKeyText(const std::string& text) { return key_.SetText(text); }

    uint8_t GetScsiStatus() const { return scsiStatus_; }
    uint8_t GetSenseKey() const { return senseKey_; }
    uint8_t GetAsc() const { return asc_; }
    uint8_t GetQualifier() const { return qualifier_; }

protected:
    ScsiCommand() = default;
    ScsiCommand(const ScsiCommand&) = delete;
    ScsiCommand& operator=(const ScsiCommand&) = delete;

    // Fills the request for a command block and a data buffer and sends it; true when the
    // transport carried it out with status 0.
    static bool Send(SCSIDevice& device, ScsiRequest& request, const uint8_t* cdb, uint8_t cdbLength,
                     uint32_t direction, void* data, uint32_t length);

    const Core::AccessKey& Key() const { return key_; }

private:
    Core::AccessKey key_;
    uint8_t scsiStatus_ = 0;
    uint8_t senseKey_ = 0;
    uint8_t asc_ = 0;
    uint8_t qualifier_ = 0;
};
