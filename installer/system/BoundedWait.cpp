/*
 * Puts each of the waits on top of one retry loop, so the bound, the sleep between attempts and
 * the early end are decided in a single place.
 */
#include "system/BoundedWait.h"

AttemptResult RetryBounded(int attempts, const std::function<AttemptResult()>& attempt,
                           const std::function<void()>& sleep) {
    // With zero or fewer attempts nothing is called and the answer stays Retry.
    AttemptResult result = AttemptResult::Retry;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) sleep();
        result = attempt();
        if (result != AttemptResult::Retry) break;
    }
    return result;
}

bool WaitForState(int polls, const std::function<bool()>& reached,
                  const std::function<void()>& sleep) {
    // The first read is not a poll: 600 polls allow 601 reads with 600 sleeps between them. Abort
    // is not used here.
    return RetryBounded(polls + 1,
                        [&] { return reached() ? AttemptResult::Done : AttemptResult::Retry; },
                        sleep) == AttemptResult::Done;
}

bool LockWithRetry(const std::function<AttemptResult()>& tryLock,
                   const std::function<void()>& sleep) {
    return RetryBounded(DatabaseLockRetries + 1, tryLock, sleep) == AttemptResult::Done;
}

int WaitWhileLocked(const std::function<AttemptResult()>& queryLocked,
                    const std::function<void()>& sleep) {
    return RetryBounded(LockStatusAttempts, queryLocked, sleep) == AttemptResult::Done ? 0 : 1;
}
