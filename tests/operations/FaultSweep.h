#pragma once
// A fault sweep over the simulated library: the work of a test is run once cleanly, then once
// more for each request it sends, with that one request answered by a fault; after the faults
// are cleared and the state settles, it must be the state of the clean run. A sweep names the
// requests whose fault left something behind, with what differs.
#include "core/Device.h"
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
inline std::string OldOrNew(const std::vector<std::string>& before, const std::vector<std::string>& clean,
                            const std::vector<std::string>& faulted) {
    std::string out;
    const auto kept = DataMaps(before);
    for (const auto& now : DataMaps(faulted))
        for (const auto& was : kept)
            if (now.first == was.first && now.second != was.second)
                out += "  logical drive " + now.first + " moved its data from " + was.second + " to " + now.second + "\n";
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
        std::vector<Sim::RequestLogEntry> requests;
        for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
            if (e.number >= first) requests.push_back(e);
        Settle();
        const std::vector<std::string> expected = image();
        if (requests.empty()) failures.push_back("the work sent no request");

        for (const Sim::RequestLogEntry& request : requests) {
            std::optional<Sim::Fault> f = fault(request);
            if (!f) continue;
            f->number = request.number;
            f->times = 1;
            Sim::Control::Reset();
            start();
            if (NextNumber() != first) {
                failures.push_back("the start is not repeatable: the work begins at another request");
                break;
            }
            Sim::Control::InjectFault(*f);
            work();
            if (!Sent(request)) {
                failures.push_back(Describe(request) + ": the work sent another request there");
                continue;
            }
            Sim::Control::ClearFaults();
            std::string diff;
            if (check) {
                std::vector<Sim::RequestLogEntry> run;
                for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
                    if (e.number >= first) run.push_back(e);
                diff += check(request, run);
            }
            Settle();
            diff += judgeChange ? judgeChange(before, expected, image()) : judge(expected, image());
            if (!diff.empty()) failures.push_back(Describe(request) + " left:\n" + diff);
        }
        return failures;
    }

private:
    static uint64_t NextNumber() {
        const std::vector<Sim::RequestLogEntry> log = Sim::Control::RequestLog();
        return log.empty() ? 1 : log.back().number + 1;
    }
    // The request at that number is the one the clean run sent there.
    static bool Sent(const Sim::RequestLogEntry& request) {
        for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
            if (e.number == request.number)
                return e.call == request.call && e.handle == request.handle && e.opcode == request.opcode &&
                       e.unit == request.unit && e.commandBlock == request.commandBlock;
        return false;
    }
};

}  // namespace SweepTest
