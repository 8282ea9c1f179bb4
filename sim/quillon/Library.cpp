/*
 * Keeps the state the simulated library and operating system share: the host being served, the
 * request log, the injected faults and the request numbers. A request is logged by Begin, filled
 * in by its function and passed to Match, which picks the fault that changes its answer. The
 * Library methods expect the mutex to be held already, while the Control functions take it
 * themselves and so must not be called with it held.
 */
#include "sim/quillon/Library.h"

#include "sim/hardware/AccessControlState.h"
#include "sim/hardware/HostLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace Sim {

// Never destroyed: a library's unload entry may call in after static destructors ran.
Library& Library::Get() {
    static Library* library = new Library();
    return *library;
}

Host* Library::CurrentHost() {
    // Records that a load was tried, not that it worked, so a rejected description is reported
    // once and not read again at each call.
    if (!loaded_) {
        std::string error;
        if (!LoadConfigured(error)) std::fprintf(stderr, "quillon: %s\n", error.c_str());
    }
    return host_.get();
}

bool Library::LoadConfigured(std::string& error) {
    loaded_ = true;
    const char* path = std::getenv("QUILLON_SIM_HOST");
    // An unset and an empty variable both select the built-in description.
    std::unique_ptr<Host> host = path != nullptr && *path != '\0'
                                     ? LoadHostFile(path, error)
                                     : LoadHostText(DefaultHostText(), "built-in default host", error);
    // Replaces the host even when loading failed, so afterwards none is served and hostError says
    // why.
    host_ = std::move(host);
    hostError = host_ ? std::string() : error;
    return host_ != nullptr;
}

// A null host counts as loaded too, so CurrentHost then returns null instead of reading the
// configuration.
void Library::Install(std::unique_ptr<Host> host) {
    loaded_ = true;
    if (host) AdoptSharedAccessState(*host);
    host_ = std::move(host);
    hostError.clear();
}

// Returns log, faults, numbering and shared state to their starting values and loads the
// configured host afresh. The two time counters are not reset.
void Library::Reset() {
    ClearSharedAccessState();
    SharedControllerLocks().clear();
    log.clear();
    logLimit = Control::kDefaultRequestLogLimit;
    faults.clear();
    nextNumber_ = 1;
    std::string error;
    if (!LoadConfigured(error)) std::fprintf(stderr, "quillon: %s\n", error.c_str());
}

RequestLogEntry& Library::Begin(Call call, uint32_t handle, uint32_t code) {
    // Dropping from the front keeps the references to the newer entries valid.
    while (!log.empty() && log.size() >= logLimit) log.pop_front();
    log.emplace_back();
    RequestLogEntry& e = log.back();
    // Numbers go on when old entries are dropped: with a limit of 3, the fourth request leaves 2,
    // 3 and 4 in the log.
    e.number = nextNumber_++;
    e.call = call;
    e.handle = handle;
    e.code = code;
    return e;
}

// Faults are tried in the order they were injected, and a condition left unset matches everything.
// The pointer leads into the fault list, so it must not be kept after the lock is released.
const Fault* Library::Match(const RequestLogEntry& e) {
    for (Fault& f : faults) {
        // Zero means used up. A count of 2 fires twice and is then skipped; a negative count is
        // not lowered below, so that fault stays armed.
        if (f.times == 0) continue;
        if (f.call && *f.call != e.call) continue;
        if (f.handle && *f.handle != e.handle) continue;
        if (f.code && *f.code != e.code) continue;
        if (f.unit && *f.unit != e.unit) continue;
        if (f.number && *f.number != e.number) continue;
        if (f.command) {
            // With a command block, its first byte is the command; without one, the opcode field
            // is used.
            const uint8_t command = e.commandBlock.empty() ? e.opcode : e.commandBlock[0];
            if (*f.command != command) continue;
        }
        if (f.times > 0) --f.times;
        return &f;
    }
    return nullptr;
}

namespace Control {

void UseHost(std::unique_ptr<Host> host) {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.Install(std::move(host));
}

// The text is parsed before the lock is taken, and a failure leaves the present host in place,
// unlike UseConfiguredHost.
bool LoadHostText(const std::string& json, const std::string& source, std::string& error) {
    std::unique_ptr<Host> host = Sim::LoadHostText(json, source, error);
    if (!host) return false;
    UseHost(std::move(host));
    return true;
}

bool LoadHostFile(const std::string& path, std::string& error) {
    std::unique_ptr<Host> host = Sim::LoadHostFile(path, error);
    if (!host) return false;
    UseHost(std::move(host));
    return true;
}

bool UseConfiguredHost(std::string& error) {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.LoadConfigured(error);
}

void Reset() {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.Reset();
}

std::vector<RequestLogEntry> RequestLog() {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return std::vector<RequestLogEntry>(lib.log.begin(), lib.log.end());
}

// The visitor runs with the lock held, so calling another Control function from it would deadlock.
void ForEachRequestLogEntry(const std::function<void(const RequestLogEntry&)>& visit) {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    for (const RequestLogEntry& e : lib.log) visit(e);
}

void ClearRequestLog() {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.log.clear();
}

void SetRequestLogLimit(std::size_t entries) {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // A limit of 0 becomes 1, so the newest entry is kept.
    lib.logLimit = std::max<std::size_t>(entries, 1);
    while (lib.log.size() > lib.logLimit) lib.log.pop_front();
}

uint64_t LibraryNanoseconds() {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.busyNanoseconds;
}

uint64_t SystemNanoseconds() {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.systemNanoseconds;
}

std::string HostError() {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // Triggers the first load if none was tried yet, so that the error text is settled before it
    // is read.
    lib.CurrentHost();
    return lib.hostError;
}

void InjectFault(const Fault& fault) {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.faults.push_back(fault);
}

void ClearFaults() {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.faults.clear();
}

// The function runs under the lock and must not call back into Control. Without a host it is not
// called at all.
void WithHost(const std::function<void(Host&)>& f) {
    Library& lib = Library::Get();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (Host* host = lib.CurrentHost()) f(*host);
}

}  // namespace Control
}  // namespace Sim

// Returns the full length without the terminating zero, so the caller can notice a cut: an error
// of 20 characters with capacity 8 gives 7 characters, a zero and the result 20.
extern "C" uint32_t QuillonSimHostError(char* buffer, uint32_t capacity) {
    const std::string error = Sim::Control::HostError();
    if (buffer != nullptr && capacity > 0) {
        const std::size_t n = std::min<std::size_t>(error.size(), capacity - 1);
        std::memcpy(buffer, error.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<uint32_t>(error.size());
}
