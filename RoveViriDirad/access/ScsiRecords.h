#pragma once
// What the SCSI commands read from and write to devices, and the pure functions that build
// their parameter data and parse their answers. Parsers never read past the bytes they are
// given: a short or lying answer yields fewer entries.
#include "core/Settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Access {

// First-generation access entry: two 8-byte identifiers and an entry flag.
struct AccessEntry {
    std::array<uint8_t, 8> first{};
    std::array<uint8_t, 8> second{};
    bool flag = false;
    bool operator==(const AccessEntry& o) const { return first == o.first && second == o.second && flag == o.flag; }
};

// Second-generation access control entry.
struct AccessControlEntry {
    bool grantedAll = false;
    uint8_t kind = 1;                // 1: 8-byte port name (first 8 bytes of id), else 16-byte identifier
    std::array<uint8_t, 16> id{};
    std::vector<uint8_t> luns;       // 0 to 31
    bool operator==(const AccessControlEntry& o) const {
        return grantedAll == o.grantedAll && kind == o.kind && id == o.id && luns == o.luns;
    }
};

struct HostAttributeRecord {
    uint8_t mode = 0;
    uint8_t flags = 0;
    std::array<uint8_t, 8> id{};
    std::array<uint8_t, 16> name{};
    uint32_t word = 0;
    bool operator==(const HostAttributeRecord& o) const {
        return mode == o.mode && flags == o.flags && id == o.id && name == o.name && word == o.word;
    }
};

using HostModeTable = std::map<uint8_t, std::string>;

constexpr std::size_t kLMK1ReportLength = 2568;
constexpr std::size_t kLMK1MaxEntries = 64;
constexpr std::size_t kLMK2ReportLength = 61160;
constexpr std::size_t kLMK2MaxPages = 91;
constexpr std::size_t kLMK2PageCapacity = 672;
constexpr std::size_t kHostModesLength = 2588;
constexpr std::size_t kMaxHostModes = 129;
constexpr std::size_t kHostAttributesLength = 5088;
constexpr std::size_t kMaxHostAttributes = 127;
constexpr std::size_t kVolumeIdentificationLength = 157;
constexpr std::size_t kSwitchSettingsLength = 352;
constexpr uint8_t kMaxLun = 31;

void ParseLMK1ReportACL(const uint8_t* answer, std::size_t size, bool& enabled, std::vector<AccessEntry>& entries);
void ParseLMK2ReportACL(const uint8_t* answer, std::size_t size, std::vector<AccessControlEntry>& entries,
                        uint32_t& generation);
void ParseHostModes(const uint8_t* answer, std::size_t size, HostModeTable& modes, uint32_t& word);
void ParseHostAttributes(const uint8_t* answer, std::size_t size, std::vector<HostAttributeRecord>& records,
                         uint32_t& generation);
// The 16-byte NAA 6 identity, then the 4-byte vendor-specific one; true when the 16-byte
// identity is not all zero.
bool ParseVolumeIdentification(const uint8_t* answer, std::size_t size, std::array<uint8_t, 20>& identity);

std::vector<uint8_t> BuildLMK1ManageACL(const Core::AccessKey& current, const Core::AccessKey& next, bool enable,
                                        const std::vector<AccessEntry>& entries);
// False (nothing built) when an entry grants a LUN above 31; a LUN listed twice is written
// once. `listLength` is the length of the header and the pages written; the buffer holds
// room for every entry granting all 32 LUNs.
bool BuildLMK2ManageACL(const Core::AccessKey& current, const Core::AccessKey& next, uint32_t generation,
                        const std::vector<AccessControlEntry>& entries, std::vector<uint8_t>& data,
                        uint32_t& listLength);
std::vector<uint8_t> BuildMaintainHostAttributes(const Core::AccessKey& current, const Core::AccessKey& next,
                                                 uint32_t generation,
                                                 const std::vector<HostAttributeRecord>& records);

}  // namespace Access
