#include "operations/discovery/LogicalDriveObjects.h"

#include "access/ObjectSnapshot.h"

#include <algorithm>

namespace Operations {

LogicalDriveObjectList LogicalDriveObjectsByNumber(uint32_t controllerHandle) {
    LogicalDriveObjectList byNumber;
    for (const Access::LogicalDriveObject& object : Access::ListLogicalDriveObjects(controllerHandle))
        if (byNumber.empty() || byNumber.back().first != object.number) byNumber.emplace_back(object.number, object.handle);
    return byNumber;
}

uint32_t HandleOf(const LogicalDriveObjectList& objects, uint8_t number) {
    const auto it = std::lower_bound(objects.begin(), objects.end(), number,
                                     [](const std::pair<uint8_t, uint32_t>& o, uint8_t n) { return o.first < n; });
    return it != objects.end() && it->first == number ? it->second : 0u;
}

}  // namespace Operations
