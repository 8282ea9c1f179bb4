// On Linux the disks are those the system-disk interface serves (the simulated hardware here).
#include "platform/ScsiPassThrough.h"

#include "platform/linux/SystemDisks.h"

namespace Platform {

bool ScsiGetAddress(const std::string& path, ScsiAddress& address) {
    SystemDisks::ScsiAddress a;
    if (!SystemDisks::GetScsiAddress(path, a)) return false;
    address.length = sizeof(ScsiAddress);
    address.portNumber = a.portNumber;
    address.pathId = a.pathId;
    address.targetId = a.targetId;
    address.lun = a.lun;
    return true;
}

bool ScsiPassThroughDirect(const std::string& path, const ScsiAddress& address, PassThroughRequest& request) {
    SystemDisks::ScsiAddress a;
    a.portNumber = address.portNumber;
    a.pathId = address.pathId;
    a.targetId = address.targetId;
    a.lun = address.lun;
    SystemDisks::PassThrough p;
    p.commandBlock = request.commandBlock;
    p.commandBlockLength = request.commandBlockLength;
    p.dataIn = request.dataIn;
    p.data = static_cast<uint8_t*>(request.data);
    p.dataLength = request.dataLength;
    p.sense = request.sense;
    p.senseCapacity = request.senseLength;
    if (!SystemDisks::SendPassThrough(path, a, p)) return false;
    request.scsiStatus = p.scsiStatus;
    request.senseLength = p.senseLength;
    return true;
}

bool ScsiRescanBus(const std::string& path) { return SystemDisks::RescanBus(path); }

}  // namespace Platform
