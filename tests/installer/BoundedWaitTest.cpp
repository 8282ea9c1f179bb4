/*
 * Checks how often the bounded wait helpers try and sleep before they succeed or give up. Script
 * stands in for both the operation and the sleep, so waits that would last minutes finish at once
 * and can be counted exactly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "system/BoundedWait.h"

namespace {

// Answers the scripted results in turn (the last one repeats) and counts calls and sleeps.
struct Script {
    std::vector<AttemptResult> answers;
    int attempts = 0;
    int sleeps = 0;
    AttemptResult Next() {
        size_t i = static_cast<size_t>(attempts++);
        // Needs at least one answer, since size() - 1 would wrap on an empty list; RetriesThen
        // ensures that by appending the last answer.
        return answers[i < answers.size() ? i : answers.size() - 1];
    }
    // The callables hold a pointer to this Script, so it must outlive them and stay in place.
    std::function<AttemptResult()> Attempt() { return [this] { return Next(); }; }
    std::function<void()> Sleep() { return [this] { ++sleeps; }; }
};

std::vector<AttemptResult> RetriesThen(int retries, AttemptResult last) {
    std::vector<AttemptResult> v(static_cast<size_t>(retries), AttemptResult::Retry);
    v.push_back(last);
    return v;
}

TEST(BoundedWait, DatabaseLockTriesSixtyOneTimes) {
    struct Case { int retries; AttemptResult last; bool locked; int attempts; int sleeps; };
    // One first attempt plus 60 retries makes 61, with a sleep only between attempts.
    const Case cases[] = {
        {0, AttemptResult::Done, true, 1, 0},
        {60, AttemptResult::Done, true, 61, 60},     // obtained at the 61st attempt
        {61, AttemptResult::Done, false, 61, 60},    // one too late
        {3, AttemptResult::Abort, false, 4, 3},      // another error ends at once
    };
    for (const Case& c : cases) {
        Script s{RetriesThen(c.retries, c.last)};
        EXPECT_EQ(c.locked, LockWithRetry(s.Attempt(), s.Sleep())) << c.retries;
        EXPECT_EQ(c.attempts, s.attempts) << c.retries;
        EXPECT_EQ(c.sleeps, s.sleeps) << c.retries;
    }
}

TEST(BoundedWait, LockStatusWaitGivesUpAfterOneHundredAttempts) {
    struct Case { int retries; AttemptResult last; int result; int attempts; };
    const Case cases[] = {
        {0, AttemptResult::Done, 0, 1},
        {99, AttemptResult::Done, 0, 100},
        {100, AttemptResult::Done, 1, 100},
        {5, AttemptResult::Abort, 1, 6},  // the status cannot be read
    };
    for (const Case& c : cases) {
        Script s{RetriesThen(c.retries, c.last)};
        EXPECT_EQ(c.result, WaitWhileLocked(s.Attempt(), s.Sleep())) << c.retries;
        EXPECT_EQ(c.attempts, s.attempts) << c.retries;
        // No sleep follows the final attempt, even when the wait gives up: 100 attempts make 99
        // sleeps.
        EXPECT_EQ(c.attempts - 1, s.sleeps) << c.retries;
    }
}

TEST(BoundedWait, ServiceStateIsPolledSixHundredTimesAfterTheFirstRead) {
    int reads = 0, sleeps = 0;
    EXPECT_FALSE(WaitForState(ServiceStartPolls, [&] { ++reads; return false; }, [&] { ++sleeps; }));
    // One read comes before any sleep, then one after each of the 600 sleeps.
    EXPECT_EQ(601, reads);
    EXPECT_EQ(600, sleeps);

    reads = sleeps = 0;
    EXPECT_TRUE(WaitForState(ServiceStartPolls, [&] { return ++reads == 4; }, [&] { ++sleeps; }));
    EXPECT_EQ(4, reads);
    EXPECT_EQ(3, sleeps);
    // Fixes the total waits, 60000 ms here and for the database lock and 500000 ms for the lock
    // status, so a count and its interval can only change together.
    EXPECT_EQ(600 * 100, ServiceStartPolls * ServiceStartPollMs);
    EXPECT_EQ(60 * 1000, DatabaseLockRetries * DatabaseLockRetryMs);
    EXPECT_EQ(100 * 5000, LockStatusAttempts * LockStatusSleepMs);
}

}  // namespace
