#pragma once
// The simulated operating system's disks: every logical drive of the simulated controllers
// appears as a disk "\\.\PhysicalDriveN", numbered in host order, answering SCSI
// pass-through from the same model the library serves.
#include <cstdint>
#include <string>
#include <vector>

namespace Sim {
namespace Os {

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

std::string DiskPath(unsigned number);
std::vector<std::string> DiskPaths();

// Each is false when the path names no disk (the open fails) or an injected fault says so.
bool GetScsiAddress(const std::string& path, ScsiAddress& address);
bool SendPassThrough(const std::string& path, const ScsiAddress& address, PassThrough& request);
bool RescanBus(const std::string& path);

}  // namespace Os
}  // namespace Sim
