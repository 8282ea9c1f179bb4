#pragma once
// The operating system's disks as the Linux side of the seam asks for them. This machine has no
// disks of the controllers; the simulated operating system, shipped in the simulated library,
// defines these from its hardware model, so the platform never needs to know the simulator.
#include <cstdint>
#include <string>

namespace Platform {
namespace SystemDisks {

struct ScsiAddress {
    uint8_t portNumber = 0;
    uint8_t pathId = 0;
    uint8_t targetId = 0;
    uint8_t lun = 0;
};

struct PassThrough {
    const uint8_t* commandBlock = nullptr;
    uint8_t commandBlockLength = 0;
    bool dataIn = true;
    uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    uint8_t scsiStatus = 0;      // out
    uint8_t* sense = nullptr;
    uint32_t senseCapacity = 0;
    uint32_t senseLength = 0;    // out
};

// Each is false when the path names no disk (the open fails) or the system refuses the request.
bool GetScsiAddress(const std::string& path, ScsiAddress& address);
bool SendPassThrough(const std::string& path, const ScsiAddress& address, PassThrough& request);
bool RescanBus(const std::string& path);

}  // namespace SystemDisks
}  // namespace Platform
