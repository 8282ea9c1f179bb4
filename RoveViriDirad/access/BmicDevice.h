#pragma once
#include <cstdint>

// One controller (BMIC) request as a command fills it and a transport consumes it.
struct BmicRequest {
    uint32_t direction = 0;  // 0 data from the controller, 1 data to it
    uint8_t opcode = 0;
    uint32_t parameter = 0;
    uint8_t unit = 0;  // logical-drive number, 0 for controller commands
    void* data = nullptr;
    uint32_t dataLength = 0;
    uint16_t completionCode = 0;  // out
    uint8_t scsiStatus = 0;       // out
    uint8_t* sense = nullptr;
    uint32_t senseLength = 0;  // buffer size in, valid bytes out
    uint32_t location = 0;     // logical-drive commands only
};

// A transport for controller requests.
class BmicDevice {
public:
    virtual ~BmicDevice() = default;
    // Carries the request out and fills its output fields; true when the request got there.
    virtual bool Send(BmicRequest& request) = 0;
    virtual bool IsBmicCapable() const { return true; }
};
