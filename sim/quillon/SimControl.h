#pragma once
// Test control of the simulated library: which host it serves, the log of every request it
// received, injected faults, and a reset between tests. Every call takes the library's lock.
#include "sim/hardware/Model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

enum class Call {
    InitStatus,
    OpenObject,
    EnumObject,
    GetObjectInfo,
    SetObjectInfo,
    ControlObject,
    CloseObject,
    // The simulated operating system's disks (handle: the disk number).
    DiskAddress,
    DiskPassThrough,
    DiskRescan,
    // Its volumes (handle: the volume's position in the host's list; length: the buffer size).
    DosDevices,
    VolumeSearch,
    VolumeExtents,
};

struct RequestLogEntry {
    uint64_t number = 0;  // 1-based, counted from the last reset
    Call call = Call::InitStatus;
    uint32_t handle = 0;
    uint32_t code = 0;   // root id, relation, information kind or control code
    uint32_t index = 0;  // enumeration index
    uint32_t mode = 0;
    uint32_t blockLength = 0;           // controller and SCSI requests: the request block's size
    uint8_t opcode = 0;                 // controller requests
    std::vector<uint8_t> commandBlock;  // SCSI requests
    uint32_t parameter = 0;
    uint8_t unit = 0;
    uint32_t location = 0;
    uint32_t length = 0;  // data length (information buffer length for object information)
    std::vector<uint8_t> dataOut;  // the data of a data-out request as it reached the library
    uint32_t result = 0;  // the code returned
};

struct Fault {
    enum class Action {
        LibraryCode,  // the call returns `libraryCode` and does nothing
        Completion,   // the request is answered with the completion code, status and sense
        Silent,       // the call returns 0 but does nothing and writes nothing
        Answer,       // a data-in request is answered with `answer` (zero-filled after it), status 0
    };

    // What the fault applies to; an unset field matches anything.
    std::optional<Call> call;
    std::optional<uint32_t> handle;
    std::optional<uint32_t> code;     // root id, relation, kind or control code
    std::optional<uint8_t> command;   // controller opcode, or the first command-block byte
    std::optional<uint8_t> unit;
    std::optional<uint64_t> number;   // request number since the last reset

    Action action = Action::LibraryCode;
    uint32_t libraryCode = 1;
    uint16_t completionCode = 1;
    uint8_t scsiStatus = 2;
    uint8_t senseKey = 0;
    uint8_t asc = 0;
    uint8_t qualifier = 0;
    uint32_t senseLength = 18;  // sense bytes reported
    std::vector<uint8_t> answer;
    int times = -1;             // how often it fires; -1 for always

    static Fault Code(Call call, uint32_t libraryCode) {
        Fault f;
        f.call = call;
        f.libraryCode = libraryCode;
        return f;
    }
    static Fault Answering(Call call, std::vector<uint8_t> bytes) {
        Fault f;
        f.call = call;
        f.action = Action::Answer;
        f.answer = std::move(bytes);
        return f;
    }
    static Fault Check(uint16_t completion, uint8_t status, uint8_t key, uint8_t asc, uint8_t qualifier) {
        Fault f;
        f.call = Call::ControlObject;
        f.action = Action::Completion;
        f.completionCode = completion;
        f.scsiStatus = status;
        f.senseKey = key;
        f.asc = asc;
        f.qualifier = qualifier;
        return f;
    }
};

namespace Control {

// Serves the host built in code from now on.
void UseHost(std::unique_ptr<Host> host);
// Loads a description; on error the current host stays and `error` names the file and place.
bool LoadHostFile(const std::string& path, std::string& error);
bool LoadHostText(const std::string& json, const std::string& source, std::string& error);
// The host of QUILLON_SIM_HOST, or the built-in default when it is unset.
bool UseConfiguredHost(std::string& error);
// Back to the configured host, with an empty log, no faults and request numbers from 1.
void Reset();

// The log keeps the latest entries: past the limit the oldest are dropped (their numbers
// stay counted). Reset restores the default limit.
constexpr std::size_t kDefaultRequestLogLimit = 10000;
std::vector<RequestLogEntry> RequestLog();
// Each entry of the log in order, read in place under the library's lock: counting over a long
// log without copying it. `visit` must not call the library.
void ForEachRequestLogEntry(const std::function<void(const RequestLogEntry&)>& visit);
void ClearRequestLog();
void SetRequestLogLimit(std::size_t entries);
// Time spent inside the library's functions since the process started, from the moment each
// call holds the library's lock to its return: the hardware model's work and the request log's
// bookkeeping, not the wait for the lock nor the call's way in and out.
uint64_t LibraryNanoseconds();
// The same for the simulated operating system's disk and volume calls, which the Linux platform
// makes in place of the system's.
uint64_t SystemNanoseconds();
// Why the configured host description was rejected (file, place and reason); empty while a
// host is served.
std::string HostError();
void InjectFault(const Fault& fault);
void ClearFaults();

// Runs `f` on the live host under the library's lock (for setting up or inspecting state).
void WithHost(const std::function<void(Host&)>& f);

}  // namespace Control
}  // namespace Sim

// The same for callers outside C++ (the example client looks it up by name, so it also runs
// over a library that has no such call): the error's length, with at most capacity - 1 of
// its bytes and a terminating zero written to `buffer`.
extern "C" __attribute__((visibility("default"))) uint32_t QuillonSimHostError(char* buffer, uint32_t capacity);
