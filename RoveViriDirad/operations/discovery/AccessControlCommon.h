#pragma once
// What the access-control reads and changes share: the key rule of their exchanges, the
// text form of initiator identifiers and their checked decoding.
#include "access/ScsiCommand.h"
#include "access/ScsiRecords.h"
#include "core/Device.h"
#include "core/Settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Operations {
namespace AccessControl {

// One exchange with the key it presents as the current key and the key it leaves the
// controller with; true when it was carried out.
using Exchange = std::function<bool(const Core::AccessKey& current, const Core::AccessKey& next)>;

// Tries the management key, then once more the empty key; the result is the last try's. The
// retry leaves the controller on the empty key unless `mayRekey` (enabling access control) asks
// for the management key: a change of a list or a host mode never re-keys a controller.
bool WithKeys(const Exchange& exchange, bool mayRekey = false);

// The reports the changes start from, each under the key rule above.
// `arrived`, when given, says whether the answer held a list at all.
bool ReportLMK2(SCSIDevice& device, std::vector<Access::AccessControlEntry>& entries, uint32_t& generation,
                bool* arrived = nullptr);
bool ReportHostAttributes(SCSIDevice& device, std::vector<Access::HostAttributeRecord>& records, uint32_t& generation);

// CHECK CONDITION, ILLEGAL REQUEST, access denied: the controller refused the key.
bool IsKeyRejection(const ScsiCommand& command);

// True when the controller's "BusType" is "fibre": identifiers are port names there.
bool IsFibre(const Core::Device& controller);

// A port name's text: 16 upper-case hexadecimal digits.
std::string PortNameText(const uint8_t* bytes);
// An identifier field's text: the port name of its first 8 bytes, or the text up to the first
// zero byte of its 16; empty for a field of zero bytes.
std::string IdentifierText(const uint8_t* field, bool portName);

// Checked decodings of an identifier text: 1 to 16 hexadecimal digits, an even count, into a
// zero-filled port name; an access identifier of 1 to 16 characters into a zero-filled field.
bool DecodePortName(const std::string& text, std::array<uint8_t, 8>& out);
bool EncodeAccessId(const std::string& text, std::array<uint8_t, 16>& out);

// The first "*-*" item of an entry and the second (empty when missing).
void SplitEntry(const std::string& entry, std::string& first, std::string& second);

// Performs the device's bound operation of that name on a private instance (the bound one may
// be in a Java caller's hands, and its lock comes before the device's); nothing when none is
// bound.
void RerunBound(Core::Device& device, const std::string& name);

}  // namespace AccessControl
}  // namespace Operations
