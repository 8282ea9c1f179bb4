/*
 * Converts between big-endian device layouts and the record types, without touching a device. Each
 * parser clears its output, rejects a null or too short answer, then takes the smallest of the
 * count the device claims, a fixed maximum where there is one, and what the bytes given can hold.
 * Each builder starts from a zeroed buffer and writes only the fields that matter, so gaps go out
 * as zeros. Parsers and builders share record offsets, so a layout change usually has to be made
 * on both sides.
 */
#include "access/ScsiRecords.h"

#include "access/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace Access {
namespace {

// Entries of `width` bytes from `offset` that fit both the claimed count and the answer.
std::size_t Fitting(std::size_t claimed, std::size_t limit, std::size_t size, std::size_t offset, std::size_t width) {
    // The comparison keeps the unsigned subtraction from wrapping when the answer ends before the
    // records. With size 2568, offset 8 and width 40 there is room for 64; a partial record at the
    // end is not counted.
    const std::size_t room = size > offset ? (size - offset) / width : 0;
    return std::min({claimed, limit, room});
}

// (data length - 4) / width, never below zero.
std::size_t ClaimedRecords(uint32_t dataLength, std::size_t width) {
    // The data length counts the 4-byte word ahead of the records: 84 with 40-byte records gives
    // (84 - 4) / 40 = 2.
    return dataLength >= 4 ? (dataLength - 4) / width : 0;
}

template <std::size_t N>
void CopyOut(const uint8_t* from, std::array<uint8_t, N>& to) {
    std::memcpy(to.data(), from, N);
}

// No bounds check: the buffer must already have 8 bytes from `at`.
void PutKey(std::vector<uint8_t>& b, std::size_t at, const Core::AccessKey& key) {
    std::memcpy(b.data() + at, key.Bytes().data(), Core::AccessKey::kSize);
}

}  // namespace

void ParseLMK1ReportACL(const uint8_t* a, std::size_t size, bool& enabled, std::vector<AccessEntry>& entries) {
    entries.clear();
    enabled = false;
    if (a == nullptr || size < 8) return;
    enabled = (a[1] & 1) != 0;
    // The 16-bit count at bytes 2 and 3 comes from the device, so it is capped at 64 and at the
    // whole 40-byte entries present.
    const std::size_t count = Fitting(GetBE16(a + 2), kLMK1MaxEntries, size, 8, 40);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* e = a + 8 + 40 * i;
        AccessEntry entry;
        // The identifiers lie in the opposite order to the struct: second at byte 24, first at
        // byte 32. BuildLMK1ManageACL writes them back the same way.
        CopyOut(e + 32, entry.first);
        CopyOut(e + 24, entry.second);
        entry.flag = (e[2] & 1) != 0;
        entries.push_back(entry);
    }
}

void ParseLMK2ReportACL(const uint8_t* a, std::size_t size, std::vector<AccessControlEntry>& entries,
                        uint32_t& generation) {
    entries.clear();
    if (a == nullptr || size < 8) return;
    // Set even when the list turns out empty, since a later manage command needs it. A short
    // answer leaves the caller's value alone.
    generation = GetBE32(a + 4);
    const uint64_t dataLength = GetBE32(a);
    if (dataLength == 4) return;
    std::size_t page = 8;
    // The first test ends the walk where the claimed data ends, the second keeps the 32 fixed
    // bytes of a page inside the buffer. With data length 56, the page at 8 passes (20 < 56) and
    // the next position, 60, does not (72 < 56 is false).
    for (std::size_t pages = 0; pages < kLMK2MaxPages && page + 12 < dataLength && page + 32 <= size; ++pages) {
        const uint8_t* p = a + page;
        AccessControlEntry entry;
        entry.grantedAll = p[0] == 1;
        entry.kind = p[5];
        if (entry.kind == 1)
            std::memcpy(entry.id.data(), p + 16, 8);
        else
            std::memcpy(entry.id.data(), p + 8, 16);
        const std::size_t pageLength = GetBE16(p + 2);
        // The page length leaves out its own first 4 bytes, so 28 of it are fixed fields. 68 gives
        // (68 - 28) / 20 = 2 descriptors, and the page takes 32 + 40 = 72 bytes.
        const std::size_t claimed = pageLength >= 28 ? (pageLength - 28) / 20 : 0;
        const std::size_t descriptors = Fitting(claimed, claimed, size, page + 32, 20);
        // Only the low five bits are kept, which holds each LUN within 0 to 31.
        for (std::size_t d = 0; d < descriptors; ++d) entry.luns.push_back(p[32 + 20 * d + 5] & 0x1F);
        entries.push_back(entry);
        // The entry is kept with the LUNs that did arrive, but no further page can be located.
        if (descriptors < claimed) break;  // the answer ends inside this page
        page += 32 + 20 * descriptors;
    }
}

void ParseHostModes(const uint8_t* a, std::size_t size, HostModeTable& modes, uint32_t& word) {
    modes.clear();
    if (a == nullptr || size < 8) return;
    word = GetBE32(a + 4);
    const std::size_t count = Fitting(ClaimedRecords(GetBE32(a), 20), kMaxHostModes, size, 8, 20);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* e = a + 8 + 20 * i;
        const char* name = reinterpret_cast<const char*>(e + 4);
        // A name that fills all 16 bytes has no terminator, so the search is bounded and the
        // length falls back to 16.
        const void* nul = std::memchr(name, 0, 16);
        const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : 16;
        modes.emplace(e[0], std::string(name, length));  // the first name for a number wins
    }
}

void ParseHostAttributes(const uint8_t* a, std::size_t size, std::vector<HostAttributeRecord>& records,
                         uint32_t& generation) {
    records.clear();
    if (a == nullptr || size < 8) return;
    generation = GetBE32(a + 4);
    const std::size_t count = Fitting(ClaimedRecords(GetBE32(a), 40), kMaxHostAttributes, size, 8, 40);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* e = a + 8 + 40 * i;
        HostAttributeRecord r;
        r.mode = e[0];
        r.flags = e[1];
        CopyOut(e + 8, r.id);
        CopyOut(e + 16, r.name);
        r.word = GetBE32(e + 32);
        records.push_back(r);
    }
}

bool ParseVolumeIdentification(const uint8_t* a, std::size_t size, std::array<uint8_t, 20>& identity) {
    identity.fill(0);
    // Byte 3 is the page length. 28 is the least that fits a 16-byte and a 4-byte identifier with
    // their 4-byte headers: 20 + 8.
    if (a == nullptr || size < 4 || a[1] != 0x83 || a[3] <= 27) return false;
    const std::size_t end = std::min<std::size_t>(4 + a[3], size);
    for (std::size_t d = 4; d + 4 <= end;) {
        const uint8_t type = a[d + 1] & 0x0F;
        const std::size_t length = a[d + 3];
        // A descriptor that runs past the end stops the walk; identities found before it are kept.
        if (d + 4 + length > end) break;
        const uint8_t* id = a + d + 4;
        // Type 3 is NAA, and the high half of the first byte must be 6. A later match overwrites
        // an earlier one.
        if (type == 3 && length == 16 && (id[0] >> 4) == 6) std::memcpy(identity.data(), id, 16);
        if (type == 0 && length == 4) std::memcpy(identity.data() + 16, id, 4);
        d += 4 + length;
    }
    // The 4-byte identity is optional: finding it alone still returns false.
    return std::any_of(identity.begin(), identity.begin() + 16, [](uint8_t b) { return b != 0; });
}

std::vector<uint8_t> BuildLMK1ManageACL(const Core::AccessKey& current, const Core::AccessKey& next, bool enable,
                                        const std::vector<AccessEntry>& entries) {
    std::vector<uint8_t> b(20 + 40 * entries.size(), 0);
    PutKey(b, 0, current);
    PutKey(b, 8, next);
    // Gives 0x81 to enable and 0x82 to disable.
    b[17] = static_cast<uint8_t>(0x80 | (enable ? 1 : 2));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = b.data() + 20 + 40 * i;
        e[1] = 0x26;
        e[2] = entries[i].flag ? 1 : 0;
        e[10] = 1;
        e[11] = 0x1C;
        e[12] = 3;
        std::memcpy(e + 24, entries[i].second.data(), 8);
        std::memcpy(e + 32, entries[i].first.data(), 8);
    }
    return b;
}

bool BuildLMK2ManageACL(const Core::AccessKey& current, const Core::AccessKey& next, uint32_t generation,
                        const std::vector<AccessControlEntry>& entries, std::vector<uint8_t>& data,
                        uint32_t& listLength) {
    // Checked before anything is built, so on false both outputs keep their old values.
    for (const AccessControlEntry& e : entries)
        for (uint8_t lun : e.luns)
            if (lun > kMaxLun) return false;

    // 672 is a page with every LUN: 32 + 20 * 32. Sizing for the worst case means the pointers
    // below stay valid, as the buffer never grows.
    std::vector<uint8_t> b(28 + kLMK2PageCapacity * entries.size(), 0);
    PutKey(b, 4, current);
    PutKey(b, 12, next);
    PutBE32(b.data() + 24, generation);
    std::size_t at = 28;
    for (const AccessControlEntry& e : entries) {
        uint8_t* p = b.data() + at;
        p[6] = 0x00;
        p[7] = 0x18;
        if (e.kind == 1) {
            p[5] = 1;
            p[8] = 1;
            std::memcpy(p + 16, e.id.data(), 8);
        } else {
            p[5] = 0;
            p[4] |= 0x80;
            std::memcpy(p + 8, e.id.data(), 16);
        }
        std::size_t descriptors = 0;
        // Granting everything writes no descriptors and ignores e.luns, leaving a page length of
        // 28.
        if (e.grantedAll) {
            p[0] = 1;
        } else {
            const std::set<uint8_t> luns(e.luns.begin(), e.luns.end());  // ascending, each once
            for (uint8_t lun : luns) {
                // The LUN is written twice, at bytes 5 and 13 of the descriptor;
                // ParseLMK2ReportACL reads it from byte 5.
                uint8_t* d = p + 32 + 20 * descriptors++;
                d[4] = 0x40;
                d[5] = lun;
                d[12] = 0x40;
                d[13] = lun;
            }
        }
        // Mirrors the parser: two LUNs give a page length of 68 and move `at` on by 72. Pages are
        // packed, so unused room gathers at the end of the buffer.
        PutBE16(p + 2, static_cast<uint16_t>(28 + 20 * descriptors));
        at += 32 + 20 * descriptors;
    }
    data.swap(b);
    listLength = static_cast<uint32_t>(at);
    return true;
}

std::vector<uint8_t> BuildMaintainHostAttributes(const Core::AccessKey& current, const Core::AccessKey& next,
                                                 uint32_t generation,
                                                 const std::vector<HostAttributeRecord>& records) {
    // Records past the first 127 are left out.
    const std::size_t count = std::min(records.size(), kMaxHostAttributes);
    std::vector<uint8_t> b(28 + 40 * count, 0);
    PutKey(b, 4, current);
    PutKey(b, 12, next);
    PutBE32(b.data() + 24, generation);
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* e = b.data() + 28 + 40 * i;
        e[0] = records[i].mode;
        // Only the top flag bit is sent back; the other bits and the record's word are not.
        e[1] = records[i].flags & 0x80;
        std::memcpy(e + 8, records[i].id.data(), 8);
        std::memcpy(e + 16, records[i].name.data(), 16);
    }
    return b;
}

}  // namespace Access
