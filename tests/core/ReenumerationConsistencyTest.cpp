// What other threads see of a device tree while it is re-enumerated: the operation lock a
// device is held by, searches and performs on a host that does not change, and copies taken
// while rediscovered devices are merged. Bounded in time; a deadlock fires the watchdog.
#include "TestTree.h"
#include "Watchdog.h"

#include "core/DeviceFinder.h"
#include "module/Registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

using namespace kilntest;
using Core::DevicePtr;

namespace {

// Levels: host system (1), controller (2), array (3), drive (4), under a top (0).
int Level(const Core::Device& d) { return std::atoi(d.getValueFor("Level").c_str()); }

template <class Tag>
boost::shared_ptr<TestNode<Tag>> At(const std::string& name, int level) {
    auto n = Node<Tag>(name);
    n->SetAttribute("Level", std::to_string(level));
    return n;
}

std::size_t CountAtLevel(const DevicePtr& top, int level) {
    DeviceFinder finder(top);
    finder.Add(Core::Attribute("Level", std::to_string(level)));
    Core::DeviceList found;
    finder.findAll(found);
    return found.size();
}

// Runs body on `count` threads until the time is up, then joins them.
template <class Body>
void RunFor(std::chrono::milliseconds time, int count, Body body) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&stop, &body, i] {
            while (!stop) body(i);
        });
    std::this_thread::sleep_for(time);
    stop = true;
    for (auto& t : threads) t.join();
}

// ---- the lock of a removed device ----

struct Removal {};
using RemovalNode = TestNode<Removal>;
using RemoveItself = ScriptedOp<Removal, 1>;
using Probe = ScriptedOp<Removal, 2>;

// A top, a host system and a controller; the tests add an array and a drive.
class DomainLock : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveItself::Reset("OperationRemoveItself", 1);
        Probe::Reset("OperationProbe", 1);
        top->AddChild(system);
        system->AddChild(controller);
    }
    boost::shared_ptr<RemovalNode> top = At<Removal>("top", 0);
    boost::shared_ptr<RemovalNode> system = At<Removal>("sys", 1);
    boost::shared_ptr<RemovalNode> controller = At<Removal>("c", 2);
    boost::shared_ptr<RemovalNode> array = At<Removal>("A", 3);
    boost::shared_ptr<RemovalNode> drive = At<Removal>("0", 4);
};

}  // namespace

TEST_F(DomainLock, ARemovedDeviceStaysHeldByTheLockOfItsRunningOperation) {
    controller->AddChild(array);
    array->AddChild(drive);

    // The first thread's operation takes its drive out of the tree (as a re-enumeration of the
    // controller run from the drive would) and goes on working on it for a while.
    std::atomic<bool> removed{false}, finished{false}, overlapped{false};
    RemoveItself::visit = [&](RemovalNode& d, RemoveItself&) {
        array->RemoveChild(d.SelfLocked());
        removed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
        return Core::MakeStatus(1);
    };
    Probe::visit = [&](RemovalNode&, Probe&) {
        if (!finished) overlapped = true;
        return Core::MakeStatus(1);
    };
    Watchdog watchdog(std::chrono::seconds(60));
    std::thread first([&] { drive->AcceptLocked(boost::make_shared<RemoveItself>()); });
    while (!removed) std::this_thread::yield();
    ASSERT_TRUE(drive->IsStale());
    drive->AcceptLocked(boost::make_shared<Probe>());  // waits for the first thread
    first.join();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(drive->hasParent());
}

TEST_F(DomainLock, DevicesBelowAControllerShareItsLockDetachedOnesAndCopiesHaveTheirOwn) {
    // A subtree built on its own and attached later takes the controller's lock throughout.
    array->AddChild(drive);
    controller->AddChild(array);
    auto detached = At<Removal>("x", 4);
    // A copy is a tree of its own, with locks of its own.
    const DevicePtr copiedDrive = top->DeepCopy()->Children()[0]->Children()[0]->Children()[0]->Children()[0];
    ASSERT_EQ(copiedDrive->Name(), "0");

    // Another thread holds the controller: the drive waits, the detached device and the copy do not.
    std::atomic<bool> holding{false}, release{false};
    Probe::visit = [&](RemovalNode&, Probe&) {
        holding = true;
        while (!release) std::this_thread::yield();
        return Core::MakeStatus(1);
    };
    Watchdog watchdog(std::chrono::seconds(60));
    std::thread holder([&] { controller->AcceptLocked(boost::make_shared<Probe>()); });
    while (!holding) std::this_thread::yield();
    std::mutex enteredMutex;
    std::set<const Core::Device*> entered;
    RemoveItself::visit = [&](RemovalNode& d, RemoveItself&) {
        std::lock_guard<std::mutex> guard(enteredMutex);
        entered.insert(&d);
        return Core::MakeStatus(1);
    };
    auto hasEntered = [&](const DevicePtr& d) {
        std::lock_guard<std::mutex> guard(enteredMutex);
        return entered.count(d.get()) != 0;
    };
    std::thread onDrive([&] { drive->AcceptLocked(boost::make_shared<RemoveItself>()); });
    detached->AcceptLocked(boost::make_shared<RemoveItself>());
    copiedDrive->AcceptLocked(boost::make_shared<RemoveItself>());
    EXPECT_TRUE(hasEntered(detached));
    EXPECT_TRUE(hasEntered(copiedDrive));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(hasEntered(drive));
    release = true;
    holder.join();
    onDrive.join();
    EXPECT_TRUE(hasEntered(drive));
}

// ---- readers beside a re-enumeration of an unchanged host ----

namespace {
struct Steady {};
using SteadyNode = TestNode<Steady>;
using SteadyRead = ScriptedOp<Steady, 1>;
using SteadyDiscover = ScriptedOp<Steady, 2>;
using SteadyProbe = ScriptedOp<Steady, 3>;

void RegisterSteadyOperations() {
    static bool registered = false;
    SteadyRead::Reset("OperationSteadyRead", 0);
    SteadyDiscover::Reset("OperationSteadyDiscover", 2);
    SteadyProbe::Reset("OperationSteadyProbe", 1);
    SteadyRead::visit = [](SteadyNode& d, SteadyRead&) {
        d.SetAttribute("Read", "yes");
        return Core::MakeStatus(1);
    };
    // Two controllers of two arrays of two drives, every time.
    SteadyDiscover::visit = [](SteadyNode& d, SteadyDiscover&) {
        const int level = Level(d);
        if (level >= 1 && level <= 3)
            for (const char* name : {"0", "1"}) d.AddChild(At<Steady>(name, level + 1));
        return Core::MakeStatus(1);
    };
    if (registered) return;
    registered = true;
    Core::RegisterOperation<SteadyNode, SteadyRead>();
    Core::RegisterOperation<SteadyNode, SteadyDiscover>();
    Core::RegisterOperation<SteadyNode, SteadyProbe>();
}

class ReenumerationReaders : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        RegisterSteadyOperations();
        top->AddChild(system);
        system->Reenumerate(1);
    }
    boost::shared_ptr<SteadyNode> top = At<Steady>("top", 0);
    boost::shared_ptr<SteadyNode> system = At<Steady>("sys", 1);
};
}  // namespace

TEST_F(ReenumerationReaders, SeeTheTreeAsItWasBeforeOrAfterThePass) {
    ASSERT_EQ(CountAtLevel(top, 2), 2u);
    ASSERT_EQ(CountAtLevel(top, 4), 8u);
    const DevicePtr controller = system->Children().front();
    const DevicePtr drive = controller->Children().front()->Children().front();

    std::atomic<long> passes{0}, reads{0};
    std::atomic<long> controllersMissed{0}, drivesMissed{0}, staleAnswers{0}, operationsMissing{0};
    Watchdog watchdog(std::chrono::seconds(120));
    RunFor(std::chrono::milliseconds(2000), 3, [&](int role) {
        if (role == 0) {
            system->Reenumerate(1);
            ++passes;
            return;
        }
        if (CountAtLevel(top, 2) != 2) ++controllersMissed;
        if (CountAtLevel(top, 4) != 8) ++drivesMissed;
        for (const DevicePtr& d : {controller, drive}) {
            Core::OperationPtr op = d->getOperation("OperationSteadyProbe");
            if (!op) {
                ++operationsMissing;
                continue;
            }
            if (d->perform(op)->getValue() == Core::Status::Stale) ++staleAnswers;
        }
        ++reads;
    });
    std::cout << passes << " passes, " << reads << " reads: " << controllersMissed << " searches short of a controller, "
              << drivesMissed << " short of a drive, " << staleAnswers << " stale answers, " << operationsMissing
              << " operations missing" << std::endl;
    EXPECT_GT(passes.load(), 10);
    EXPECT_EQ(controllersMissed.load(), 0);
    EXPECT_EQ(drivesMissed.load(), 0);
    EXPECT_EQ(staleAnswers.load(), 0);
    EXPECT_EQ(operationsMissing.load(), 0);
    // the same objects all along
    EXPECT_EQ(system->Children().front(), controller);
    EXPECT_EQ(controller->Children().front()->Children().front(), drive);
    EXPECT_FALSE(drive->IsStale());
}

TEST_F(ReenumerationReaders, OnlyADeviceReallyGoneBecomesStale) {
    const DevicePtr kept = system->Children().front();
    const DevicePtr gone = system->Children().back();
    // While the host's discovery runs, the controllers not found again yet are stale to the pass
    // (it does not descend into them) and to no other thread: another thread still finds both and
    // performs on them.
    SteadyDiscover::visit = [&](SteadyNode& d, SteadyDiscover&) {
        if (Level(d) != 1) return Core::MakeStatus(1);
        EXPECT_TRUE(kept->IsStale());
        EXPECT_TRUE(gone->IsStale());
        std::thread other([&] {
            EXPECT_FALSE(kept->IsStale());
            EXPECT_FALSE(gone->IsStale());
            EXPECT_EQ(CountAtLevel(top, 2), 2u);
            for (const DevicePtr& c : {kept, gone})
                EXPECT_EQ(c->perform(c->getOperation("OperationSteadyProbe"))->getValue(), 1);
        });
        other.join();
        d.AddChild(At<Steady>("0", 2));
        EXPECT_FALSE(kept->IsStale());
        return Core::MakeStatus(1);
    };
    system->Reenumerate(1);
    EXPECT_FALSE(kept->IsStale());
    EXPECT_TRUE(gone->IsStale());
    EXPECT_EQ(system->ChildCount(), 1u);
    EXPECT_EQ(system->Children().front(), kept);
}

// ---- copies beside merges ----

namespace {
struct Merging {};
using MergingNode = TestNode<Merging>;
using MergingDiscover = ScriptedOp<Merging, 1>;

std::atomic<int> generation{0};
}  // namespace

TEST(ReenumerationCopies, SeeEachDeviceBeforeOrAfterAMergeNeverDuring) {
    Core::InitializeModule();
    static bool registered = false;
    MergingDiscover::Reset("OperationMergingDiscover", 2);
    // Every pass rediscovers the controller and its array with a new generation in the class
    // data and in two attributes: a device seen in the middle of a merge has them apart.
    MergingDiscover::visit = [](MergingNode& d, MergingDiscover&) {
        const int level = Level(d);
        if (level != 1 && level != 2) return Core::MakeStatus(1);
        auto twin = At<Merging>("n", level + 1);
        const std::string g = std::to_string(++generation);
        twin->payload = g;
        twin->SetAttribute("Generation", g);
        twin->SetAttribute("GenerationCheck", g);
        d.AddChild(twin);
        return Core::MakeStatus(1);
    };
    if (!registered) Core::RegisterOperation<MergingNode, MergingDiscover>();
    registered = true;
    auto top = At<Merging>("top", 0);
    auto system = At<Merging>("sys", 1);
    top->AddChild(system);
    system->Reenumerate(1);

    std::atomic<long> copies{0}, torn{0};
    Watchdog watchdog(std::chrono::seconds(120));
    RunFor(std::chrono::milliseconds(2000), 3, [&](int role) {
        if (role == 0) {
            system->Reenumerate(1);
            return;
        }
        DevicePtr copy = top->DeepCopy();
        for (DevicePtr d = copy; d; d = d->ChildCount() ? d->Children().front() : DevicePtr()) {
            if (Level(*d) < 2) continue;
            const auto& node = dynamic_cast<const MergingNode&>(*d);
            if (node.payload != d->getValueFor("Generation") ||
                d->getValueFor("Generation") != d->getValueFor("GenerationCheck"))
                ++torn;
        }
        ++copies;
    });
    std::cout << copies << " copies, " << torn << " devices copied in the middle of a merge" << std::endl;
    EXPECT_GT(copies.load(), 10);
    EXPECT_EQ(torn.load(), 0);
}
