// The seven library functions over the simulated hardware.
#include "access/quillon.h"

#include "sim/hardware/BmicCommands.h"
#include "sim/hardware/ScsiCommands.h"
#include "sim/quillon/Library.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace Sim;

namespace {

// Codes of the simulated library beyond the ones callers rely on.
constexpr QuillonCode kOk = QuillonOk;
constexpr QuillonCode kNoMore = QuillonNoMore;
constexpr QuillonCode kNotReady = 1;
constexpr QuillonCode kBadHandle = 2;
constexpr QuillonCode kNotSupported = 5;
constexpr QuillonCode kBadLength = 6;

// The request blocks of this build: address fields as wide as a pointer.
constexpr std::size_t A = sizeof(void*);
// The fields are packed without padding: 41 bytes with 8-byte pointers, 33 with 4-byte ones.
// ControlBmic's offsets follow from this layout and must change with it.
constexpr std::size_t kControllerBlockSize = 25 + 2 * A;
// Packed as well: 44 bytes with 8-byte pointers, 32 with 4-byte ones.
constexpr std::size_t kScsiBlockSize = 20 + 3 * A;

// Turns an address read from a request block into a pointer; address 0 becomes null, which the
// callers' checks rely on.
template <class T>
T* At(uint64_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// Writes the sense bytes that fit the caller's buffer; the length field reports `reported`.
uint32_t WriteSense(uint64_t senseAddress, uint32_t capacity, const Bytes& sense) {
    // The result is the count that fits, so 18 sense bytes with a capacity of 8 give 8. It is the
    // same when the address is 0 and nothing is written.
    const uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(sense.size()));
    if (senseAddress != 0 && n > 0) std::memcpy(At<uint8_t>(senseAddress), sense.data(), n);
    return n;
}

// Holds the library's lock for one call and adds the call's time to the library's busy time.
struct Guard : Library::TimedLock {
    // The entry points declare it first, so their log entry is filled in and finished while the
    // lock is still held.
    Guard() : TimedLock(&Library::busyNanoseconds) {}
};

// What a write carries, as the caller's buffer holds it when the request arrives.
void LogDataOut(RequestLogEntry& e, const uint8_t* data) {
    // Reads the entry's length, which has to be set before this is called.
    if (data != nullptr) e.dataOut.assign(data, data + e.length);
}

QuillonCode Finish(RequestLogEntry& e, QuillonCode code) {
    e.result = code;
    return code;
}

// Applies a fault of the logged call and finds the host; true with `code` set when the call
// ends here.
bool Intercept(Library& lib, RequestLogEntry& e, Host*& host, QuillonCode& code) {
    // Faults come before the host check, so one can answer even when no host could be loaded.
    if (const Fault* f = lib.Match(e)) {
        // An action other than LibraryCode ends the call with success, and the caller's output
        // arguments stay unwritten.
        code = f->action == Fault::Action::LibraryCode ? f->libraryCode : kOk;
        return true;
    }
    host = lib.CurrentHost();
    if (host == nullptr) {
        code = kNotReady;
        return true;
    }
    return false;
}

// The outcome a fault puts in place of the device's, writing its answer when it has one.
Outcome FaultOutcome(const Fault& f, uint8_t* data, uint32_t length) {
    if (f.action == Fault::Action::Answer) {
        CopyScriptedAnswer(data, length, f.answer);
        return Outcome::Success();
    }
    // Reached for a Completion fault, since both callers deal with LibraryCode and Silent
    // beforehand. No data is written in this case.
    return Outcome{f.completionCode, f.scsiStatus, FixedSense(f.senseKey, f.asc, f.qualifier)};
}

QuillonCode ControlBmic(Host& host, HostObject& object, RequestLogEntry& e, uint32_t mode, uint8_t* b,
                        uint32_t length) {
    // Checked before the block is read, because the offsets below hold for this size only. A block
    // of another size returns before faults are matched.
    if (length != kControllerBlockSize) return kBadLength;
    // The request's fields go into the log entry first, so that Match can select on opcode and
    // unit.
    e.opcode = b[0];
    e.parameter = static_cast<uint32_t>(LoadLE(b + 1, 4));
    e.unit = b[5];
    e.length = static_cast<uint32_t>(LoadLE(b + 6 + A, 4));
    e.location = static_cast<uint32_t>(LoadLE(b + 21 + 2 * A, 4));
    uint8_t* data = At<uint8_t>(LoadLE(b + 6, A));
    // Mode 2 carries data from the caller to the device, mode 1 the other way.
    if (mode == 2) LogDataOut(e, data);
    const Fault* fault = Library::Get().Match(e);
    // This return and the next leave the block's status, sense length and completion code as the
    // caller set them.
    if (fault && fault->action == Fault::Action::LibraryCode) return fault->libraryCode;
    if (fault && fault->action == Fault::Action::Silent) return kOk;
    // Tested after the faults, so a LibraryCode or Silent fault also works on an object without a
    // controller.
    if (object.controller == nullptr) return kNotSupported;

    const uint64_t senseAddress = LoadLE(b + 14 + A, A);
    const uint32_t senseCapacity = static_cast<uint32_t>(LoadLE(b + 14 + 2 * A, 4));
    Outcome outcome;
    uint32_t reportedSense;
    if (fault) {
        outcome = FaultOutcome(*fault, mode == 1 ? data : nullptr, e.length);
        WriteSense(senseAddress, senseCapacity, outcome.sense);
        // The length reported is the fault's own, not the count written, so the two can differ.
        reportedSense = fault->senseLength;
    } else {
        BmicCall call{host, *object.controller, e.opcode, e.parameter, e.unit, e.location, mode, data, e.length};
        outcome = ExecuteBmic(call);
        reportedSense = WriteSense(senseAddress, senseCapacity, outcome.sense);
    }
    // This field came in as the sense capacity and goes out as the sense length. With 8-byte
    // pointers it sits at offset 30, the status at 34 and the completion code at 35.
    StoreLE(b + 14 + 2 * A, 4, outcome.Good() ? 0 : reportedSense);
    b[18 + 2 * A] = outcome.scsiStatus;
    StoreLE(b + 19 + 2 * A, 2, outcome.completionCode);
    return kOk;
}

QuillonCode ControlScsi(Host& host, HostObject& object, RequestLogEntry& e, uint32_t mode, uint8_t* b,
                        uint32_t length) {
    if (length != kScsiBlockSize) return kBadLength;
    // The block holds the command's address, not its bytes.
    const uint8_t* cdb = At<const uint8_t>(LoadLE(b, A));
    const uint8_t cdbLength = b[A];
    // The log keeps at most 16 command bytes; ExecuteScsi still receives the caller's full length.
    if (cdb != nullptr) e.commandBlock.assign(cdb, cdb + std::min<uint8_t>(cdbLength, 16));
    e.length = static_cast<uint32_t>(LoadLE(b + 2 * A + 1, 4));
    uint8_t* data = At<uint8_t>(LoadLE(b + A + 1, A));
    if (mode == 2) LogDataOut(e, data);
    const Fault* fault = Library::Get().Match(e);
    if (fault && fault->action == Fault::Action::LibraryCode) return fault->libraryCode;
    if (fault && fault->action == Fault::Action::Silent) return kOk;
    // SCSI requests are also accepted by a fibre switch, whereas ControlBmic needs a controller.
    if (object.controller == nullptr && object.fibreSwitch == nullptr) return kNotSupported;

    const uint64_t senseAddress = LoadLE(b + 2 * A + 14, A);
    const uint32_t senseCapacity = static_cast<uint32_t>(LoadLE(b + 3 * A + 14, 4));
    Outcome outcome;
    uint32_t reportedSense;
    if (fault) {
        outcome = FaultOutcome(*fault, mode == 1 ? data : nullptr, e.length);
        WriteSense(senseAddress, senseCapacity, outcome.sense);
        reportedSense = fault->senseLength;
    } else {
        ScsiCall call{host, object, cdb, cdbLength, data, e.length, mode == 2};
        outcome = ExecuteScsi(call);
        reportedSense = WriteSense(senseAddress, senseCapacity, outcome.sense);
    }
    b[2 * A + 13] = outcome.scsiStatus;
    // The SCSI status alone decides here: with status 0 the sense length is cleared even if the
    // completion code reports an error. ControlBmic asks the whole outcome instead.
    StoreLE(b + 3 * A + 14, 4, outcome.scsiStatus == 0 ? 0 : reportedSense);
    StoreLE(b + 3 * A + 18, 2, outcome.completionCode);
    return kOk;
}

}  // namespace

extern "C" {

QuillonCode QUILLON_CALL QuillonInitStatus(void) {
    Guard g;
    RequestLogEntry& e = g.lib.Begin(Call::InitStatus, 0, 0);
    Host* host = nullptr;
    QuillonCode early = kOk;
    // Ends with the fault's code, with kNotReady when no host could be loaded, or with success.
    return Finish(e, Intercept(g.lib, e, host, early) ? early : kOk);
}

QuillonCode QUILLON_CALL QuillonOpenObject(uint32_t, uint32_t rootId, QuillonHandle* handle, uint32_t, uint32_t) {
    Guard g;
    RequestLogEntry& e = g.lib.Begin(Call::OpenObject, 0, rootId);
    Host* host = nullptr;
    QuillonCode early = kOk;
    if (Intercept(g.lib, e, host, early)) return Finish(e, early);
    // A root handle of 0 means the host has no such root. This is tested before the handle
    // pointer, so an unknown root with a null pointer gives kNoMore.
    const uint32_t root = host->RootHandle(rootId);
    if (root == 0) return Finish(e, kNoMore);
    if (handle == nullptr) return Finish(e, kBadHandle);
    *handle = root;
    // Filled in only now, so a fault that selects on the handle sees 0 for this call.
    e.handle = root;
    return Finish(e, kOk);
}

// Callers raise the index from 0 until kNoMore: with three children, 0 to 2 succeed and 3 ends the
// list. A relation the object does not have ends it at index 0.
QuillonCode QUILLON_CALL QuillonEnumObject(QuillonHandle parent, uint32_t relation, uint32_t index,
                                           QuillonHandle* child, uint32_t, uint32_t) {
    Guard g;
    RequestLogEntry& e = g.lib.Begin(Call::EnumObject, parent, relation);
    e.index = index;
    Host* host = nullptr;
    QuillonCode early = kOk;
    if (Intercept(g.lib, e, host, early)) return Finish(e, early);
    HostObject* object = host->Find(parent);
    if (object == nullptr || child == nullptr) return Finish(e, kBadHandle);
    // A controller reached through another path lists the logical drives of its own object.
    if (relation == kRelationLogicalDrives && object->role == ObjectRole::Target && object->controller != nullptr &&
        object->controller->handle != parent)
        if (HostObject* own = host->Find(object->controller->handle)) object = own;
    auto it = object->children.find(relation);
    if (it == object->children.end() || index >= it->second.size()) return Finish(e, kNoMore);
    *child = it->second[index];
    return Finish(e, kOk);
}

QuillonCode QUILLON_CALL QuillonGetObjectInfo(QuillonHandle handle, uint32_t kind, uint32_t, void* buffer,
                                              uint32_t* length) {
    Guard g;
    RequestLogEntry& e = g.lib.Begin(Call::GetObjectInfo, handle, kind);
    // Logs the capacity the caller offers, before the length is overwritten with the real size.
    e.length = length ? *length : 0;
    Host* host = nullptr;
    QuillonCode early = kOk;
    if (Intercept(g.lib, e, host, early)) return Finish(e, early);
    HostObject* object = host->Find(handle);
    if (object == nullptr) return Finish(e, kBadHandle);
    auto it = object->info.find(kind);
    if (it == object->info.end()) return Finish(e, kNotSupported);
    // A null buffer is refused without telling the needed size; only a buffer that is too short
    // gets it.
    if (length == nullptr || buffer == nullptr) return Finish(e, kBadLength);
    const uint32_t size = static_cast<uint32_t>(it->second.size());
    // Nothing is copied in part. For 64 bytes of information and a buffer of 16, the length
    // becomes 64 and the caller can repeat the call with enough room.
    if (*length < size) {
        *length = size;
        return Finish(e, kBadLength);
    }
    std::memcpy(buffer, it->second.data(), size);
    *length = size;
    return Finish(e, kOk);
}

QuillonCode QUILLON_CALL QuillonSetObjectInfo(QuillonHandle handle, uint32_t kind, uint32_t, const void* buffer,
                                              uint32_t length) {
    Guard g;
    RequestLogEntry& e = g.lib.Begin(Call::SetObjectInfo, handle, kind);
    e.length = length;
    Host* host = nullptr;
    QuillonCode early = kOk;
    if (Intercept(g.lib, e, host, early)) return Finish(e, early);
    HostObject* object = host->Find(handle);
    if (object == nullptr) return Finish(e, kBadHandle);
    // A bus rescan is the one kind that can be set, and only on a controller or a fibre switch.
    if (kind != QuillonInfoBusRescan || (object->controller == nullptr && object->fibreSwitch == nullptr))
        return Finish(e, kNotSupported);
    // The buffer must be present and exactly 10 bytes long, but its content is not read.
    if (buffer == nullptr || length != 10) return Finish(e, kBadLength);
    // Counted for switches too, though only a controller then has its drives rescanned.
    ++host->Rescans()[handle];
    if (object->controller != nullptr) host->Rescan(*object->controller);
    return Finish(e, kOk);
}

QuillonCode QUILLON_CALL QuillonControlObject(QuillonHandle handle, uint32_t code, uint32_t mode, void* block,
                                              uint32_t length, uint32_t, uint32_t) {
    Guard g;
    RequestLogEntry& e = g.lib.Begin(Call::ControlObject, handle, code);
    e.mode = mode;
    e.blockLength = length;
    // Intercept is not used here, because faults are to be matched once the block has been
    // decoded. Matching here as well would count one request twice against a fault's limit.
    Host* host = g.lib.CurrentHost();
    if (host == nullptr) return Finish(e, kNotReady);
    HostObject* object = host->Find(handle);
    uint8_t* b = static_cast<uint8_t*>(block);
    if (object == nullptr || b == nullptr) {
        // A bad handle or block still goes through Match. Only a LibraryCode fault changes the
        // result, but another matching fault is counted as fired too.
        const Fault* f = g.lib.Match(e);
        if (f && f->action == Fault::Action::LibraryCode) return Finish(e, f->libraryCode);
        return Finish(e, kBadHandle);
    }
    if (code == QuillonControlBmic) return Finish(e, ControlBmic(*host, *object, e, mode, b, length));
    if (code == QuillonControlScsi) return Finish(e, ControlScsi(*host, *object, e, mode, b, length));
    // The helpers above do their own matching, so this covers only codes that neither of them
    // handles.
    const Fault* f = g.lib.Match(e);
    if (f && f->action == Fault::Action::LibraryCode) return Finish(e, f->libraryCode);
    return Finish(e, kNotSupported);
}

QuillonCode QUILLON_CALL QuillonCloseObject(QuillonHandle handle) {
    Guard g;
    RequestLogEntry& e = g.lib.Begin(Call::CloseObject, handle, 0);
    Host* host = nullptr;
    QuillonCode early = kOk;
    if (Intercept(g.lib, e, host, early)) return Finish(e, early);
    // Nothing is released: handles name objects of the host, so closing only checks that the
    // object exists, and closing it twice succeeds twice.
    return Finish(e, host->Find(handle) ? kOk : kBadHandle);
}

}  // extern "C"
