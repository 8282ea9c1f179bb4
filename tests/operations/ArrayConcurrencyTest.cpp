// Threads re-enumerating the host, refreshing arrays, reading logical drives (which write
// controller attributes and may fail the controller) and browsing and performing the create at
// once, on one simulated controller: no deadlock, no data race.
#include "core/CapabilityStack.h"
#include "operations/discovery/ReadLogicalDriveInfo.h"
#include "ArrayHost.h"

#include <atomic>
#include <thread>

using namespace ArrayTest;

namespace {
// Puts two arrays on one controller, then has five threads work on the same device tree for thirty
// rounds. Each body looks up the arrays or the controller anew in every round, since a
// re-enumeration in another thread may have changed the tree meanwhile. Results inside the threads
// are ignored; assertions on the outcome wait until Run has joined them.
class ArrayConcurrencyTest : public ArrayHostTest {};
}  // namespace

TEST_F(ArrayConcurrencyTest, ReadsDiscoveriesAndCreatesTogether) {
    UseController(0xFF, "RC-3100", IdentifyController(0xFF, 2));
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 0, 100000, 100000});
    AddLogicalDrive(1, {Mask({2, 3}), Mask({7}), 2, 2, 0, 100000, 100000});
    Inject(Answer(0x15, PhysicalDrive(10000000, 2048)));
    Inject(Answer(0x12, StatusRecord(5, 0, 0, 0, 3)));  // recovering drive 3
    system->Reenumerate(1);
    ASSERT_EQ(Arrays().size(), 2u);

    constexpr int kRounds = 30;
    ArrayTest::RoundThreads threads(kRounds);
    threads.Start([&](int) { system->Reenumerate(1); });
    threads.Start([&](int) {
        for (auto& a : Arrays()) a->Refresh(Core::Device::RefreshRead | Core::Device::RefreshRebuild | Core::Device::RefreshChildren);
    });
    threads.Start([&](int) {
        for (auto& a : Arrays())
            for (auto& d : LogicalDrives(a)) d->perform(boost::make_shared<Operations::ReadLogicalDriveInfo>());
    });
    threads.Start([&](int i) {
        for (auto& a : Arrays()) {
            Core::OperationPtr op = a->getOperation("OperationCreateLogicalDrive");
            if (!op) continue;
            auto& tree = dynamic_cast<Core::CapabilityStack&>(*op);
            tree.getValueFor("DefaultRaidLevel");
            // Rounds 9, 19 and 29 perform the create; the others only read a capability, so
            // browsing overlaps far more often than changing.
            if (i % 10 == 9) {
                op->SetArgument("SupressReenumerate", "");
                a->perform(op);
            }
        }
    });
    threads.Start([&](int i) {
        if (auto c = Controller()) {
            // Rounds 5, 15 and 25 fail the controller just before its own re-enumeration, while
            // the other threads may be reading it.
            if (i % 10 == 5) Schema::ArrayController::FailController(*c, "CommunicationError");
            c->Reenumerate(1);
        }
    });
    threads.Run();

    // With the threads joined, one undisturbed pass must clear a failure left by the race before
    // the status is compared.
    system->Reenumerate(1);
    auto c = Controller();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Ok");
    EXPECT_EQ(c->getValueFor("RebuildingDriveList"), "3");
    // A lower bound, because the creates may have added to the two arrays set up above.
    EXPECT_GE(Arrays().size(), 2u);
}
