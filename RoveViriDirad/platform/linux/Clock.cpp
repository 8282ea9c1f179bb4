/*
 * Implements the clock calls with POSIX time functions: wall-clock local time, a millisecond
 * counter for measuring intervals, and a sleep.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace Platform {
namespace System {

LocalTime CurrentLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return LocalTime{static_cast<unsigned>(parts.tm_year + 1900), static_cast<unsigned>(parts.tm_mon + 1),
                     static_cast<unsigned>(parts.tm_mday),        static_cast<unsigned>(parts.tm_hour),
                     static_cast<unsigned>(parts.tm_min),         static_cast<unsigned>(parts.tm_sec)};
}

// CLOCK_MONOTONIC is unaffected by setting the system time, so two readings can be subtracted; 2 s
// and 345678901 ns give 2345.
uint64_t MonotonicMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    // A signal ends nanosleep early with the unslept time in left, so the loop waits only for the
    // rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace System
}  // namespace Platform
