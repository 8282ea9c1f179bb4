#pragma once
// The simulated library's process-wide state, shared by the library functions, the
// simulated operating system and the test control.
#include "sim/hardware/Model.h"
#include "sim/quillon/SimControl.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

class Library {
public:
    static Library& Get();

    std::mutex mutex;

    // Under the lock: the host being served (loaded on first use), null when the configured
    // description failed to load.
    Host* CurrentHost();
    // Starts a log entry with the next request number.
    RequestLogEntry& Begin(Call call, uint32_t handle, uint32_t code);
    // The first armed fault matching the entry, counted as fired; null when none.
    const Fault* Match(const RequestLogEntry& entry);

    void Install(std::unique_ptr<Host> host);
    bool LoadConfigured(std::string& error);
    void Reset();

    // Why the configured description was rejected; empty while a host is served.
    std::string hostError;
    std::deque<RequestLogEntry> log;
    std::size_t logLimit = Control::kDefaultRequestLogLimit;
    std::vector<Fault> faults;
    uint64_t busyNanoseconds = 0;    // time spent inside the library's functions
    uint64_t systemNanoseconds = 0;  // inside the simulated operating system's disk and volume calls

    // Holds the lock for one call and adds the call's time, from the moment the lock is held, to
    // one of the busy counters.
    class TimedLock {
    public:
        explicit TimedLock(uint64_t Library::*counter) : counter_(counter) {}
        ~TimedLock() {
            lib.*counter_ += static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
        }
        TimedLock(const TimedLock&) = delete;
        TimedLock& operator=(const TimedLock&) = delete;

        Library& lib = Get();

    private:
        std::lock_guard<std::mutex> lock_{lib.mutex};
        uint64_t Library::*counter_;
        std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    };

private:
    Library() = default;
    std::unique_ptr<Host> host_;
    bool loaded_ = false;
    uint64_t nextNumber_ = 1;
};

// A scripted answer in a data-in buffer: its bytes, cut to the buffer, zeros after them.
inline void CopyScriptedAnswer(void* data, std::size_t length, const std::vector<uint8_t>& answer) {
    if (data == nullptr) return;
    std::memset(data, 0, length);
    if (!answer.empty()) std::memcpy(data, answer.data(), std::min(length, answer.size()));
}

}  // namespace Sim
