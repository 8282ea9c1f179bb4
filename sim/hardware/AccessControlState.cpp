/*
 * Reads the access control of simulated controllers from a host description, converts the
 * connection names and logged-in ports to their byte records, and carries access state between
 * hosts in a process-wide map. ShareAccessState copies a controller's state into the map and
 * AdoptSharedAccessState copies it out, so a later change reaches other hosts only after another
 * share. AcceptConnectionNames shares by itself; the two Read functions do not. The logged-in list
 * is never carried over.
 */
#include "sim/hardware/AccessControlState.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace Sim {
namespace {

// {"wwn": "16 hex digits"} names a fibre port (kind 1), {"accessId": "text"} an adapter.
Id16 ReadIdentifier(JsonNode& n, uint8_t& kind) {
    // Starts as zeros, so a port name fills the first 8 bytes and leaves the rest 0, and a short
    // access ID is padded the same way.
    Id16 id{};
    const bool wwn = n.Has("wwn"), text = n.Has("accessId");
    // The two flags are equal when both keys are given or neither is.
    if (wwn == text) n.Fail("give either a wwn or an accessId");
    if (wwn) {
        const Id8 port = n.HexBytes<8>("wwn", Id8{});
        std::copy(port.begin(), port.end(), id.begin());
        kind = 1;
    } else {
        // The limit of 16 matches the size of id, which the memcpy below does not check itself.
        const std::string t = n.Text("accessId", 16, "");
        if (t.empty()) n.Fail("accessId", "empty");
        std::memcpy(id.data(), t.data(), t.size());
        kind = 0;
    }
    return id;
}

// What a shared controller carries from host to host.
struct SharedAccess {
    Key8 accessKey{};
    bool aclEnabled = false;
    uint32_t aclGeneration = 0;
    std::vector<AccessEntry2> acl;
    std::vector<HostAttribute> hostAttributes;
    uint32_t attributesGeneration = 0;
    std::vector<ConnectionName> connectionNames;
    struct Drive {
        bool aclEnabled = false;
        Key8 aclKey{};
        std::vector<AccessEntry1> acl;
    };
    std::map<uint8_t, Drive> drives;
};

std::map<std::string, SharedAccess>& Shared() {
    static std::map<std::string, SharedAccess> shared;
    return shared;
}

}  // namespace

void ShareAccessState(const Controller& c) {
    // Without a serial number controllers could not be told apart, so nothing is kept for them.
    if (c.identity.serial.empty()) return;
    SharedAccess& s = Shared()[c.identity.serial];
    s.accessKey = c.accessKey;
    s.aclEnabled = c.aclEnabled;
    s.aclGeneration = c.aclGeneration;
    s.acl = c.acl;
    s.hostAttributes = c.hostAttributes;
    s.attributesGeneration = c.attributesGeneration;
    s.connectionNames = c.connectionNames;
    // Each share replaces the whole drive list, so drives the controller no longer has do not
    // linger.
    s.drives.clear();
    for (const auto& d : c.drives) s.drives[d.first] = SharedAccess::Drive{d.second.aclEnabled, d.second.aclKey, d.second.acl};
}

void AdoptSharedAccessState(Host& host) {
    for (Controller& c : host.Controllers()) {
        auto it = Shared().find(c.identity.serial);
        // A controller with no kept state stays as its description set it up.
        if (c.identity.serial.empty() || it == Shared().end()) continue;
        const SharedAccess& s = it->second;
        // Kept state replaces the described values; the lists are not merged.
        c.accessKey = s.accessKey;
        c.aclEnabled = s.aclEnabled;
        c.aclGeneration = s.aclGeneration;
        c.acl = s.acl;
        c.hostAttributes = s.hostAttributes;
        c.attributesGeneration = s.attributesGeneration;
        c.connectionNames = s.connectionNames;
        for (auto& d : c.drives) {
            auto kept = s.drives.find(d.first);
            // A drive not seen at the last share keeps its own settings, and kept drives this
            // controller lacks are ignored.
            if (kept == s.drives.end()) continue;
            d.second.aclEnabled = kept->second.aclEnabled;
            d.second.aclKey = kept->second.aclKey;
            d.second.acl = kept->second.acl;
        }
    }
}

void ClearSharedAccessState() { Shared().clear(); }

Bytes ConnectionNamesRecord(const Controller& c) {
    // A full table ends at 2 + 63 * 32 = 2018, and the bytes up to 2048 stay zero.
    Bytes r(kConnectionNamesSize, 0);
    const std::size_t n = std::min(c.connectionNames.size(), kConnectionNameCapacity);
    PutLE(r, 0, 2, n);
    for (std::size_t i = 0; i < n; ++i) {
        // The name comes first and the identifier 16 bytes later: entry 1 has them at 34 and 50.
        PutBytes(r, 2 + 32 * i, c.connectionNames[i].name.data(), 16);
        PutBytes(r, 18 + 32 * i, c.connectionNames[i].id.data(), 16);
    }
    return r;
}

bool AcceptConnectionNames(Controller& c, const uint8_t* record, std::string& why) {
    const std::size_t n = LoadLE(record, 2);
    // Tested before any entry is read. The caller's record must hold at least 2 + 32 * n bytes.
    if (n > kConnectionNameCapacity) {
        why = "more than 63 connection names";
        return false;
    }
    std::vector<ConnectionName> table(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(table[i].name.data(), record + 2 + 32 * i, 16);
        std::memcpy(table[i].id.data(), record + 18 + 32 * i, 16);
    }
    // The table is built aside and stored whole, then shared at once so that hosts served later
    // see it.
    c.connectionNames = table;
    ShareAccessState(c);
    return true;
}

Bytes LoggedInDevicesRecord(const Controller& c) {
    Bytes r(kLoggedInDevicesSize, 0);
    // The capacity is (2040 - 8) / 16 = 127, so a full list ends exactly at the record's last
    // byte.
    const std::size_t n = std::min(c.loggedIn.size(), kLoggedInCapacity);
    PutBE(r, 0, 4, n);
    for (std::size_t i = 0; i < n; ++i) PutBytes(r, 8 + 16 * i, c.loggedIn[i].data(), 16);
    return r;
}

void ReadControllerAccess(JsonNode& n, Controller& c) {
    c.aclEnabled = n.Flag("accessControlEnabled", c.aclEnabled);
    // A controller keeps one access entry and one attribute entry per initiator. Its
    // connection-name table and logged-in list are written by the hosts and may repeat one.
    std::set<std::pair<uint8_t, Id16>> listed;
    for (JsonNode& e : n.Objects("accessList")) {
        AccessEntry2 entry;
        entry.id = ReadIdentifier(e, entry.kind);
        // The kind is part of the key, so a port and an adapter with the same 16 bytes count as
        // two initiators.
        if (!listed.insert({entry.kind, entry.id}).second) e.Fail("duplicate initiator in the access list");
        entry.grantedAll = e.Flag("allLuns", false);
        const std::vector<uint64_t> luns = e.Numbers("luns", 31);
        for (std::size_t i = 0; i < luns.size(); ++i) {
            const uint8_t lun = static_cast<uint8_t>(luns[i]);
            if (std::find(entry.luns.begin(), entry.luns.end(), lun) != entry.luns.end())
                e.Fail("luns", i, "LUN " + std::to_string(lun) + " listed twice");
            entry.luns.push_back(lun);
        }
        if (entry.grantedAll && !entry.luns.empty()) e.Fail("luns", "an entry granting every LUN lists none");
        c.acl.push_back(entry);
        e.Done();
    }
    std::set<Id8> attributed;
    for (JsonNode& h : n.Objects("hostAttributes")) {
        HostAttribute a;
        a.id = h.HexBytes<8>("wwn", Id8{});
        if (!attributed.insert(a.id).second) h.Fail("wwn", "duplicate initiator in the host attributes");
        a.mode = static_cast<uint8_t>(h.Number("mode", 255, 0));
        const std::string name = h.Text("name", 16, "");
        std::memcpy(a.name.data(), name.data(), name.size());
        c.hostAttributes.push_back(a);
        h.Done();
    }
    for (JsonNode& e : n.Objects("connectionNames")) {
        // Checked before the entry is added: the 63rd is taken and the 64th fails.
        if (c.connectionNames.size() == kConnectionNameCapacity) e.Fail("more than 63 connection names");
        ConnectionName entry;
        // ReadIdentifier needs somewhere to put the kind, but the table keeps only the identifier.
        uint8_t kind = 0;
        entry.id = ReadIdentifier(e, kind);
        const std::string name = e.Text("name", 16, "");
        std::memcpy(entry.name.data(), name.data(), name.size());
        c.connectionNames.push_back(entry);
        e.Done();
    }
    for (JsonNode& e : n.Objects("loggedIn")) {
        if (c.loggedIn.size() == kLoggedInCapacity) e.Fail("more than 127 logged-in ports");
        uint8_t kind = 0;
        c.loggedIn.push_back(ReadIdentifier(e, kind));
        e.Done();
    }
}

void ReadDriveAccess(JsonNode& n, LogicalDrive& drive) {
    drive.aclEnabled = n.Flag("accessControlEnabled", drive.aclEnabled);
    std::set<Id8> listed;
    for (JsonNode& e : n.Objects("accessList")) {
        AccessEntry1 entry;
        // A description gives one port name per entry and both halves receive it, so comparing the
        // first half is enough to find duplicates.
        entry.first = entry.second = e.HexBytes<8>("wwn", Id8{});
        if (!listed.insert(entry.first).second) e.Fail("wwn", "duplicate initiator in the access list");
        drive.acl.push_back(entry);
        e.Done();
    }
}

}  // namespace Sim
