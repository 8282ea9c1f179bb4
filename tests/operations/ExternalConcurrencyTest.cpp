// Threads re-enumerating the host and its adapters, reading enclosures, switches and external
// controllers (whose read refreshes switches and checks for shadows through both adapters) and
// locking and updating at once: no deadlock, no data race.
#include "ExternalHost.h"

#include <atomic>
#include <thread>

namespace {
using ExternalConcurrencyTest = ExternalTest::ExternalHostTest;
}  // namespace

TEST_F(ExternalConcurrencyTest, TheExternalTreeReadThroughTwoAdaptersFromManyThreads) {
    LoadFile("redundant-pair.json");
    Read();
    ASSERT_EQ(OfType("arraycontroller").size(), 4u);

    constexpr int kRounds = 20;
    ArrayTest::RoundThreads threads(kRounds);
    threads.Start([&](int) { system->Reenumerate(1); });
    threads.Start([&](int) {
        for (auto& a : OfType("hostbusadapter")) a->Reenumerate(1);
    });
    threads.Start([&](int) {
        for (auto& s : OfType("subsystem")) s->Refresh(Core::Device::RefreshSubtree);
    });
    threads.Start([&](int) {
        for (auto& c : OfType("arraycontroller")) c->Refresh(Core::Device::RefreshRead | Core::Device::RefreshRebuild);
    });
    threads.Start([&](int i) {
        for (auto& c : OfType("arraycontroller")) {
            Core::OperationPtr op = c->getOperation(i % 2 ? "OperationLockController" : "OperationUnlockController");
            if (op) c->perform(op);
        }
    });
    threads.Run();

    Read();
    EXPECT_EQ(OfType("arraycontroller").size(), 4u);
    EXPECT_EQ(OfType("subsystem").size(), 2u);
}
