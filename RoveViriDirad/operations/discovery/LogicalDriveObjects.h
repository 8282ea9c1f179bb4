#pragma once
#include <cstdint>
#include <map>

namespace Operations {

// The controller's logical-drive objects by drive number, from one walk of the library. Array
// discovery and logical-drive discovery both use it, so a drive's handle comes out the same in
// both, and a transient failure at one index does not lose the drives behind it. Where two
// objects carry one number, the first of the walk's order wins.
std::map<uint8_t, uint32_t> LogicalDriveObjectsByNumber(uint32_t controllerHandle);

}  // namespace Operations
