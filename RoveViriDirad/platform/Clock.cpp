/*
 * Sends each clock call to the installed hooks, or to the system clock when there are none.
 */
#include "platform/Clock.h"

#include <atomic>

namespace Platform {

namespace {
std::atomic<ClockHooks*> installed{nullptr};
}

void SetClockHooks(ClockHooks* hooks) { installed.store(hooks); }

LocalTime CurrentLocalTime() {
    // Loaded once into a local, so that clearing the hooks meanwhile cannot make the tested
    // pointer null.
    if (ClockHooks* hooks = installed.load()) return hooks->Now();
    return System::CurrentLocalTime();
}

uint64_t MonotonicMilliseconds() {
    if (ClockHooks* hooks = installed.load()) return hooks->Monotonic();
    return System::MonotonicMilliseconds();
}

void SleepMilliseconds(uint32_t milliseconds) {
    if (ClockHooks* hooks = installed.load()) return hooks->Sleep(milliseconds);
    System::SleepMilliseconds(milliseconds);
}

}  // namespace Platform
