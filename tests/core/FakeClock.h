#pragma once
// A clock for the tests: a fixed local time and a monotonic count that sleeping advances at
// once, so that monitors never wait.
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kilntest {

class FakeClock : public Platform::ClockHooks {
public:
    explicit FakeClock(Platform::LocalTime now = Platform::LocalTime{2004, 7, 3, 9, 7, 5}) : now_(now) {
        Platform::SetClockHooks(this);
    }
    ~FakeClock() override { Platform::SetClockHooks(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    Platform::LocalTime Now() override { return now_; }
    uint64_t Monotonic() override { return milliseconds_.load(); }
    void Sleep(uint32_t milliseconds) override {
        milliseconds_ += milliseconds;
        slept_ += milliseconds;
        std::this_thread::yield();
    }
    uint64_t Slept() const { return slept_.load(); }

private:
    Platform::LocalTime now_;
    std::atomic<uint64_t> milliseconds_{0};
    std::atomic<uint64_t> slept_{0};
};

}  // namespace kilntest
