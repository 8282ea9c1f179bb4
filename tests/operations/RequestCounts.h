#pragma once
// The requests of one pass, from the simulated library's log: counted by command kind, and the
// ones sent more than once with identical bytes (same target, command, request words and data).
#include "sim/quillon/SimControl.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace RequestCounts {

inline std::string HexByte(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
    return text;
}

inline const char* CallName(Sim::Call call) {
    switch (call) {
    case Sim::Call::InitStatus: return "InitStatus";
    case Sim::Call::OpenObject: return "OpenObject";
    case Sim::Call::EnumObject: return "EnumObject";
    case Sim::Call::GetObjectInfo: return "GetObjectInfo";
    case Sim::Call::SetObjectInfo: return "SetObjectInfo";
    case Sim::Call::ControlObject: return "ControlObject";
    case Sim::Call::CloseObject: return "CloseObject";
    case Sim::Call::DiskAddress: return "DiskAddress";
    case Sim::Call::DiskPassThrough: return "DiskPassThrough";
    case Sim::Call::DiskRescan: return "DiskRescan";
    case Sim::Call::DosDevices: return "DosDevices";
    case Sim::Call::VolumeSearch: return "VolumeSearch";
    case Sim::Call::VolumeExtents: return "VolumeExtents";
    }
    return "?";
}

inline bool IsControllerCommand(const Sim::RequestLogEntry& e) {
    return e.call == Sim::Call::ControlObject && e.commandBlock.empty();
}
inline bool IsScsiCommand(const Sim::RequestLogEntry& e) {
    return (e.call == Sim::Call::ControlObject || e.call == Sim::Call::DiskPassThrough) && !e.commandBlock.empty();
}

// The controller commands addressed to one logical drive (the unit byte) and to one drive
// (the parameter word).
inline bool LogicalDriveForm(uint8_t opcode) {
    switch (opcode) {
    case 0x10: case 0x12: case 0x20: case 0x30: case 0x50: case 0x51: case 0x52: case 0x54: case 0xE0: return true;
    default: return false;
    }
}
inline bool DriveForm(uint8_t opcode) { return opcode == 0x15 || opcode == 0x92; }

// What a command kind is: the controller opcode, or the SCSI operation code with the page it
// asks for (inquiry vital-product pages, mode pages, log pages).
inline std::string Kind(const Sim::RequestLogEntry& e) {
    if (IsControllerCommand(e)) {
        std::string k = "controller " + HexByte(e.opcode);
        if (e.mode == 2) k += " out";
        return k;
    }
    if (IsScsiCommand(e)) {
        const std::vector<uint8_t>& b = e.commandBlock;
        std::string k = std::string(e.call == Sim::Call::DiskPassThrough ? "disk SCSI " : "SCSI ") + HexByte(b[0]);
        if (b[0] == 0x12 && b.size() > 2) k += (b[1] & 1) ? " page " + HexByte(b[2]) : std::string(" standard");
        if ((b[0] == 0x1A || b[0] == 0x5A || b[0] == 0x4D) && b.size() > 2) k += " page " + HexByte(b[2] & 0x3F);
        if ((b[0] == 0x9E || b[0] == 0xA3) && b.size() > 1) k += " action " + HexByte(b[1] & 0x1F);
        return k;
    }
    std::string k = std::string("library ") + CallName(e.call);
    if (e.call == Sim::Call::GetObjectInfo || e.call == Sim::Call::SetObjectInfo || e.call == Sim::Call::EnumObject ||
        e.call == Sim::Call::OpenObject)
        k += " " + HexByte(e.code);
    return k;
}

// The device a request concerns, as the simulated host names it: the controller or object of
// the handle, with the logical drive or drive number for the commands that address one.
inline std::string Target(const Sim::RequestLogEntry& e) {
    std::string out = (e.call == Sim::Call::DiskPassThrough ? "disk " : "handle ") + std::to_string(e.handle);
    if (IsControllerCommand(e)) {
        if (LogicalDriveForm(e.opcode)) out += " logical drive " + std::to_string(e.unit);
        if (DriveForm(e.opcode)) {
            const uint32_t drive = e.parameter >> 24 ? e.parameter >> 24 : e.parameter;
            out += " drive " + std::to_string(drive);
        }
    }
    return out;
}

// What kind of device a request concerns, for the per-device column.
inline std::string TargetKind(const Sim::RequestLogEntry& e) {
    if (e.call == Sim::Call::DiskPassThrough) return "disk";
    if (IsControllerCommand(e)) {
        if (LogicalDriveForm(e.opcode)) return "logical drive";
        if (DriveForm(e.opcode)) return "drive";
    }
    std::string role = "object";
    Sim::Control::WithHost([&](Sim::Host& host) {
        if (const Sim::HostObject* o = host.Find(e.handle)) {
            switch (o->role) {
            case Sim::ObjectRole::Root: role = "root"; break;
            case Sim::ObjectRole::Adapter: role = "adapter"; break;
            case Sim::ObjectRole::Controller: role = "controller"; break;
            case Sim::ObjectRole::Target: role = o->controller ? "external controller" : "target"; break;
            case Sim::ObjectRole::Switch: role = "switch"; break;
            case Sim::ObjectRole::LogicalDrive: role = "logical drive object"; break;
            }
        }
    });
    return role;
}

// Everything a request carried: two requests with equal signatures sent identical bytes.
inline std::string Signature(const Sim::RequestLogEntry& e) {
    std::string s = std::string(CallName(e.call)) + " h" + std::to_string(e.handle) + " c" + std::to_string(e.code) +
                    " i" + std::to_string(e.index) + " m" + std::to_string(e.mode) + " op" + HexByte(e.opcode) + " p" +
                    std::to_string(e.parameter) + " u" + std::to_string(e.unit) + " l" + std::to_string(e.location) +
                    " n" + std::to_string(e.length) + " cdb";
    for (uint8_t b : e.commandBlock) s += HexByte(b).substr(2);
    s += " out";
    for (uint8_t b : e.dataOut) s += HexByte(b).substr(2);
    return s;
}

struct Row {
    std::string kind;
    std::string targetKind;
    std::size_t count = 0;
    std::set<std::string> targets;
};

// The table of a pass: one row per command kind and the kind of device it concerns.
inline std::vector<Row> Table(const std::vector<Sim::RequestLogEntry>& log, bool commandsOnly) {
    std::map<std::pair<std::string, std::string>, Row> rows;
    for (const Sim::RequestLogEntry& e : log) {
        if (commandsOnly && !IsControllerCommand(e) && !IsScsiCommand(e)) continue;
        const std::string kind = Kind(e), targetKind = TargetKind(e);
        Row& r = rows[{kind, targetKind}];
        r.kind = kind;
        r.targetKind = targetKind;
        ++r.count;
        r.targets.insert(Target(e));
    }
    std::vector<Row> out;
    for (auto& kv : rows) out.push_back(kv.second);
    return out;
}

struct Repeat {
    Sim::RequestLogEntry first;     // the first of the identical requests
    std::vector<uint64_t> numbers;  // every one of them
};

// The requests sent more than once with identical bytes, in the order of their first sending.
inline std::vector<Repeat> Repeats(const std::vector<Sim::RequestLogEntry>& log, bool commandsOnly) {
    std::map<std::string, std::size_t> at;
    std::vector<Repeat> all;
    for (const Sim::RequestLogEntry& e : log) {
        if (commandsOnly && !IsControllerCommand(e) && !IsScsiCommand(e)) continue;
        auto it = at.emplace(Signature(e), all.size());
        if (it.second) all.push_back(Repeat{e, {}});
        all[it.first->second].numbers.push_back(e.number);
    }
    std::vector<Repeat> out;
    for (Repeat& r : all)
        if (r.numbers.size() > 1) out.push_back(std::move(r));
    return out;
}

// The requests of a re-enumeration and of the refresh after it.
struct Pass {
    std::vector<Sim::RequestLogEntry> reenumerate, refresh;
    uint64_t refreshStart = 0;  // the number of the refresh's first request
    std::vector<Sim::RequestLogEntry> All() const {
        std::vector<Sim::RequestLogEntry> all = reenumerate;
        all.insert(all.end(), refresh.begin(), refresh.end());
        return all;
    }
};

inline uint64_t NextNumber() {
    const std::vector<Sim::RequestLogEntry> log = Sim::Control::RequestLog();
    return log.empty() ? 1 : log.back().number + 1;
}

inline std::vector<Sim::RequestLogEntry> From(uint64_t first) {
    std::vector<Sim::RequestLogEntry> out;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.number >= first) out.push_back(e);
    return out;
}

// Runs the two halves of a pass and keeps the requests of each.
template <class Reenumerate, class Refresh>
Pass Record(Reenumerate reenumerate, Refresh refresh) {
    Pass pass;
    const uint64_t first = NextNumber();
    reenumerate();
    pass.reenumerate = From(first);
    pass.refreshStart = NextNumber();
    refresh();
    pass.refresh = From(pass.refreshStart);
    return pass;
}

inline std::string Describe(const Repeat& r) {
    std::string out = Kind(r.first) + " to " + Target(r.first) + " (" + TargetKind(r.first) + ") sent " +
                      std::to_string(r.numbers.size()) + " times: requests";
    for (uint64_t n : r.numbers) out += " " + std::to_string(n);
    return out;
}

}  // namespace RequestCounts
