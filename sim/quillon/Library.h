#pragma once
// The simulated library's process-wide state, shared by the library functions, the
// simulated operating system and the test control.
#include "sim/hardware/Model.h"
#include "sim/quillon/SimControl.h"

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
    uint64_t busyNanoseconds = 0;  // time spent inside the library's functions

private:
    Library() = default;
    std::unique_ptr<Host> host_;
    bool loaded_ = false;
    uint64_t nextNumber_ = 1;
};

}  // namespace Sim
