#include "operations/discovery/LogicalDriveObjects.h"

#include "access/ObjectSnapshot.h"

namespace Operations {

std::map<uint8_t, uint32_t> LogicalDriveObjectsByNumber(uint32_t controllerHandle) {
    const Access::ObjectSnapshot snapshot = Access::EnumerateLogicalDriveObjects(controllerHandle);
    std::map<uint8_t, uint32_t> byNumber;
    for (uint32_t handle : snapshot.handles) {
        auto number = snapshot.logicalDrives.find(handle);
        if (number != snapshot.logicalDrives.end()) byNumber.emplace(number->second, handle);
    }
    return byNumber;
}

}  // namespace Operations
