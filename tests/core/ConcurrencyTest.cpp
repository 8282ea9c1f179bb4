// Stress tests of the engine's locking: walks beside concurrent child changes, and performs,
// refreshes and re-enumerations at every level of one subtree at once. Bounded in time; a
// deadlock shows as the watchdog firing.
#include "TestTree.h"

#include "core/DeviceFinder.h"
#include "module/Registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

using namespace kilntest;

namespace {

// Aborts the process when the guarded block runs past its limit: a deadlock must fail loudly.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(m_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::cerr << "watchdog: the stress test did not finish (deadlock?)" << std::endl;
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

struct Walk {};

}  // namespace

TEST(Concurrency, ChildWalksSurviveConcurrentAddChild) {
    auto parent = Node<Walk>("p");
    std::vector<boost::shared_ptr<TestNode<Walk>>> survivors;
    for (int i = 0; i < 16; ++i) {
        survivors.push_back(Node<Walk>("s" + std::to_string(i)));
        parent->AddChild(survivors.back());
    }
    std::atomic<bool> stop{false};
    Watchdog watchdog(std::chrono::seconds(120));
    std::thread writer([&] {
        for (int i = 0; i < 4000 && !stop; ++i) {
            auto extra = Node<Walk>("x" + std::to_string(i));
            parent->AddChild(extra);
            if (i % 3 == 0) parent->RemoveChild(extra);
        }
        stop = true;
    });
    int walks = 0;
    while (!stop) {
        int seen = 0;
        for (const Core::DevicePtr& child : parent->Children())
            if (child->Name()[0] == 's') ++seen;
        ASSERT_EQ(seen, 16);  // no survivor skipped
        ++walks;
    }
    writer.join();
    EXPECT_GT(walks, 0);
}

namespace {
struct Stress {};
using SNode = TestNode<Stress>;
using Discover = ScriptedOp<Stress, 1>;
using ReadInfo = ScriptedOp<Stress, 2>;
using ReenumerateController = ScriptedOp<Stress, 3>;
using WriteMessage = ScriptedOp<Stress, 4>;

// Levels: system (1) -> controller (2) -> array (3) -> logical drive (4), under a top (0).
int Level(const Core::Device& d) { return std::atoi(d.getValueFor("Level").c_str()); }

boost::shared_ptr<SNode> MakeChild(const std::string& name, int level) {
    auto n = Node<Stress>(name);
    n->SetAttribute("Level", std::to_string(level));
    return n;
}

// The enclosing controller (the device itself at level 2); none above it.
Core::DevicePtr ControllerOf(Core::Device& d) {
    if (Level(d) < 2) return Core::DevicePtr();
    Core::DevicePtr p = d.Self();
    while (p && Level(*p) > 2) p = p->parent();
    return p;
}

void RegisterStressOperations() {
    static bool done = false;
    if (done) return;
    done = true;
    Discover::Reset("OperationDiscover", 2);
    ReadInfo::Reset("OperationReadInfo", 0);
    ReenumerateController::Reset("OperationReenumerateController", 1);
    WriteMessage::Reset("OperationWriteMessage", 1);
    Discover::visit = [](SNode& d, Discover&) {
        thread_local std::minstd_rand random(std::random_device{}());
        const int level = Level(d);
        if (level == 1) d.AddChild(MakeChild("c", 2));
        if (level == 2)
            for (const char* a : {"A", "B", "C"}) d.AddChild(MakeChild(a, 3));
        if (level == 3)
            for (int i = 0; i < 3; ++i)
                if (i != 2 || random() % 2) d.AddChild(MakeChild(std::to_string(i), 4));  // one comes and goes
        return Core::MakeStatus(1);
    };
    // Reads under a drive's or an array's lock read and write controller attributes.
    ReadInfo::visit = [](SNode& d, ReadInfo&) {
        if (Core::DevicePtr c = ControllerOf(d)) {
            const std::string status = c->getValueFor("ControllerStatus");
            c->SetAttribute("LastReader", d.getValueFor("UniqueID") + status);
        }
        d.SetAttribute("Read", "yes");
        return Core::MakeStatus(1);
    };
    ReadInfo::accept = [](Core::Device& d) {
        Core::DevicePtr c = ControllerOf(d);  // filters read ancestors
        return !c || c->getValueFor("ControllerStatus") != "Failed";
    };
    ReenumerateController::visit = [](SNode& d, ReenumerateController&) {
        if (Core::DevicePtr c = ControllerOf(d)) c->Reenumerate(1);
        return Core::MakeStatus(1);
    };
    WriteMessage::visit = [](SNode& d, WriteMessage&) {
        if (Core::DevicePtr c = ControllerOf(d)) c->SetAttribute("ControllerStatus", "Ok");
        d.RebuildOperations();
        return Core::MakeStatus(1);
    };
    Core::RegisterOperation<SNode, ReadInfo>();
    Core::RegisterOperation<SNode, Discover>();
    Core::RegisterOperation<SNode, ReenumerateController>();
    Core::RegisterOperation<SNode, WriteMessage>();
}

std::vector<Core::DevicePtr> AtLevel(const Core::DevicePtr& top, int level) {
    DeviceFinder finder(top);
    finder.Add(Core::Attribute("Level", std::to_string(level)));
    Core::DeviceList found;
    finder.findAll(found);
    return found;
}

}  // namespace

TEST(Concurrency, PerformRefreshAndReenumerateAtEveryLevelDoNotDeadlock) {
    Core::InitializeModule();
    RegisterStressOperations();
    auto top = MakeChild("top", 0);
    auto system = MakeChild("sys", 1);
    top->AddChild(system);
    system->Reenumerate(1);
    ASSERT_EQ(AtLevel(top, 4).size() >= 6, true);

    std::atomic<bool> stop{false};
    std::atomic<long> actions{0};
    Watchdog watchdog(std::chrono::seconds(240));
    auto worker = [&](int seed) {
        std::minstd_rand random(static_cast<unsigned>(seed));
        while (!stop) {
            const int level = 1 + static_cast<int>(random() % 4);
            auto devices = AtLevel(top, level);
            if (devices.empty()) continue;
            Core::DevicePtr d = devices[random() % devices.size()];
            switch (random() % 5) {
                case 0: d->Refresh(Core::Device::RefreshSubtree); break;
                case 1: d->Reenumerate(1); break;
                case 2:
                    if (auto op = d->getOperation("OperationReenumerateController")) d->perform(op);
                    break;
                case 3:
                    if (auto op = d->getOperation("OperationWriteMessage")) d->perform(op);
                    break;
                default:
                    for (const Core::DevicePtr& child : d->Children()) child->toString();
                    d->Attributes();
                    break;
            }
            ++actions;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back(worker, i + 1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_GT(actions.load(), 8);

    // the tree is whole again after one more re-enumeration
    system->Reenumerate(1);
    EXPECT_EQ(AtLevel(top, 2).size(), 1u);
    EXPECT_EQ(AtLevel(top, 3).size(), 3u);
}
