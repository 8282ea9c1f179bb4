#pragma once
// SCSI pass-through to an operating-system disk, by its device path. Every call opens the
// path, does its one request and closes it again; nothing is kept open between calls.
#include <cstdint>
#include <string>

namespace Platform {

// The disk's SCSI address as the system reports it.
struct ScsiAddress {
    uint32_t length = 0;
    uint8_t portNumber = 0;
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
};

struct PassThroughRequest {
    const uint8_t* commandBlock = nullptr;
    uint8_t commandBlockLength = 0;  // at most 16
    bool dataIn = true;
    void* data = nullptr;
    uint32_t dataLength = 0;
    uint8_t scsiStatus = 0;  // out
    uint8_t* sense = nullptr;
    uint32_t senseLength = 0;  // buffer size in, valid bytes out
};

// False when the path does not open or the system refuses the request.
bool ScsiGetAddress(const std::string& path, ScsiAddress& address);
// True when the request was carried out; its SCSI status is for the caller to judge.
bool ScsiPassThroughDirect(const std::string& path, const ScsiAddress& address, PassThroughRequest& request);
bool ScsiRescanBus(const std::string& path);

}  // namespace Platform
