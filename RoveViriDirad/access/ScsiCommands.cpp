/*
 * Turns each command object into one device request: Submit lays out a command block, prepares the
 * data buffer and hands both to Send with a direction. Report commands empty the caller's
 * container first, read into a zeroed buffer of fixed length, and let the record parsers fill the
 * caller's objects only after a successful transfer. Manage commands have their keys and entries
 * laid out as parameter data and send that. The key must be set beforehand, because Submit reads
 * it while building.
 */
#include "access/ScsiCommands.h"

#include "access/ByteOrder.h"
#include "platform/Clock.h"

#include <cstring>

using namespace Access;

namespace {

constexpr uint32_t kIn = 0;
constexpr uint32_t kOut = 1;

using Cdb16 = std::array<uint8_t, 16>;

// ACCESS CONTROL IN/OUT command block: operation code, service action, the key or zeros in
// bytes 2 to 9, the length in bytes 10 to 13.
Cdb16 AccessControlCdb(uint8_t opcode, uint8_t action, const Core::AccessKey* key, uint32_t length) {
    // Starts all zero, so a null key leaves bytes 2 to 9 zero. A length of 61160 (0xEEE8) gives 00
    // 00 EE E8 in bytes 10 to 13.
    Cdb16 cdb{};
    cdb[0] = opcode;
    cdb[1] = action;
    if (key) std::memcpy(cdb.data() + 2, key->Bytes().data(), Core::AccessKey::kSize);
    PutBE32(cdb.data() + 10, length);
    return cdb;
}

// Through the platform's clock, so that a test's clock hooks see the waits instead of sleeping.
void SleepMilliseconds(unsigned ms) { Platform::SleepMilliseconds(ms); }

// The two 16-bit fields the switch holds big-endian.
constexpr std::size_t kSwitchWordA = 2;
constexpr std::size_t kSwitchWordB = 16;

}  // namespace

bool TestUnitReady::Submit(SCSIDevice& device, ScsiRequest& request) {
    static const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    return Send(device, request, cdb, sizeof cdb, kIn, nullptr, 0);
}

bool ReadSwitchConfiguration::Submit(SCSIDevice& device, ScsiRequest& request) {
    // Bytes 6 to 8 hold the transfer length, 0x000160 = 352, which must stay equal to
    // kSwitchSettingsLength.
    static const uint8_t cdb[10] = {0x3C, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x60, 0x00};
    if (!Send(device, request, cdb, sizeof cdb, kIn, buffer_.Data(), kSwitchSettingsLength)) return false;
    // Swaps both words in place, so wire bytes 12 34 are held as 34 12. A failed read returns
    // before this and swaps nothing.
    for (std::size_t at : {kSwitchWordA, kSwitchWordB}) buffer_.SetU16(at, GetBE16(buffer_.Data() + at));
    return true;
}

bool WriteSwitchConfiguration::Submit(SCSIDevice& device, ScsiRequest& request) {
    static const uint8_t cdb[10] = {0x3B, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x60, 0x00};
    // The byte order is changed in a copy, so record_ stays little-endian and a second Submit
    // would send the same bytes.
    SwitchSettings wire = record_;
    for (std::size_t at : {kSwitchWordA, kSwitchWordB}) PutBE16(wire.Data() + at, record_.U16(at));
    if (!Send(device, request, cdb, sizeof cdb, kOut, wire.Data(), kSwitchSettingsLength)) return false;

    // The switch takes a while to apply new settings; wait until it is ready again, bounded.
    const Wait wait = wait_ ? wait_ : SleepMilliseconds;
    // At most 120 tests with 2000 ms after each failed one, so about 240 seconds of waiting. The
    // result reports the write alone: running out of tests still returns true.
    for (unsigned waits = 0; waits < kPollLimit; ++waits) {
        TestUnitReady ready;
        if (ready.Execute(device)) break;
        wait(kPollInterval);
    }
    return true;
}

bool LMK1ReportACL::Submit(SCSIDevice& device, ScsiRequest& request) {
    // Emptied before sending, so a failed command leaves no entries from an earlier report;
    // enabled_ keeps its value in that case.
    entries_.clear();
    const Cdb16 cdb = AccessControlCdb(0x86, 0x00, &Key(), kLMK1ReportLength);
    std::vector<uint8_t> answer(kLMK1ReportLength, 0);
    if (!Send(device, request, cdb.data(), 16, kIn, answer.data(), kLMK1ReportLength)) return false;
    ParseLMK1ReportACL(answer.data(), answer.size(), enabled_, entries_);
    return true;
}

bool LMK1ManageACL::Submit(SCSIDevice& device, ScsiRequest& request) {
    // The current key travels inside the parameter data, which is why the command block below is
    // given no key.
    std::vector<uint8_t> data = BuildLMK1ManageACL(Key(), newKey_, enable_, entries_);
    const uint32_t length = static_cast<uint32_t>(data.size());
    const Cdb16 cdb = AccessControlCdb(0x87, 0x01, nullptr, length);
    return Send(device, request, cdb.data(), 16, kOut, data.data(), length);
}

bool LMK2ReportACL::Submit(SCSIDevice& device, ScsiRequest& request) {
    entries_.clear();
    const Cdb16 cdb = AccessControlCdb(0x86, 0x00, &Key(), kLMK2ReportLength);
    std::vector<uint8_t> answer(kLMK2ReportLength, 0);
    if (!Send(device, request, cdb.data(), 16, kIn, answer.data(), kLMK2ReportLength)) return false;
    // Kept for Arrived(), which tells an empty list from no list. The buffer starts zeroed, so an
    // answer that brings no bytes counts as length 0.
    dataLength_ = GetBE32(answer.data());
    ParseLMK2ReportACL(answer.data(), answer.size(), entries_, generation_);
    return true;
}

bool LMK2DisableACL::Submit(SCSIDevice& device, ScsiRequest& request) {
    // Twelve bytes: four zeros, then the key in bytes 4 to 11. No new key or entries follow.
    uint8_t data[12] = {};
    std::memcpy(data + 4, Key().Bytes().data(), Core::AccessKey::kSize);
    const Cdb16 cdb = AccessControlCdb(0x87, 0x01, nullptr, sizeof data);
    return Send(device, request, cdb.data(), 16, kOut, data, sizeof data);
}

bool LMK2ManageACL::Submit(SCSIDevice& device, ScsiRequest& request) {
    std::vector<uint8_t> data;
    uint32_t listLength = 0;
    // A LUN out of range stops here, before anything reaches the device.
    if (!BuildLMK2ManageACL(Key(), newKey_, generation_, entries_, data, listLength)) return false;
    // The block's length counts the 28-byte header and the pages, as the controllers have
    // always been sent it; the transport is handed the whole buffer.
    const Cdb16 cdb = AccessControlCdb(0x87, 0x00, nullptr, listLength);
    // The two lengths differ on purpose. One entry with one LUN gives listLength 28 + 32 + 20 =
    // 80, while the buffer is 28 + 672 = 700 bytes.
    return Send(device, request, cdb.data(), 16, kOut, data.data(), static_cast<uint32_t>(data.size()));
}

bool ReportHostModes::Submit(SCSIDevice& device, ScsiRequest& request) {
    modes_.clear();
    const Cdb16 cdb = AccessControlCdb(0x86, 0x18, &Key(), kHostModesLength);
    // Room for the 8-byte header and the full table: 8 + 20 * 129 = 2588.
    std::vector<uint8_t> answer(kHostModesLength, 0);
    if (!Send(device, request, cdb.data(), 16, kIn, answer.data(), kHostModesLength)) return false;
    ParseHostModes(answer.data(), answer.size(), modes_, word_);
    return true;
}

bool ReportHostAttributes::Submit(SCSIDevice& device, ScsiRequest& request) {
    records_.clear();
    const Cdb16 cdb = AccessControlCdb(0x86, 0x19, &Key(), kHostAttributesLength);
    // The same sizing with 40-byte records: 8 + 40 * 127 = 5088.
    std::vector<uint8_t> answer(kHostAttributesLength, 0);
    if (!Send(device, request, cdb.data(), 16, kIn, answer.data(), kHostAttributesLength)) return false;
    ParseHostAttributes(answer.data(), answer.size(), records_, generation_);
    return true;
}

bool MaintainHostAttributes::Submit(SCSIDevice& device, ScsiRequest& request) {
    std::vector<uint8_t> data = BuildMaintainHostAttributes(Key(), newKey_, generation_, records_);
    const uint32_t length = static_cast<uint32_t>(data.size());
    const Cdb16 cdb = AccessControlCdb(0x87, 0x19, nullptr, length);
    return Send(device, request, cdb.data(), 16, kOut, data.data(), length);
}

bool VolumeIdentification::Submit(SCSIDevice& device, ScsiRequest& request) {
    // INQUIRY for vital product data page 0x83, device identification. The allocation length 0x9D
    // is 157 and must match the answer buffer.
    static const uint8_t cdb[6] = {0x12, 0x01, 0x83, 0x00, 0x9D, 0x00};
    identity_.fill(0);
    uint8_t answer[kVolumeIdentificationLength] = {};
    if (!Send(device, request, cdb, sizeof cdb, kIn, answer, sizeof answer)) return false;
    // A completed transfer can still return false, when the page yields no 16-byte identity.
    return ParseVolumeIdentification(answer, sizeof answer, identity_);
}
