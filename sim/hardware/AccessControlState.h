#pragma once
// What a simulated controller keeps for the hosts that share it beyond its access lists: the
// connection-name table, the ports logged in to it, and how a host description sets up its
// access control (both generations).
#include "sim/hardware/JsonNode.h"
#include "sim/hardware/Model.h"

#include <string>

namespace Sim {

constexpr std::size_t kConnectionNamesSize = 2048;
constexpr std::size_t kConnectionNameCapacity = 63;
constexpr std::size_t kLoggedInDevicesSize = 2040;
constexpr std::size_t kLoggedInCapacity = (kLoggedInDevicesSize - 8) / 16;

// The table as the controller answers a read: the count (little-endian), then 32-byte entries.
Bytes ConnectionNamesRecord(const Controller& controller);
// Takes a written table; false with `why` (nothing changed) for a count above 63.
bool AcceptConnectionNames(Controller& controller, const uint8_t* record, std::string& why);
// The count (big-endian), 4 unused bytes, then one 16-byte identifier per logged-in port.
Bytes LoggedInDevicesRecord(const Controller& controller);

// Enclosures that several hosts share keep their access control whichever host is served: a
// controller whose access state was changed leaves it, under its serial number, for the
// controllers of the same serial number in hosts served later. Process-wide; the library's reset
// clears it.
void ShareAccessState(const Controller& controller);
void AdoptSharedAccessState(Host& host);
void ClearSharedAccessState();

// "accessControlEnabled", "accessList", "hostAttributes", "connectionNames" and "loggedIn" of
// a controller; "accessControlEnabled" and "accessList" of a first-generation logical drive.
void ReadControllerAccess(JsonNode& n, Controller& controller);
void ReadDriveAccess(JsonNode& n, LogicalDrive& drive);

}  // namespace Sim
