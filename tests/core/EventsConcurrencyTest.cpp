/*
 * Runs event callbacks on real monitor threads and checks how such threads end: by a clear from
 * outside, by a clear from inside the callback, and by loss of the watched device. A scripted
 * operation changes an attribute on each visit, so passes keep producing events, while the fake
 * clock removes the wait between them. Callbacks and the thread exit hook report through atomics,
 * which the test thread polls in real time.
 */
#include "FakeClock.h"
#include "TestTree.h"

#include "core/Events.h"
#include "module/Registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kilntest;
using Core::DevicePtr;

namespace {
struct Async {};
using AsyncNode = TestNode<Async>;
using Tick = ScriptedOp<Async, 1>;

std::atomic<int> threadsEnded{0};
void CountThreadEnd() { ++threadsEnded; }

// Waits (for real) until the condition holds or ten seconds have passed.
template <class Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 10000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Evaluated once more after the loop, so a condition must stay true once it has become true.
    return condition();
}

class AsyncMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        Tick::Reset("OperationTick", Core::DeviceOperation::ReadInformation);
        // Every read changes an attribute: every pass has one event.
        Tick::visit = [](AsyncNode& device, Tick&) {
            // Never reset, so a value differs from those of earlier passes and tests; atomic
            // because several monitor threads may run the visit at once.
            static std::atomic<int> reads{0};
            device.SetAttribute("ReadCount", std::to_string(++reads));
            return Core::MakeStatus(1);
        };
        static bool registered = false;
        if (!registered) Core::RegisterOperation<AsyncNode, Tick>();
        registered = true;
        Core::SetMonitorThreadExitHook(&CountThreadEnd);
        threadsEnded = 0;
        top = Node<Async>("top");
        top->SetAttribute("UniqueID", "top");
        watched = Node<Async>("w");
        top->AddChild(watched);
    }
    void TearDown() override { Core::SetMonitorThreadExitHook(nullptr); }

    // The callback holds a reference to the count, so the count has to outlive the monitor.
    Core::EventCallback Counting(std::atomic<int>& count) {
        Core::EventCallback record;
        record.interval = 1;
        record.repeatCount = -1;
        record.asynchronous = 1;
        record.callback = [&count](const DevicePtr&) { ++count; };
        return record;
    }

    // Declared first and so destroyed last: the devices are released while the fake clock is still
    // installed.
    FakeClock clock;
    DevicePtr top, watched;
};
}  // namespace

TEST_F(AsyncMonitorTest, NoCallbackAfterClearEventCallbacksReturns) {
    std::atomic<int> count{0};
    watched->AddEventCallback(Counting(count));
    watched->AddEventCallback(Counting(count));
    ASSERT_TRUE(Eventually([&] { return count >= 6; }));
    watched->ClearEventCallbacks();
    // Checked without polling: both threads must have ended by the time the clear returns.
    EXPECT_EQ(threadsEnded, 2);
    const int seen = count;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count, seen);
    watched->ClearEventCallbacks();  // nothing left to stop
}

TEST_F(AsyncMonitorTest, ClearingFromInsideTheCallbackNeverJoinsItself) {
    std::atomic<int> count{0};
    Core::EventCallback record = Counting(count);
    Core::Device* device = watched.get();
    record.callback = [&count, device](const DevicePtr&) {
        ++count;
        device->ClearEventCallbacks();
    };
    watched->AddEventCallback(record);
    ASSERT_TRUE(Eventually([] { return threadsEnded == 1; }));
    EXPECT_EQ(count, 1);
}

TEST_F(AsyncMonitorTest, DeviceDestroyedOnItsMonitorsThread) {
    std::atomic<int> count{0};
    watched->AddEventCallback(Counting(count));
    ASSERT_TRUE(Eventually([&] { return count >= 1; }));
    Core::DeviceWeakPtr weak = watched;
    top->RemoveChild(watched);
    watched.reset();
    // The monitor sees the stale mark, ends, and drops the last owner on its own thread.
    ASSERT_TRUE(Eventually([] { return threadsEnded == 1; }));
    // The exit count may rise before the last owner is gone, so expiry is polled too.
    EXPECT_TRUE(Eventually([&] { return weak.expired(); }));
}
