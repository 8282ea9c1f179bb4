/*
 * Implements the clock calls with Win32: local wall-clock time, milliseconds since the system
 * started, and a sleep that blocks the calling thread.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace Platform {
namespace System {

LocalTime CurrentLocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

uint64_t MonotonicMilliseconds() { return static_cast<uint64_t>(GetTickCount64()); }

void SleepMilliseconds(uint32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace System
}  // namespace Platform
