/*
 * Supplies the helpers that the access-control operations share: running an exchange under the key
 * rule, reading lists, converting identifiers and repeating a bound operation. WithKeys is the
 * centre of the exchanges; both reports pass it a callback that builds a new command for each try.
 * The identifier functions convert between text and fixed, zero-filled fields, and the decoders
 * check their input before copying.
 */
#include "operations/discovery/AccessControlCommon.h"

#include "access/ScsiCommands.h"
#include "core/StringList.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <cstring>

namespace Operations {
namespace AccessControl {

// The second try follows a failure of whatever kind, not just a refused key, so an exchange must
// bear being run twice.
bool WithKeys(const Exchange& exchange, bool mayRekey) {
    const Core::AccessKey& management = Core::Settings::Get().ManagementKey();
    if (exchange(management, management)) return true;
    const Core::AccessKey empty;
    return exchange(empty, mayRekey ? management : empty);
}

bool ReportLMK2(SCSIDevice& device, std::vector<Access::AccessControlEntry>& entries, uint32_t& generation,
                bool* arrived) {
    return WithKeys([&](const Core::AccessKey& key, const Core::AccessKey&) {
        LMK2ReportACL report(entries, generation);
        report.SetKey(key);
        const bool done = report.Execute(device);
        // Set on each try, so the caller sees the flag of the last one.
        if (arrived) *arrived = report.Arrived();
        return done;
    });
}

bool ReportHostAttributes(SCSIDevice& device, std::vector<Access::HostAttributeRecord>& records, uint32_t& generation) {
    return WithKeys([&](const Core::AccessKey& key, const Core::AccessKey&) {
        ::ReportHostAttributes report(records, generation);
        report.SetKey(key);
        return report.Execute(device);
    });
}

// The qualifier matters: with 0, the same sense code means an invalid operation code, not a
// refused key.
bool IsKeyRejection(const ScsiCommand& command) {
    return command.GetScsiStatus() == 0x02 && command.GetSenseKey() == 0x05 && command.GetAsc() == 0x20 &&
           command.GetQualifier() != 0;
}

bool IsFibre(const Core::Device& controller) { return controller.getValueFor("BusType") == "fibre"; }

std::string PortNameText(const uint8_t* bytes) { return BytesToHexString(bytes, 8, ""); }

std::string IdentifierText(const uint8_t* field, bool portName) {
    const std::size_t width = portName ? 8 : 16;
    if (std::all_of(field, field + width, [](uint8_t b) { return b == 0; })) return std::string();
    if (portName) return PortNameText(field);
    // A text that fills all 16 bytes has no zero byte, so the length must not depend on finding
    // one.
    const void* nul = std::memchr(field, 0, 16);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - field) : 16;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// Digits fill the field from the left: "50AB" gives 0x50, 0xAB and six zero bytes. The limit of 16
// digits keeps the copy within 8 bytes.
bool DecodePortName(const std::string& text, std::array<uint8_t, 8>& out) {
    out.fill(0);
    if (text.empty() || text.size() > 16 || text.size() % 2 != 0) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        }))
        return false;
    const std::string bytes = HexDecode(text);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

// A zero byte inside the text is refused because IdentifierText would cut the identifier there
// when reading it back.
bool EncodeAccessId(const std::string& text, std::array<uint8_t, 16>& out) {
    out.fill(0);
    if (text.empty() || text.size() > 16 || text.find('\0') != std::string::npos) return false;
    std::memcpy(out.data(), text.data(), text.size());
    return true;
}

void SplitEntry(const std::string& entry, std::string& first, std::string& second) {
    const StringList items(entry, true);
    first = items.size() > 0 ? items[0] : std::string();
    second = items.size() > 1 ? items[1] : std::string();
}

void RerunBound(Core::Device& device, const std::string& name) {
    Core::OperationPtr bound = device.getOperation(name);
    if (!bound) return;
    Core::OperationPtr fresh = bound->Create();
    // A new instance has no device yet, so one that takes a device is bound before it is
    // performed.
    if (auto* sink = dynamic_cast<Core::CapabilitySink*>(fresh.get())) sink->BindDevice(device);
    device.perform(fresh);
}

}  // namespace AccessControl
}  // namespace Operations
