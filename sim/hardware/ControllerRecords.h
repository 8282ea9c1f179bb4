#pragma once
// The records a simulated controller builds from its state when a sense command asks, and
// the cache configuration it takes from a set command.
#include "sim/hardware/Model.h"

#include <string>

namespace Sim {

Bytes IdentifyControllerRecord(const Controller& controller);
Bytes SubsystemRecord(const Controller& controller);
Bytes CacheRecord(const Controller& controller);
Bytes SurfaceStatusRecord(const Controller& controller);
Bytes ExpansionAbilityRecord(const Controller& controller);
Bytes ExternalBoxRecord(const Controller& controller);
Bytes RedundantControllerRecord(const Controller& controller);
Bytes PhysicalDriveRecord(const PhysicalDrive& drive);
Bytes PassThroughInquiryRecord(const NonDiskDevice& device);
// Logical-drive records of a number the controller may not have configured (null drive).
Bytes LogicalDriveStatusRecord(const Controller& controller, const LogicalDrive* drive);
Bytes IdentifyLogicalDriveRecord(const Controller& controller, const LogicalDrive* drive);
// The status code a logical drive reports: its explicit one, or derived from its data drives.
uint8_t LogicalDriveStatusCode(const Controller& controller, const LogicalDrive& drive);

// Takes the host-settable fields of a written cache configuration (accelerator map and
// switch, read and write units); false with `why` when they do not fit the cache.
bool AcceptCacheWrite(Controller& controller, const uint8_t* record, std::string& why);
// Read and write shares in percent, as the controller reports them.
void CacheShares(const CacheState& cache, uint8_t& readPercent, uint8_t& writePercent);

}  // namespace Sim
