#pragma once

#include <functional>

// The service waits, each bounded by a number of attempts with a sleep between them. The
// attempt and the sleep are callables so that the bounds can be checked without waiting.
enum class AttemptResult { Done, Retry, Abort };

// Runs `attempt` up to `attempts` times, calling `sleep` between two attempts while the last
// one asked to retry. The answer is the last attempt's: Done, Abort, or Retry when the bound
// was reached.
AttemptResult RetryBounded(int attempts, const std::function<AttemptResult()>& attempt,
                           const std::function<void()>& sleep);

constexpr int ServiceStartPolls = 600;      // of 100 ms after the start is accepted
constexpr int ServiceStartPollMs = 100;
constexpr int ServiceStopPolls = 600;       // of 100 ms after the stop is accepted
constexpr int ServiceStopPollMs = 100;
constexpr int DatabaseLockRetries = 60;     // of 1 s after the first refused attempt
constexpr int DatabaseLockRetryMs = 1000;
constexpr int LockStatusAttempts = 100;     // 5 s apart
constexpr int LockStatusSleepMs = 5000;

// Reads the state until `reached` says so, at most `polls` times after the first read.
bool WaitForState(int polls, const std::function<bool()>& reached,
                  const std::function<void()>& sleep);

// Takes the database lock: `tryLock` answers Done when it got the lock, Retry while the
// database is locked by someone else and Abort on any other error.
bool LockWithRetry(const std::function<AttemptResult()>& tryLock,
                   const std::function<void()>& sleep);

// Waits while the database is locked: `queryLocked` answers Retry while it is locked, Done
// when it is not and Abort when the status cannot be read. 0 when the lock was seen free,
// 1 after the attempts ran out or the status could not be read.
int WaitWhileLocked(const std::function<AttemptResult()>& queryLocked,
                    const std::function<void()>& sleep);
