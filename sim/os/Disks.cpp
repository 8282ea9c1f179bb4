/*
 * Presents the logical drives of the simulated controllers as operating-system disks and answers
 * address, pass-through and rescan queries on them. A disk number is not stored: it is found by
 * walking controllers and drives in host order and counting only drives with a nonzero handle, so
 * FindDisk, DiskPaths and DiskNumberOf must keep counting alike. The platform queries take the
 * library's lock, resolve the path, log a request and let an injected fault replace the answer
 * before the model carries out the command.
 */
#include "sim/os/Disks.h"

#include "sim/hardware/ScsiCommands.h"
#include "sim/quillon/Library.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace Os {
namespace {

const char kPrefix[] = "\\\\.\\PhysicalDrive";

struct Disk {
    unsigned number = 0;
    unsigned controller = 0;
    // Points into the host's own drive table, so it may be used only while the library's lock is
    // held.
    LogicalDrive* drive = nullptr;
};

bool FindDisk(Host& host, const std::string& path, Disk& out) {
    const std::string prefix = kPrefix;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    unsigned number = 0;
    const std::string digits = path.substr(prefix.size());
    // Four digits at most keep the number at 9999 or below, so the sum below cannot overflow.
    // Signs, blanks and trailing text are refused, while leading zeros pass: "0007" is disk 7.
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    for (char c : digits) number = number * 10 + static_cast<unsigned>(c - '0');
    unsigned n = 0, controller = 0;
    for (Controller& c : host.Controllers()) {
        for (auto& entry : c.drives) {
            if (entry.second.handle == 0) continue;  // not yet seen by a bus rescan
            // Compares before counting: for number 1 the first visible drive compares as 0 and the
            // second as 1, which matches.
            if (n++ == number) {
                out = Disk{number, controller, &entry.second};
                return true;
            }
        }
        // Counts controllers without visible drives too, so the index is the position in the
        // host's list.
        ++controller;
    }
    return false;
}

// Looks the disk up and applies faults; false when the call fails.
bool Start(Library& lib, Call call, const std::string& path, Disk& disk, RequestLogEntry*& entry) {
    Host* host = lib.CurrentHost();
    if (host == nullptr || !FindDisk(*host, path, disk)) return false;
    // Logged only after the path has named a disk, so a wrong path leaves no entry and uses up no
    // fault.
    entry = &lib.Begin(call, disk.number, 0);
    const Fault* f = lib.Match(*entry);
    // Whatever its action, a matching fault fails the call here; only SendPassThrough tells the
    // actions apart.
    return f == nullptr;
}

}  // namespace

std::string DiskPath(unsigned number) { return kPrefix + std::to_string(number); }

std::vector<std::string> DiskPaths() {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    std::vector<std::string> paths;
    if (Host* host = lib.CurrentHost()) {
        unsigned n = 0;
        for (const Controller& c : host->Controllers())
            for (const auto& entry : c.drives)
                if (entry.second.handle != 0) paths.push_back(DiskPath(n++));
    }
    return paths;
}

// Takes no lock itself, as its caller already holds it. On false, the number is left as it was.
bool DiskNumberOf(const Host& host, const std::string& controller, uint8_t drive, unsigned& number) {
    unsigned n = 0;
    for (const Controller& c : host.Controllers())
        for (const auto& entry : c.drives) {
            if (entry.second.handle == 0) continue;
            if (c.id == controller && entry.first == drive) {
                number = n;
                return true;
            }
            ++n;
        }
    return false;
}

}  // namespace Os
}  // namespace Sim

// The Linux platform's disk queries, answered from the model.
namespace Platform {
namespace SystemDisks {

using namespace Sim;
using namespace Sim::Os;

bool GetScsiAddress(const std::string& path, ScsiAddress& address) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Disk disk;
    RequestLogEntry* e = nullptr;
    if (!Start(lib, Call::DiskAddress, path, disk, e)) return false;
    // Ports start at 2: a drive of the first controller reports port 2, one of the second port 3.
    address.portNumber = static_cast<uint8_t>(2 + disk.controller);
    address.pathId = 0;
    address.targetId = disk.drive->number;
    address.lun = 0;
    return true;
}

// True means only that the request was carried; the device's verdict is in scsiStatus and the
// sense bytes.
bool SendPassThrough(const std::string& path, const ScsiAddress&, PassThroughRequest& request) {
    // Kept aside because senseLength is both input and output: it arrives as the buffer's capacity
    // and leaves as the count of bytes returned.
    const uint32_t senseCapacity = request.senseLength;
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Disk disk;
    RequestLogEntry* e = nullptr;
    // Start is not used here because it matches faults at once, and a fault may select on the
    // command's first byte, which has to be in the entry first.
    Host* host = lib.CurrentHost();
    if (host == nullptr || !FindDisk(*host, path, disk)) return false;
    e = &lib.Begin(Call::DiskPassThrough, disk.number, 0);
    if (request.commandBlock != nullptr)
        e->commandBlock.assign(request.commandBlock,
                               request.commandBlock + std::min<uint8_t>(request.commandBlockLength, 16));
    e->length = request.dataLength;
    if (!request.dataIn && request.data != nullptr) {
        const uint8_t* out = static_cast<const uint8_t*>(request.data);
        e->dataOut.assign(out, out + request.dataLength);
    }
    if (const Fault* f = lib.Match(*e)) {
        switch (f->action) {
        case Fault::Action::LibraryCode: return false;
        // Reports success without running the command, and leaves the data buffer untouched.
        case Fault::Action::Silent:
            request.scsiStatus = 0;
            request.senseLength = 0;
            return true;
        case Fault::Action::Answer:
            if (request.dataIn) CopyScriptedAnswer(request.data, request.dataLength, f->answer);
            request.scsiStatus = 0;
            request.senseLength = 0;
            return true;
        case Fault::Action::Completion: {
            const Bytes sense = FixedSense(f->senseKey, f->asc, f->qualifier);
            request.scsiStatus = f->scsiStatus;
            // Cut to the caller's capacity, so a buffer of 8 gets the first 8 sense bytes.
            request.senseLength = std::min<uint32_t>(senseCapacity, static_cast<uint32_t>(sense.size()));
            if (request.sense) std::memcpy(request.sense, sense.data(), request.senseLength);
            return true;
        }
        }
    }
    HostObject* object = host->Find(disk.drive->handle);
    ScsiCall call{*host, *object, request.commandBlock, request.commandBlockLength, static_cast<uint8_t*>(request.data),
                  request.dataLength, !request.dataIn};
    const Outcome outcome = ExecuteScsi(call);
    request.scsiStatus = outcome.scsiStatus;
    request.senseLength = 0;
    // Sense is handed out only with a nonzero status; a good command returns length 0.
    if (outcome.scsiStatus != 0 && request.sense != nullptr) {
        request.senseLength = std::min<uint32_t>(senseCapacity, static_cast<uint32_t>(outcome.sense.size()));
        std::memcpy(request.sense, outcome.sense.data(), request.senseLength);
    }
    return true;
}

bool RescanBus(const std::string& path) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Disk disk;
    RequestLogEntry* e = nullptr;
    if (!Start(lib, Call::DiskRescan, path, disk, e)) return false;
    // The rescan is only counted, under the drive's handle; no drives are looked for here.
    ++lib.CurrentHost()->Rescans()[disk.drive->handle];
    return true;
}

}  // namespace SystemDisks
}  // namespace Platform
