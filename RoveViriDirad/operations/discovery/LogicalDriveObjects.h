#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace Operations {

// (drive number, handle) in drive-number order, one object a number.
using LogicalDriveObjectList = std::vector<std::pair<uint8_t, uint32_t>>;

// The controller's logical-drive objects by drive number, from one walk of the library. Array
// discovery and logical-drive discovery both use it, so a drive's handle comes out the same in
// both, and a transient failure at one index does not lose the drives behind it. Where two
// objects carry one number, the larger handle wins.
LogicalDriveObjectList LogicalDriveObjectsByNumber(uint32_t controllerHandle);
// The handle listed for the number; 0 when none is.
uint32_t HandleOf(const LogicalDriveObjectList& objects, uint8_t number);

}  // namespace Operations
