#pragma once
#include <cstdint>

// One SCSI request as a command fills it and a transport consumes it.
struct ScsiRequest {
    uint32_t direction = 0;  // 0 data in (from the device), 1 data out
    const uint8_t* commandBlock = nullptr;
    uint8_t commandBlockLength = 0;  // 6, 10 or 16
    void* data = nullptr;
    uint32_t dataLength = 0;
    uint8_t scsiStatus = 0;  // out
    uint8_t* sense = nullptr;
    uint32_t senseLength = 0;  // buffer size in, valid bytes out
};

// A transport for SCSI command blocks.
class SCSIDevice {
public:
    virtual ~SCSIDevice() = default;
    virtual bool Send(ScsiRequest& request) = 0;
    // Asks for the bus behind the device to be scanned again; true when accepted.
    virtual bool Rescan() = 0;
};
