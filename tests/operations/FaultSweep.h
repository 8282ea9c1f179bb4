#pragma once
// A fault sweep over the simulated library: the work of a test is run once cleanly, then once
// more for each request it sends, with that one request answered by a fault; after the faults
// are cleared and the state settles, it must be the state of the clean run. A sweep names the
// requests whose fault left something behind, with what differs.
#include "core/Device.h"
#include "core/Status.h"
#include "sim/hardware/Bytes.h"
#include "sim/quillon/SimControl.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SweepTest {

// A device tree as lines: each device in pre-order with its type and identity, then one line per
// attribute and one with its operation names. Bytes outside printable ASCII are written as \xNN.
inline std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", ch);
            out += escaped;
        }
    }
    return out;
}

// Identities are written below the top's own, which names the objects of one run.
inline std::string Relative(const std::string& text, const std::string& top) {
    std::string out = text;
    if (top.empty()) return out;
    for (std::size_t at = out.find(top); at != std::string::npos; at = out.find(top, at + 5)) out.replace(at, top.size(), "<top>");
    return out;
}

inline void ImageInto(const Core::DevicePtr& device, const std::string& top, std::vector<std::string>& lines) {
    const std::string at =
        Printable(device->getValueFor("Type")) + " " + Printable(Relative(device->getValueFor("UniqueID"), top));
    lines.push_back(at);
    for (const auto& kv : device->Attributes())
        lines.push_back(at + ": " + Printable(kv.first) + " = " + Printable(Relative(kv.second, top)));
    std::vector<std::string> names;
    for (const Core::OperationPtr& op : device->Operations()) names.push_back(op->Name());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& n : names) joined += " " + n;
    lines.push_back(at + ": operations" + joined);
    for (const Core::DevicePtr& child : device->Children()) ImageInto(child, top, lines);
}

inline std::vector<std::string> TreeImage(const Core::DevicePtr& top) {
    std::vector<std::string> lines;
    if (top) ImageInto(top, top->getValueFor("UniqueID"), lines);
    return lines;
}

// The lines only one side has, "-" for the expected side and "+" for the other; empty when equal.
inline std::string Difference(std::vector<std::string> expected, std::vector<std::string> actual) {
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::string out;
    for (const std::string& l : missing) out += "  - " + l + "\n";
    for (const std::string& l : extra) out += "  + " + l + "\n";
    return out;
}

inline std::string Describe(const Sim::RequestLogEntry& e) {
    char text[96];
    if (e.commandBlock.empty())
        std::snprintf(text, sizeof text, "request %llu: controller command 0x%02X unit %u on 0x%X",
                      static_cast<unsigned long long>(e.number), e.opcode, e.unit, e.handle);
    else
        std::snprintf(text, sizeof text, "request %llu: SCSI command 0x%02X on 0x%X",
                      static_cast<unsigned long long>(e.number), e.commandBlock[0], e.handle);
    return text;
}

// A data-in request answered with all bytes 0xFF and good status.
inline std::optional<Sim::Fault> LyingAnswer(const Sim::RequestLogEntry& e) {
    if (e.call != Sim::Call::ControlObject || e.mode != 1 || e.length == 0) return std::nullopt;
    Sim::Fault f = Sim::Fault::Answering(Sim::Call::ControlObject, std::vector<uint8_t>(e.length, 0xFF));
    return f;
}

// A request that "succeeds" without the device doing or writing anything.
inline std::optional<Sim::Fault> SilentAnswer(const Sim::RequestLogEntry& e) {
    if (e.call != Sim::Call::ControlObject) return std::nullopt;
    Sim::Fault f;
    f.call = Sim::Call::ControlObject;
    f.action = Sim::Fault::Action::Silent;
    return f;
}

// A controller command answered with a failed completion (check condition, illegal request).
inline std::optional<Sim::Fault> FailingCommand(const Sim::RequestLogEntry& e) {
    if (e.call != Sim::Call::ControlObject || !e.commandBlock.empty()) return std::nullopt;
    return Sim::Fault::Check(0x0E, 2, 5, 0x24, 0);
}

// ---- sweeps of configuration writes ----

inline std::string Hex(const uint8_t* bytes, std::size_t n) {
    std::string out;
    char pair[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

// What every simulated controller holds: one line per configured logical drive with its data
// drives (the 32-bit and the 16-byte map) and its whole record. The record's first four bytes,
// the signature a create stamps from the clock, are left out, so two runs of one create agree.
inline std::vector<std::string> ConfigurationImage() {
    std::vector<std::string> lines;
    Sim::Control::WithHost([&](Sim::Host& host) {
        for (const Sim::Controller& c : host.Controllers())
            for (const auto& entry : c.drives) {
                const Sim::Bytes& r = entry.second.config;
                if (r.size() != 512 || Sim::LoadLE(r.data() + 10, 2) == 0) continue;
                lines.push_back(c.id + " " + std::to_string(entry.first) + " data " + Hex(r.data() + 46, 4) + "/" +
                                Hex(r.data() + 98, 16) + " record " + Hex(r.data() + 4, 508));
            }
    });
    return lines;
}

// The data drives of each logical drive of an image, by controller and number.
inline std::vector<std::pair<std::string, std::string>> DataMaps(const std::vector<std::string>& image) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : image) {
        const std::size_t data = line.find(" data ");
        const std::size_t record = line.find(" record ");
        if (data == std::string::npos || record == std::string::npos) continue;
        out.emplace_back(line.substr(0, data), line.substr(data + 6, record - data - 6));
    }
    return out;
}

// The controllers hold the configuration from before the work or the one the clean run left,
// and every logical drive that is there before and after kept its data drives.
// Every logical drive that was there before and is there after has the data drives it had
// before or those the clean run gave it: no data drive lost its place in a map.
inline std::string NoDataDriveMoved(const std::vector<std::string>& before, const std::vector<std::string>& clean,
                                    const std::vector<std::string>& faulted) {
    std::string out;
    const auto was = DataMaps(before), made = DataMaps(clean);
    const auto mapOf = [](const std::vector<std::pair<std::string, std::string>>& maps, const std::string& drive) {
        for (const auto& m : maps)
            if (m.first == drive) return m.second;
        return std::string();
    };
    for (const auto& now : DataMaps(faulted)) {
        const std::string old = mapOf(was, now.first);
        if (old.empty() || now.second == old || now.second == mapOf(made, now.first)) continue;
        out += "  logical drive " + now.first + " moved its data from " + old + " to " + now.second + "\n";
    }
    return out;
}

inline std::string OldOrNew(const std::vector<std::string>& before, const std::vector<std::string>& clean,
                            const std::vector<std::string>& faulted) {
    const std::string out = NoDataDriveMoved(before, clean, faulted);
    if (Difference(before, faulted).empty() || Difference(clean, faulted).empty()) return out;
    return out + "  neither the old nor the new configuration; against the new one:\n" + Difference(clean, faulted);
}

// No configuration record is written for a logical drive whose record read was the one that
// failed: what would be written was never read.
inline std::string NoWriteOfAnUnreadRecord(const Sim::RequestLogEntry& faulted, const std::vector<Sim::RequestLogEntry>& run) {
    if (faulted.opcode != 0x50 || !faulted.commandBlock.empty()) return std::string();
    for (const Sim::RequestLogEntry& e : run)
        if (e.number > faulted.number && e.call == Sim::Call::ControlObject && e.commandBlock.empty() &&
            e.handle == faulted.handle && e.unit == faulted.unit && (e.opcode == 0x51 || e.opcode == 0x54))
            return "  the record of logical drive " + std::to_string(faulted.unit) + " was written after its read failed\n";
    return std::string();
}

// The number the library gives its next request.
inline uint64_t NextNumber() {
    const std::vector<Sim::RequestLogEntry> log = Sim::Control::RequestLog();
    return log.empty() ? 1 : log.back().number + 1;
}

// The request at that number is the one the clean run sent there.
inline bool Sent(const Sim::RequestLogEntry& request) {
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.number == request.number)
            return e.call == request.call && e.handle == request.handle && e.opcode == request.opcode &&
                   e.unit == request.unit && e.commandBlock == request.commandBlock;
    return false;
}

// The requests logged from that number on.
inline std::vector<Sim::RequestLogEntry> RequestsFrom(uint64_t first) {
    std::vector<Sim::RequestLogEntry> run;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.number >= first) run.push_back(e);
    return run;
}

// A fresh start with one fault in place of the request's answer (the library reset first);
// false, with the failure noted, when the start no longer reaches the request at its number.
inline bool StartWithFault(Sim::Fault f, const Sim::RequestLogEntry& request, const std::function<void()>& start,
                           uint64_t first, std::vector<std::string>& failures) {
    f.number = request.number;
    f.times = 1;
    Sim::Control::Reset();
    start();
    if (NextNumber() != first) {
        failures.push_back("the start is not repeatable: the work begins at another request\n");
        return false;
    }
    Sim::Control::InjectFault(f);
    return true;
}

struct FaultSweep {
    // A fresh host and state, after which the swept work starts (the library is reset first; the
    // start must not clear the request log, whose numbers place the faults).
    std::function<void()> start;
    // The work whose requests are swept.
    std::function<void()> work;
    // The fault put in place of one request's answer, or none to pass the request over.
    std::function<std::optional<Sim::Fault>(const Sim::RequestLogEntry&)> fault = LyingAnswer;
    // What runs once the faults are cleared (by default the work again).
    std::function<void()> settle;
    // The state compared with the clean run's.
    std::function<std::vector<std::string>()> image;
    // Why the state after a fault is not acceptable beside the clean run's, or the empty text
    // (by default: any difference).
    std::function<std::string(const std::vector<std::string>& clean, const std::vector<std::string>& faulted)> judge =
        Difference;
    // When set, judges instead with the state from before the work as well (taken after the
    // start of the clean run): for work that changes the hardware, whose state is either side.
    std::function<std::string(const std::vector<std::string>& before, const std::vector<std::string>& clean,
                              const std::vector<std::string>& faulted)>
        judgeChange;
    // A check of the requests of a faulted run (from the work's first on), given the faulted one.
    std::function<std::string(const Sim::RequestLogEntry& faulted, const std::vector<Sim::RequestLogEntry>& run)> check;

    // A sweep of work that changes the controllers: every controller command failed in turn, no
    // settling, and the configurations judged old-or-new with no record written that was not read.
    static FaultSweep OfConfiguration(std::function<void()> start, std::function<void()> work) {
        FaultSweep sweep;
        sweep.start = std::move(start);
        sweep.work = std::move(work);
        sweep.fault = FailingCommand;
        sweep.settle = [] {};
        sweep.image = ConfigurationImage;
        sweep.judgeChange = OldOrNew;
        sweep.check = NoWriteOfAnUnreadRecord;
        return sweep;
    }

    // One message per swept request whose fault is still seen after settling; empty when none.
    std::vector<std::string> Run() const {
        const auto Settle = [this] { (settle ? settle : work)(); };
        std::vector<std::string> failures;

        Sim::Control::Reset();
        start();
        const uint64_t first = NextNumber();
        const std::vector<std::string> before = image();
        work();
        const std::vector<Sim::RequestLogEntry> requests = RequestsFrom(first);
        Settle();
        const std::vector<std::string> expected = image();
        if (requests.empty()) failures.push_back("the work sent no request");

        for (const Sim::RequestLogEntry& request : requests) {
            std::optional<Sim::Fault> f = fault(request);
            if (!f) continue;
            if (!StartWithFault(*f, request, start, first, failures)) break;
            work();
            if (!Sent(request)) {
                failures.push_back(Describe(request) + ": the work sent another request there");
                continue;
            }
            Sim::Control::ClearFaults();
            std::string diff;
            if (check) diff += check(request, RequestsFrom(first));
            Settle();
            diff += judgeChange ? judgeChange(before, expected, image()) : judge(expected, image());
            if (!diff.empty()) failures.push_back(Describe(request) + " left:\n" + diff);
        }
        return failures;
    }

};

// ---- one configuration operation under three kinds of fault and five judges ----

// A controller or SCSI command answered with a failed completion (check condition, illegal
// request).
inline std::optional<Sim::Fault> FailingRequest(const Sim::RequestLogEntry& e) {
    if (e.call != Sim::Call::ControlObject) return std::nullopt;
    return Sim::Fault::Check(0x0E, 2, 5, 0x24, 0);
}

enum class FaultKind { Failing, Silent, Lying };

inline const char* KindName(FaultKind kind) {
    return kind == FaultKind::Failing ? "failing" : kind == FaultKind::Silent ? "silent" : "lying";
}

inline std::optional<Sim::Fault> FaultOf(FaultKind kind, const Sim::RequestLogEntry& e) {
    return kind == FaultKind::Failing ? FailingRequest(e) : kind == FaultKind::Silent ? SilentAnswer(e) : LyingAnswer(e);
}

// A key by a short digest, so that no key of the simulator is ever printed.
inline std::string KeyImage(const uint8_t* key, std::size_t n) {
    uint32_t h = 2166136261u;
    bool zero = true;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ key[i]) * 16777619u;
        zero = zero && key[i] == 0;
    }
    if (zero) return "key none";
    char text[24];
    std::snprintf(text, sizeof text, "key #%08X", h);
    return text;
}

// Everything a configuration operation writes, from the simulator's own tables: the
// configuration records (as ConfigurationImage gives them), each logical drive's state, size
// and first-generation access control, each controller's stored records, cache and
// accelerator settings, surface delay, access-control state, list and key, host attributes
// and connection names, the controller locks the hosts hold, and each switch's settings.
inline std::vector<std::string> HardwareImage() {
    std::vector<std::string> lines = ConfigurationImage();
    Sim::Control::WithHost([&](Sim::Host& host) {
        for (const Sim::Controller& c : host.Controllers()) {
            const std::string at = c.id + " ";
            for (const std::string& name : Sim::RecordNames()) {
                auto r = c.records.find(name);
                if (r != c.records.end())
                    lines.push_back(at + "record " + name + " " + Hex(r->second.data(), r->second.size()));
                else if (Sim::IsStoredRecord(name))
                    lines.push_back(at + "record " + name + " " + Hex(Sim::Bytes(Sim::RecordSize(name), 0).data(), Sim::RecordSize(name)));
            }
            const Sim::CacheState& k = c.cache;
            lines.push_back(at + "cache read " + std::to_string(k.readUnits) + " write " + std::to_string(k.writeUnits) +
                            " flags " + std::to_string(k.flags) + " accelerator off " + std::to_string(k.acceleratorOff) +
                            " map " + std::to_string(k.acceleratorOffMap));
            lines.push_back(at + "surface delay " + std::to_string(c.identity.surfaceDelayTenths));
            lines.push_back(at + "access " + (c.aclEnabled ? "on" : "off") + " generation " +
                            std::to_string(c.aclGeneration) + " " + KeyImage(c.accessKey.data(), c.accessKey.size()));
            for (const Sim::AccessEntry2& e : c.acl) {
                std::string luns;
                for (uint8_t l : e.luns) luns += " " + std::to_string(l);
                lines.push_back(at + "access entry " + Hex(e.id.data(), e.id.size()) + " kind " + std::to_string(e.kind) +
                                (e.grantedAll ? " all" : " luns") + luns);
            }
            lines.push_back(at + "host attributes generation " + std::to_string(c.attributesGeneration));
            for (const Sim::HostAttribute& h : c.hostAttributes)
                lines.push_back(at + "host attribute " + Hex(h.id.data(), h.id.size()) + " mode " + std::to_string(h.mode) +
                                " flags " + std::to_string(h.flags) + " name " + Hex(h.name.data(), h.name.size()));
            for (const Sim::ConnectionName& n : c.connectionNames)
                lines.push_back(at + "connection name " + Hex(n.id.data(), n.id.size()) + " " + Hex(n.name.data(), n.name.size()));
            for (const auto& entry : c.drives) {
                const Sim::LogicalDrive& d = entry.second;
                std::string spares;
                for (uint8_t s : d.activeSpares) spares += " " + std::to_string(s);
                lines.push_back(at + "drive " + std::to_string(entry.first) + " blocks " + std::to_string(d.blocks.BlockCount()) +
                                " status " + std::to_string(d.status) + " left " + std::to_string(d.blocksLeft) +
                                " rebuilding " + std::to_string(d.rebuildingDrive) + " spares" + spares +
                                " expand failed " + std::to_string(d.expandFailed) + " medium ready " +
                                std::to_string(d.mediaExchangeReady));
                lines.push_back(at + "drive " + std::to_string(entry.first) + " access " + (d.aclEnabled ? "on " : "off ") +
                                KeyImage(d.aclKey.data(), d.aclKey.size()));
                for (const Sim::AccessEntry1& e : d.acl)
                    lines.push_back(at + "drive " + std::to_string(entry.first) + " access entry " +
                                    Hex(e.first.data(), e.first.size()) + "/" + Hex(e.second.data(), e.second.size()) +
                                    (e.flag ? " flagged" : ""));
            }
        }
        for (const auto& lock : Sim::SharedControllerLocks()) lines.push_back("lock " + lock.first + " held by " + lock.second);
        for (const Sim::FibreSwitch& s : host.Switches())
            lines.push_back(s.id + " settings " + Hex(s.settings.data(), s.settings.size()));
    });
    return lines;
}

// Judge 1: an operation that reports success (1) changed the hardware when its clean run does.
inline std::string StatusTellsTheTruth(int status, const std::vector<std::string>& before,
                                       const std::vector<std::string>& clean, const std::vector<std::string>& faulted) {
    if (status != 1 || Difference(before, clean).empty() || !Difference(before, faulted).empty()) return std::string();
    return "  Status 1, but nothing of the change reached the hardware\n";
}

// Whether `write` is a write of the record that `read` reads: the configuration record of one
// logical drive, the controller parameters, the cache settings, the maintenance record, the
// connection-name table, a switch's settings block, an access-control list (not the disable,
// which carries no list) or the host attributes; on the same object.
inline bool WritesWhatItReads(const Sim::RequestLogEntry& read, const Sim::RequestLogEntry& write) {
    if (read.call != Sim::Call::ControlObject || write.call != Sim::Call::ControlObject || read.handle != write.handle)
        return false;
    if (read.commandBlock.empty() != write.commandBlock.empty()) return false;
    if (read.commandBlock.empty()) {
        switch (read.opcode) {
        case 0x50: return (write.opcode == 0x51 || write.opcode == 0x54) && write.unit == read.unit;
        case 0x64: return write.opcode == 0x63;
        case 0xC1: return write.opcode == 0xC0;
        case 0x17: return write.opcode == 0x16;
        case 0xD7: return write.opcode == 0xD6;
        default: return false;
        }
    }
    const auto action = [](const Sim::RequestLogEntry& e) { return e.commandBlock.size() > 1 ? e.commandBlock[1] & 0x1F : -1; };
    const uint8_t r = read.commandBlock[0], w = write.commandBlock[0];
    if (r == 0x3C) return w == 0x3B;
    if (r != 0x86 || w != 0x87) return false;
    if (action(read) == 0x19) return action(write) == 0x19;
    return action(read) == 0x00 && (action(write) == 0x00 || (action(write) == 0x01 && write.dataOut.size() != 12));
}

inline bool IsRead(const Sim::RequestLogEntry& e) {
    if (e.call != Sim::Call::ControlObject || e.mode != 1) return false;
    if (e.commandBlock.empty()) return true;
    return e.commandBlock[0] == 0x3C || e.commandBlock[0] == 0x86;
}

// Judge 3: after a read that was refused or came back empty, its record is not written again
// until it was read once more.
inline std::string NoWriteOfAReadThatFailed(const Sim::RequestLogEntry& faulted, const std::vector<Sim::RequestLogEntry>& run) {
    if (!IsRead(faulted)) return std::string();
    for (const Sim::RequestLogEntry& e : run) {
        if (e.number <= faulted.number) continue;
        if (IsRead(e) && e.handle == faulted.handle && e.opcode == faulted.opcode && e.unit == faulted.unit &&
            e.commandBlock.size() == faulted.commandBlock.size() &&
            (e.commandBlock.empty() || (e.commandBlock[0] == faulted.commandBlock[0] && e.commandBlock[1] == faulted.commandBlock[1])))
            return std::string();  // read again, cleanly
        if (WritesWhatItReads(faulted, e))
            return "  " + Describe(e) + " wrote the record whose read failed\n";
    }
    return std::string();
}

// The lines of a tree image without the attributes and operations of these names; without
// "ArrayLetter", the letters of the arrays' names go too.
inline std::vector<std::string> Without(const std::vector<std::string>& image, const std::vector<std::string>& names) {
    if (names.empty()) return image;
    const bool letters = std::find(names.begin(), names.end(), "ArrayLetter") != names.end();
    std::vector<std::string> out;
    for (const std::string& line : image) {
        bool dropped = false;
        std::string kept = line;
        if (letters)
            for (std::size_t at = kept.find("ARRAY_"); at != std::string::npos && at + 6 < kept.size();
                 at = kept.find("ARRAY_", at + 6))
                kept[at + 6] = '*';
        for (const std::string& n : names) {
            if (line.find(": " + n + " = ") != std::string::npos) dropped = true;
            const std::size_t at = kept.find(" " + n, kept.find(": operations"));
            if (kept.find(": operations") != std::string::npos && at != std::string::npos &&
                (at + n.size() + 1 == kept.size() || kept[at + n.size() + 1] == ' '))
                kept.erase(at, n.size() + 1);
        }
        if (!dropped) out.push_back(kept);
    }
    return out;
}

// One configuration operation swept: run cleanly, then once per request of its run with that
// request faulted. After each faulted run: its Status tells the truth, the hardware holds the
// state from before or the clean run's, no record whose read failed was written, no data drive
// lost its place, and the tree re-enumerated once is the tree built fresh over that hardware.
struct ConfigurationSweep {
    // A fresh host and a tree that has read it (the library is reset first; the start must not
    // clear the request log, whose numbers place the faults).
    std::function<void()> start;
    std::function<Core::StatusPtr()> work;
    // The next re-enumeration of the tree, and a tree built fresh in its place over the same
    // hardware; `tree` images the tree as it is.
    std::function<void()> reenumerate;
    std::function<void()> rebuild;
    std::function<std::vector<std::string>()> tree;
    // Names of attributes and operations that no read can set, which the fifth judge leaves out.
    std::vector<std::string> unread;
    // Reads whose all-zero answer is a true one where the operation sends them: a silent
    // answer to them cannot be told from the truth, and the third judge leaves them out.
    std::function<bool(const Sim::RequestLogEntry&)> emptyIsTrue;

    std::string TreeMatchesTheHardware() const {
        reenumerate();
        const std::vector<std::string> read = Without(tree(), unread);
        rebuild();
        const std::string diff = Difference(Without(tree(), unread), read);
        return diff.empty() ? diff : "  the re-enumerated tree is not the tree of the hardware:\n" + diff;
    }

    std::vector<std::string> Run(FaultKind kind) const {
        std::vector<std::string> failures;
        Sim::Control::Reset();
        start();
        const uint64_t first = NextNumber();
        const std::vector<std::string> before = HardwareImage();
        const Core::StatusPtr done = work();
        const std::vector<Sim::RequestLogEntry> requests = RequestsFrom(first);
        const std::vector<std::string> clean = HardwareImage();
        if (!done || done->getValue() != 1)
            failures.push_back("the clean run fails: " + (done ? done->getDescription() : std::string("not offered")) + "\n");
        if (Difference(before, clean).empty()) failures.push_back("the clean run changes nothing\n");
        const std::string cleanTree = TreeMatchesTheHardware();
        if (!cleanTree.empty()) failures.push_back("the clean run left:\n" + cleanTree);
        if (!failures.empty()) return failures;

        for (const Sim::RequestLogEntry& request : requests) {
            std::optional<Sim::Fault> f = FaultOf(kind, request);
            if (!f) continue;
            if (!StartWithFault(*f, request, start, first, failures)) break;
            const Core::StatusPtr status = work();
            Sim::Control::ClearFaults();
            if (!Sent(request)) {
                failures.push_back(Describe(request) + ": the work sent another request there\n");
                continue;
            }
            const std::vector<std::string> faulted = HardwareImage();
            const std::vector<Sim::RequestLogEntry> run = RequestsFrom(first);
            // A silent answer to a write is the transport's success: only reading every record
            // back after its write could tell, which no operation does. A lie to a record that
            // the run then writes back is a record like any other to a read-modify-write. Both
            // are judged on what was written, the data maps and the tree, not on the outcome.
            const bool silentWrite = kind == FaultKind::Silent && request.mode == 2;
            const bool lieWrittenBack =
                kind == FaultKind::Lying && std::any_of(run.begin(), run.end(), [&](const Sim::RequestLogEntry& e) {
                    return e.number > request.number && WritesWhatItReads(request, e);
                });
            std::string diff;
            if (!silentWrite && !lieWrittenBack) {
                diff += StatusTellsTheTruth(status ? status->getValue() : -1, before, clean, faulted);
                diff += OldOrNew(before, clean, faulted);
            } else {
                diff += NoDataDriveMoved(before, clean, faulted);
            }
            if (kind != FaultKind::Lying && !(kind == FaultKind::Silent && emptyIsTrue && emptyIsTrue(request)))
                diff += NoWriteOfAReadThatFailed(request, run);
            diff += TreeMatchesTheHardware();
            if (!diff.empty()) failures.push_back(Describe(request) + " " + KindName(kind) + " left:\n" + diff);
        }
        return failures;
    }
};

}  // namespace SweepTest
