/*
 * Carries out SCSI command blocks against the simulated hardware state. ExecuteScsi checks the
 * block length and picks a handler by opcode and service action; the handler reaches its drive,
 * controller or switch through the called object. Report handlers assemble a big-endian record and
 * return it through Answer, while handlers that change state fetch their data with Parameters. The
 * access-control writes check the key and the whole list before they commit, so a refused command
 * leaves the state as it was, and they finish with ShareAccessState. Generation numbers returned
 * by the reports must be sent back by the matching second-generation list and host-attribute
 * writes.
 */
#include "sim/hardware/ScsiCommands.h"

#include "sim/hardware/AccessControlState.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace Sim {
namespace {

Outcome InvalidOpcode() { return Outcome::ScsiCheck(SenseKey::IllegalRequest, Asc::InvalidOpcode); }
Outcome InvalidCdb() { return Outcome::ScsiCheck(SenseKey::IllegalRequest, Asc::InvalidFieldInCdb); }
Outcome InvalidParameters() { return Outcome::ScsiCheck(SenseKey::IllegalRequest, Asc::InvalidFieldInParameters); }

uint32_t AllocationLength16(const ScsiCall& c) { return static_cast<uint32_t>(LoadBE(c.cdb + 10, 4)); }

// Copies an answer into the caller's buffer, cut to the allocation and buffer lengths.
Outcome Answer(ScsiCall& c, const Bytes& answer, uint32_t allocation) {
    if (c.dataOut || c.data == nullptr) return InvalidCdb();
    // The shortest of the three lengths wins: a 32-byte page with allocation 16 and a 64-byte
    // buffer copies 16 bytes and leaves 48 zero.
    const std::size_t n = std::min<std::size_t>({answer.size(), allocation, c.length});
    // The whole buffer is cleared before the copy, so nothing the caller had there can pass for
    // part of the answer.
    std::memset(c.data, 0, c.length);
    if (n > 0) std::memcpy(c.data, answer.data(), n);
    return Outcome::Success();
}

// Parameter data of an OUT command, cut to the parameter list length of the command block.
bool Parameters(const ScsiCall& c, uint32_t listLength, Bytes& out) {
    // A list longer than the buffer is refused, since copying it would read past the caller's
    // data. A length of 0 succeeds with an empty list, so the callers check the size themselves.
    if (!c.dataOut || c.data == nullptr || listLength > c.length) return false;
    out.assign(c.data, c.data + listLength);
    return true;
}

Key8 KeyAt(const Bytes& b, std::size_t at) {
    Key8 k{};
    // The callers check the list size before they compare keys, so the eight bytes are present by
    // then.
    if (at + k.size() <= b.size()) std::memcpy(k.data(), b.data() + at, k.size());
    return k;
}

// The access-control reports carry a key in command-block bytes 2 to 9: the current key, or
// the probe key while access control is off. Any other key is denied.
bool ReportKeyAccepted(const ScsiCall& c, const Key8& current, const Key8& probe, bool enabled) {
    Key8 key{};
    // Reading up to byte 9 relies on ExecuteScsi having required 16 bytes for opcode 0x86.
    std::memcpy(key.data(), c.cdb + 2, key.size());
    return key == current || (!enabled && key == probe);
}
Outcome WrongKey() { return Outcome::ScsiCheck(SenseKey::IllegalRequest, Asc::AccessDenied, 0x03); }

Controller* ControllerOf(ScsiCall& c) {
    // Logical-drive objects also point at their controller, so the role is tested to keep
    // controller commands from being accepted on a drive.
    return c.object.role == ObjectRole::LogicalDrive ? nullptr : c.object.controller;
}
LogicalDrive* DriveOf(ScsiCall& c) {
    if (c.object.role != ObjectRole::LogicalDrive || c.object.controller == nullptr) return nullptr;
    // The lookup goes by number and gives null if the controller no longer holds the drive.
    return c.object.controller->Drive(static_cast<uint8_t>(c.object.logicalDrive));
}

Outcome TestUnitReady(ScsiCall& c) {
    if (FibreSwitch* s = c.object.fibreSwitch) {
        if (s->notReadyPolls > 0) {
            // Each poll uses up one failure: with a `readyDelay` of 2, two polls after a settings
            // write report not ready and the third succeeds.
            --s->notReadyPolls;
            return Outcome::ScsiCheck(SenseKey::NotReady, Asc::NotReady, 0x01);
        }
    }
    return Outcome::Success();
}

Outcome Inquiry(ScsiCall& c) {
    LogicalDrive* d = DriveOf(c);
    const bool evpd = (c.cdb[1] & 1) != 0;
    // The identification page of a logical drive is the one inquiry answered here; a standard
    // inquiry, another page or another kind of object is refused.
    if (d == nullptr || !evpd || c.cdb[2] != 0x83) return InvalidCdb();
    return Answer(c, IdentificationPage(*d), static_cast<uint32_t>(LoadBE(c.cdb + 3, 2)));
}

// Byte 1 is the buffer mode and byte 2 the buffer id; reads and writes must name the same pair to
// reach the settings.
bool IsSettingsBuffer(const ScsiCall& c) { return c.cdbLength == 10 && c.cdb[1] == 0x01 && c.cdb[2] == 0x01; }

Outcome ReadBuffer(ScsiCall& c) {
    FibreSwitch* s = c.object.fibreSwitch;
    if (s == nullptr || !IsSettingsBuffer(c)) return InvalidCdb();
    return Answer(c, s->settings, static_cast<uint32_t>(LoadBE(c.cdb + 6, 3)));
}

Outcome WriteBuffer(ScsiCall& c) {
    FibreSwitch* s = c.object.fibreSwitch;
    Bytes p;
    // The settings are replaced as a whole, so a list of any size other than 352 bytes is refused
    // before anything changes.
    if (s == nullptr || !IsSettingsBuffer(c) ||
        !Parameters(c, static_cast<uint32_t>(LoadBE(c.cdb + 6, 3)), p) || p.size() != FibreSwitch::kSettingsSize)
        return InvalidCdb();
    s->settings = p;
    // The countdown is restarted on every write, even if polls from an earlier one are still
    // pending.
    s->notReadyPolls = s->readyDelay;
    return Outcome::Success();
}

// ACCESS CONTROL IN, report access control list: first generation on a logical drive's
// object, second generation on a controller.
Outcome ReportAcl(ScsiCall& c) {
    if (LogicalDrive* d = DriveOf(c)) {
        if (!ReportKeyAccepted(c, d->aclKey, c.object.controller->probeKey, d->aclEnabled)) return WrongKey();
        // Two entries make 8 + 2 * 40 = 88 bytes. ManageAcl1 reads both identifiers from the same
        // offsets within an entry, 24 and 32.
        Bytes a(8 + 40 * d->acl.size(), 0);
        a[1] = d->aclEnabled ? 1 : 0;
        PutBE(a, 2, 2, d->acl.size());
        for (std::size_t i = 0; i < d->acl.size(); ++i) {
            const std::size_t at = 8 + 40 * i;
            a[at + 2] = d->acl[i].flag ? 1 : 0;
            PutBytes(a, at + 24, d->acl[i].second.data(), 8);
            PutBytes(a, at + 32, d->acl[i].first.data(), 8);
        }
        return Answer(c, a, AllocationLength16(c));
    }
    Controller* ctl = ControllerOf(c);
    // A logical-drive object whose drive is gone also ends here, because ControllerOf returns null
    // for it.
    if (ctl == nullptr || ctl->accessGeneration != 2) return InvalidOpcode();
    if (!ReportKeyAccepted(c, ctl->accessKey, ctl->probeKey, ctl->aclEnabled)) return WrongKey();
    Bytes a(8, 0);
    PutBE(a, 4, 4, ctl->aclGeneration);
    for (const AccessEntry2& e : ctl->acl) {
        // An entry that grants everything lists no units, and ManageAcl2 refuses one that does.
        const std::size_t luns = e.grantedAll ? 0 : e.luns.size();
        Bytes page(32 + 20 * luns, 0);
        page[0] = e.grantedAll ? 1 : 0;
        // The page length leaves out its own first four bytes: two units give a 72-byte page and a
        // length of 68.
        PutBE(page, 2, 2, page.size() - 4);
        page[5] = e.kind;
        // Port names fill bytes 16 to 23, access identifiers bytes 8 to 23; ManageAcl2 reads them
        // back by the same rule.
        if (e.kind == 1)
            PutBytes(page, 16, e.id.data(), 8);
        else
            PutBytes(page, 8, e.id.data(), 16);
        for (std::size_t i = 0; i < luns; ++i) page[32 + 20 * i + 5] = e.luns[i];
        a.insert(a.end(), page.begin(), page.end());
    }
    // Filled in last, when the size of the pages is known. It counts the bytes after itself, so an
    // empty list reports 4.
    PutBE(a, 0, 4, a.size() - 4);
    return Answer(c, a, AllocationLength16(c));
}

Outcome ReportHostModes(ScsiCall& c) {
    Controller* ctl = ControllerOf(c);
    if (ctl == nullptr) return InvalidOpcode();
    if (!ReportKeyAccepted(c, ctl->accessKey, ctl->probeKey, ctl->aclEnabled)) return WrongKey();
    Bytes a(8 + 20 * ctl->hostModes.size(), 0);
    // The length covers the generation word and the entries but not itself: three modes give 68
    // bytes in all and a length of 64.
    PutBE(a, 0, 4, a.size() - 8 + 4);
    PutBE(a, 4, 4, ctl->hostModesWord);
    std::size_t at = 8;
    // The map yields the modes in ascending order of their number.
    for (const auto& m : ctl->hostModes) {
        a[at] = m.first;
        PutText(a, at + 4, 16, m.second);
        at += 20;
    }
    return Answer(c, a, AllocationLength16(c));
}

Outcome ReportHostAttributes(ScsiCall& c) {
    Controller* ctl = ControllerOf(c);
    if (ctl == nullptr) return InvalidOpcode();
    if (!ReportKeyAccepted(c, ctl->accessKey, ctl->probeKey, ctl->aclEnabled)) return WrongKey();
    Bytes a(8 + 40 * ctl->hostAttributes.size(), 0);
    PutBE(a, 0, 4, a.size() - 8 + 4);
    // MaintainHostAttributes must send this number back. It is counted apart from the generation
    // of the access list.
    PutBE(a, 4, 4, ctl->attributesGeneration);
    std::size_t at = 8;
    for (const HostAttribute& h : ctl->hostAttributes) {
        a[at] = h.mode;
        a[at + 1] = h.flags;
        PutBytes(a, at + 8, h.id.data(), 8);
        PutBytes(a, at + 16, h.name.data(), 16);
        PutBE(a, at + 32, 4, h.word);
        at += 40;
    }
    return Answer(c, a, AllocationLength16(c));
}

// First-generation manage: current key, new key, enable or disable, the whole list.
Outcome ManageAcl1(ScsiCall& c, LogicalDrive& d) {
    Bytes p;
    // A 20-byte header is followed by 40-byte entries, so one entry makes 60 bytes. A bare header
    // is valid and changes the key and the enable state alone.
    if (!Parameters(c, AllocationLength16(c), p) || p.size() < 20 || (p.size() - 20) % 40 != 0) return InvalidCdb();
    if (KeyAt(p, 0) != d.aclKey) return InvalidParameters();
    const uint8_t action = p[17];
    // Bit 7 must be set and the low two bits must be 1 to enable or 2 to disable: 0x81 and 0x82
    // pass, 0x01 and 0x83 are refused.
    if ((action & 0x80) == 0 || ((action & 3) != 1 && (action & 3) != 2)) return InvalidParameters();
    // Each entry changes the list: a set flag removes the initiator, a clear one adds it.
    std::vector<AccessEntry1> acl = d.acl;
    for (std::size_t at = 20; at < p.size(); at += 40) {
        if (p[at + 1] != 0x26) return InvalidParameters();
        AccessEntry1 e;
        const bool remove = (p[at + 2] & 1) != 0;
        std::memcpy(e.second.data(), p.data() + at + 24, 8);
        std::memcpy(e.first.data(), p.data() + at + 32, 8);
        // Entries match on `second` alone. Adding one already listed keeps the old entry, and
        // removing one that is absent does nothing.
        auto same = std::find_if(acl.begin(), acl.end(), [&](const AccessEntry1& a) { return a.second == e.second; });
        if (remove && same != acl.end()) acl.erase(same);
        if (!remove && same == acl.end()) acl.push_back(e);
    }
    // Nothing is stored until every entry has passed. Disabling here keeps the list, unlike
    // DisableAcl2, which empties it.
    d.aclKey = KeyAt(p, 8);
    d.aclEnabled = (action & 3) == 1;
    d.acl = acl;
    if (c.object.controller) ShareAccessState(*c.object.controller);
    return Outcome::Success();
}

// Second-generation manage: keys, generation, then one page per entry.
Outcome ManageAcl2(ScsiCall& c, Controller& ctl) {
    Bytes p;
    if (!Parameters(c, AllocationLength16(c), p) || p.size() < 28) return InvalidCdb();
    if (KeyAt(p, 4) != ctl.accessKey) return InvalidParameters();
    // The sender must have seen the latest list: if it read generation 5 and another change made
    // it 6, its write is refused and it has to read again.
    if (LoadBE(p.data() + 24, 4) != ctl.aclGeneration) return InvalidParameters();
    // Each page replaces the entry of its initiator, or adds one; the others stay.
    std::vector<AccessEntry2> acl = ctl.acl;
    std::size_t at = 28;
    while (at < p.size()) {
        // The fixed 32 bytes of a page must be present before its length and identifier are read.
        if (p.size() - at < 32) return InvalidParameters();
        const std::size_t pageLength = LoadBE(p.data() + at + 2, 2);
        // The length must be 28 plus 20 per unit and stay within the list. A length of 68 means
        // two units, and the loop then moves on by 72 bytes.
        if (pageLength < 28 || (pageLength - 28) % 20 != 0 || pageLength + 4 > p.size() - at) return InvalidParameters();
        AccessEntry2 e;
        e.grantedAll = p[at] == 1;
        e.kind = p[at + 5];
        if (e.kind == 1)
            std::memcpy(e.id.data(), p.data() + at + 16, 8);
        else
            std::memcpy(e.id.data(), p.data() + at + 8, 16);
        // Duplicates are tracked per page, so several initiators may be given the same unit, but
        // one page may not name it twice.
        std::set<uint8_t> seen;
        for (std::size_t d = at + 32; d < at + 4 + pageLength; d += 20) {
            const uint8_t lun = p[d + 5];
            // Unit numbers stop at 31, in keeping with kMaxLogicalDrives.
            if (p[d + 4] != 0x40 || lun > 31 || !seen.insert(lun).second) return InvalidParameters();
            e.luns.push_back(lun);
        }
        if (e.grantedAll && !e.luns.empty()) return InvalidParameters();
        // Whole identifiers can be compared even for kind 1, because the eight bytes it leaves
        // unused are zero in a fresh entry.
        auto same = std::find_if(acl.begin(), acl.end(), [&](const AccessEntry2& a) { return a.kind == e.kind && a.id == e.id; });
        if (same != acl.end())
            *same = e;
        else
            acl.push_back(e);
        at += 4 + pageLength;
    }
    // The commit comes after the last page, so an error in any page discards the edited copy. The
    // next manage command must present the new key and the raised generation.
    ctl.accessKey = KeyAt(p, 12);
    ctl.acl = acl;
    ctl.aclEnabled = true;
    ++ctl.aclGeneration;
    ShareAccessState(ctl);
    return Outcome::Success();
}

Outcome DisableAcl2(ScsiCall& c, Controller& ctl) {
    Bytes p;
    // The list is exactly 12 bytes, with the current key at bytes 4 to 11. It has no generation
    // field, so none is compared.
    if (!Parameters(c, AllocationLength16(c), p) || p.size() != 12) return InvalidCdb();
    if (KeyAt(p, 4) != ctl.accessKey) return InvalidParameters();
    // With access control off, the reports accept the probe key again. The access key itself is
    // kept.
    ctl.aclEnabled = false;
    ctl.acl.clear();
    ++ctl.aclGeneration;
    ShareAccessState(ctl);
    return Outcome::Success();
}

Outcome ManageAcl(ScsiCall& c) {
    Controller* ctl = ControllerOf(c);
    if (ctl == nullptr || ctl->accessGeneration != 2) return InvalidOpcode();
    return ManageAcl2(c, *ctl);
}

// Service action 1: first-generation manage on a logical drive, disable on a controller.
Outcome ManageOrDisableAcl(ScsiCall& c) {
    if (LogicalDrive* d = DriveOf(c)) return ManageAcl1(c, *d);
    Controller* ctl = ControllerOf(c);
    if (ctl == nullptr || ctl->accessGeneration != 2) return InvalidOpcode();
    return DisableAcl2(c, *ctl);
}

Outcome MaintainHostAttributes(ScsiCall& c) {
    Controller* ctl = ControllerOf(c);
    Bytes p;
    if (ctl == nullptr) return InvalidOpcode();
    // A bare 28-byte header is accepted and leaves the controller with no host attributes, since
    // the new list replaces the old one entirely.
    if (!Parameters(c, AllocationLength16(c), p) || p.size() < 28 || (p.size() - 28) % 40 != 0) return InvalidCdb();
    if (KeyAt(p, 4) != ctl->accessKey) return InvalidParameters();
    if (LoadBE(p.data() + 24, 4) != ctl->attributesGeneration) return InvalidParameters();
    std::vector<HostAttribute> list;
    for (std::size_t at = 28; at < p.size(); at += 40) {
        HostAttribute h;
        h.mode = p[at];
        // Bit 7 is the one flag kept; the rest are dropped.
        h.flags = p[at + 1] & 0x80;
        std::memcpy(h.id.data(), p.data() + at + 8, 8);
        std::memcpy(h.name.data(), p.data() + at + 16, 16);
        list.push_back(h);
    }
    // This is the same key the access list uses, so changing it here also changes what ManageAcl2
    // and DisableAcl2 expect.
    ctl->accessKey = KeyAt(p, 12);
    ctl->hostAttributes = list;
    ++ctl->attributesGeneration;
    ShareAccessState(*ctl);
    return Outcome::Success();
}

const std::vector<ScsiCommandRow>& Table() {
    // A service action of -1 matches any value in byte 1; the other rows need an exact match.
    static const std::vector<ScsiCommandRow> table = {
        {0x00, -1, "TEST UNIT READY", TestUnitReady},
        {0x12, -1, "INQUIRY", Inquiry},
        {0x3B, -1, "WRITE BUFFER", WriteBuffer},
        {0x3C, -1, "READ BUFFER", ReadBuffer},
        {0x86, 0x00, "ACCESS CONTROL IN: report ACL", ReportAcl},
        {0x86, 0x18, "ACCESS CONTROL IN: report host modes", ReportHostModes},
        {0x86, 0x19, "ACCESS CONTROL IN: report host attributes", ReportHostAttributes},
        {0x87, 0x00, "ACCESS CONTROL OUT: manage ACL", ManageAcl},
        {0x87, 0x01, "ACCESS CONTROL OUT: manage or disable ACL", ManageOrDisableAcl},
        {0x87, 0x19, "ACCESS CONTROL OUT: maintain host attributes", MaintainHostAttributes},
    };
    return table;
}

uint8_t ExpectedCdbLength(uint8_t opcode) {
    // The top three bits of an opcode are its group, which fixes the length: 0x12 is group 0 with
    // 6 bytes, 0x3C group 1 with 10, 0x86 group 4 with 16.
    switch (opcode >> 5) {
    case 0: return 6;
    case 1: case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 16;  // vendor groups: 0x86/0x87 carry 16 bytes
    }
}

}  // namespace

Bytes IdentificationPage(const LogicalDrive& drive) {
    Bytes page(4, 0);
    page[1] = 0x83;
    // NAA 6 designator of the volume, then a vendor-specific 4-byte one.
    Bytes naa = {0x01, 0x03, 0x00, 0x10};
    naa.insert(naa.end(), drive.identity.begin(), drive.identity.end());
    Bytes vendor = {0x02, 0x00, 0x00, 0x04, 0, 0, 0, 0};
    StoreBE(vendor.data() + 4, 4, drive.shortIdentity);
    page.insert(page.end(), naa.begin(), naa.end());
    page.insert(page.end(), vendor.begin(), vendor.end());
    // Set once both designators are in: 4 + 20 + 8 makes 32 bytes, so the length field holds 28.
    page[3] = static_cast<uint8_t>(page.size() - 4);
    return page;
}

Outcome ExecuteScsi(ScsiCall& call) {
    if (call.cdb == nullptr || call.cdbLength == 0 || call.cdbLength > 16) return InvalidCdb();
    const uint8_t opcode = call.cdb[0];
    // Handlers read fixed offsets of the command block without checking them, so the length is
    // settled before any handler runs. An unknown opcode of the wrong length is therefore reported
    // as an invalid field.
    if (call.cdbLength != ExpectedCdbLength(opcode)) return InvalidCdb();
    const int action = call.cdbLength > 1 ? call.cdb[1] & 0x1F : 0;
    for (const ScsiCommandRow& s : Table())
        if (s.opcode == opcode && (s.serviceAction < 0 || s.serviceAction == action)) return s.handler(call);
    // A known opcode with a service action that has no row, such as 0x86 with action 1, also ends
    // here.
    return InvalidOpcode();
}

}  // namespace Sim
