#pragma once
// Wall-clock time and sleeping. Tests install ClockHooks so that nothing waits.
#include <cstdint>

namespace Platform {

struct LocalTime {
    unsigned year;    // four digits
    unsigned month;   // 1 to 12
    unsigned day;     // of the month, 1 to 31
    unsigned hour;    // 0 to 23
    unsigned minute;
    unsigned second;
};

// The local time now.
LocalTime CurrentLocalTime();
// A steadily increasing millisecond count (unrelated to the wall clock).
uint64_t MonotonicMilliseconds();
// Blocks the calling thread for about that many milliseconds.
void SleepMilliseconds(uint32_t milliseconds);

// Replaces the three calls above while installed; the hooks must be safe to call from any thread.
class ClockHooks {
public:
    virtual ~ClockHooks() = default;
    virtual LocalTime Now() = 0;
    virtual uint64_t Monotonic() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// Installs hooks (null restores the system clock). The caller keeps them alive while installed.
void SetClockHooks(ClockHooks* hooks);

// The operating system's clock, under the hooks.
namespace System {
LocalTime CurrentLocalTime();
uint64_t MonotonicMilliseconds();
void SleepMilliseconds(uint32_t milliseconds);
}  // namespace System

}  // namespace Platform
