// Stress tests of the engine's locking: walks beside concurrent child changes, and performs,
// refreshes and re-enumerations at every level of one subtree at once. Bounded in time; a
// deadlock shows as the watchdog firing.
#include "TestTree.h"
#include "Watchdog.h"

#include "core/DeviceFinder.h"
#include "core/Events.h"
#include "module/Registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

using namespace kilntest;

namespace {

// An empty tag that makes TestNode<Walk> a type of its own, apart from the nodes of the other
// tests.
struct Walk {};

}  // namespace

// One thread adds and removes children while the test thread keeps walking the same child list and
// counts the devices that never leave it.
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
            // Removes 1334 of the 4000 extras and leaves 2666, so the list both shrinks in places
            // and grows overall while it is being walked.
            if (i % 3 == 0) parent->RemoveChild(extra);
        }
        stop = true;
    });
    int walks = 0;
    while (!stop) {
        int seen = 0;
        for (const Core::DevicePtr& child : parent->Children())
            if (child->Name()[0] == 's') ++seen;
        // Extras are named with an x and not counted, since how many a walk meets depends on
        // timing; the sixteen survivors must be met in every walk.
        ASSERT_EQ(seen, 16);  // no survivor skipped
        ++walks;
    }
    writer.join();
    // Guards against a run in which the writer finished before any walk began, which would have
    // tested nothing.
    EXPECT_GT(walks, 0);
}

namespace {
struct Climb {};
}  // namespace

// Walks up the tree, as the searches for the nearest device of a type do, while leaves move
// between parents and parents holding them are dropped: every step finds a live parent with the
// attributes it was given, or none.
TEST(Concurrency, ParentWalksSurviveReparentingAndDroppedParents) {
    // The tree is top, two mids and eight leaves: even leaves start under m0 and odd ones under
    // m1. The mover shifts leaves while two climbers follow parent links upwards.
    auto top = Node<Climb>("top");
    top->SetAttribute("Type", "top");
    std::vector<boost::shared_ptr<TestNode<Climb>>> mids, leaves;
    for (int i = 0; i < 2; ++i) {
        mids.push_back(Node<Climb>("m" + std::to_string(i)));
        mids.back()->SetAttribute("Type", "mid");
        top->AddChild(mids.back());
    }
    for (int i = 0; i < 8; ++i) {
        leaves.push_back(Node<Climb>("l" + std::to_string(i)));
        mids[i % 2]->AddChild(leaves.back());
    }
    std::atomic<bool> stop{false};
    std::atomic<long> steps{0};
    Watchdog watchdog(std::chrono::seconds(120));
    std::thread mover([&] {
        // Each leaf is moved 375 times, an odd number, so it ends under the mid it did not start
        // from. Since i % 4 is 0 only for leaves 0 and 4, those two take the detour through a
        // passing parent.
        for (int i = 0; i < 3000 && !stop; ++i) {
            const auto& leaf = leaves[static_cast<std::size_t>(i) % leaves.size()];
            const Core::DevicePtr from = leaf->parent();
            ASSERT_TRUE(from);
            // From here until the leaf is added again it has no parent; a climber that asks in
            // between gets null and simply ends its walk.
            from->RemoveChild(leaf);
            if (i % 4 == 0) {
                // a parent of its own for a moment, dropped while the leaf is still held: the
                // last holder, a climber maybe, detaches the leaf as the parent goes
                auto passing = Node<Climb>("p" + std::to_string(i));
                // Must be set before the leaf is added: a climber can reach this parent as soon as
                // it has a child, and would otherwise read the type the node was made with and
                // fail its check.
                passing->SetAttribute("Type", "mid");
                passing->AddChild(leaf);
                // Drops only the mover's reference. A climber may still hold the parent, so the
                // mover has to wait until the leaf is detached before giving it to another one.
                passing.reset();
                while (leaf->hasParent()) std::this_thread::yield();
            }
            (from == mids[0] ? mids[1] : mids[0])->AddChild(leaf);
            // Keeps changing an attribute that climbers read at the same moment, so the test
            // covers value reads as well as parent links.
            from->SetAttribute("Load", std::to_string(i));
        }
        stop = true;
    });
    auto climber = [&] {
        while (!stop) {
            for (const auto& leaf : leaves) {
                int level = 0;
                // The shared pointer in at keeps the parent alive for the whole step, even if the
                // mover drops it meanwhile.
                for (Core::DevicePtr at = leaf->parent(); at; at = at->parent(), ++level) {
                    // A leaf has at most two ancestors, a mid at level 0 and top at level 1; a
                    // passing parent has none above it, so that walk ends after one step.
                    ASSERT_LT(level, 2);
                    ASSERT_TRUE(at->hasAttributeValue("Type", level == 0 ? "mid" : "top"));
                    if (level == 0) {
                        // Empty until the mover first writes it, and on every passing parent;
                        // otherwise it is a decimal number, so any other first character means a
                        // damaged read.
                        const std::string load = at->getValueFor("Load");
                        ASSERT_TRUE(load.empty() || std::isdigit(static_cast<unsigned char>(load[0]))) << load;
                    }
                    ++steps;
                }
            }
        }
    };
    std::vector<std::thread> climbers;
    for (int i = 0; i < 2; ++i) climbers.emplace_back(climber);
    // The mover is joined first because it sets stop, which is what lets the climbers leave their
    // loops.
    mover.join();
    for (auto& t : climbers) t.join();
    EXPECT_GT(steps.load(), 0);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const Core::DevicePtr owner = leaves[i]->parent();
        ASSERT_TRUE(owner);
        // Checks the link in both directions: the leaf names its owner, and the owner lists the
        // leaf.
        EXPECT_TRUE(owner->hasChild(*leaves[i]));
        EXPECT_EQ(owner->parent(), top);
    }
}

namespace {
struct Sharing {};
}  // namespace

// Copies share their originals' attributes until either side changes them. Copying, changing
// both sides, taking snapshots, rendering and comparing on several threads at once: no map is
// changed while another thread reads it (the sanitizer's part) and no change crosses over.
TEST(Concurrency, CopiesAndOriginalsChangeSharedAttributesApart) {
    // Eight children are changed without pause by one writer while three copiers copy the whole
    // tree and mark their copies.
    auto root = Node<Sharing>("r");
    std::vector<Core::DevicePtr> children;
    for (int i = 0; i < 8; ++i) {
        auto child = Node<Sharing>(std::to_string(i));
        // Set before the threads start and never removed, so every copy must hold exactly one "N"
        // whatever the writer is doing.
        child->SetAttribute("N", "0");
        root->AddChild(child);
        children.push_back(child);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> copies{0};
    Watchdog watchdog(std::chrono::seconds(120));
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            for (const Core::DevicePtr& child : children) {
                child->SetAttribute("N", std::to_string(i));
                // Odd passes remove the attribute and even ones add it, so the map changes its
                // size as well as its values while copies share it.
                if (i % 2)
                    child->RemoveAttribute("Odd");
                else
                    child->SetAttribute("Odd", "yes");
            }
    });
    auto copier = [&](int id) {
        // Each copier has a mark of its own, so a mark that leaks to an original can be traced to
        // the thread that made it.
        const std::string mine = "Copy" + std::to_string(id);
        while (!stop) {
            const Core::DevicePtr copy = root->DeepCopy();
            for (const Core::DevicePtr& child : copy->Children()) {
                // Taken before the mark is set, so the snapshot must lack the mark that the child
                // itself then shows.
                const auto taken = child->AttributesSnapshot();
                child->SetAttribute(mine, "1");
                ASSERT_TRUE(taken);
                EXPECT_EQ(taken->count("N"), 1u);
                EXPECT_EQ(taken->count(mine), 0u);
                EXPECT_EQ(child->getValueFor(mine), "1");
            }
            const std::string xml = copy->toXML();
            EXPECT_NE(xml.find(mine), std::string::npos);
            Core::DeviceList events;
            Core::CompareTrees(Core::Attribute(), root, copy, events);
            EXPECT_GE(events.size(), children.size());  // each copied child has its own mark at least
            ++copies;
        }
    };
    std::vector<std::thread> copiers;
    for (int i = 0; i < 3; ++i) copiers.emplace_back(copier, i);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    for (auto& t : copiers) t.join();
    writer.join();
    EXPECT_GT(copies.load(), 0);
    // Marks were set only on copies; one found on an original would mean a write went through to
    // shared attributes.
    for (const Core::DevicePtr& child : children)
        for (const char* mark : {"Copy0", "Copy1", "Copy2"}) EXPECT_FALSE(child->hasAttribute(mark));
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

// Discovery uses the same names every time, so a device found again is merged into the child
// already there instead of being added twice.
boost::shared_ptr<SNode> MakeChild(const std::string& name, int level) {
    auto n = Node<Stress>(name);
    n->SetAttribute("Level", std::to_string(level));
    n->payload = name;  // merged into the device found again, read by every copy
    return n;
}

// The enclosing controller (the device itself at level 2); none above it.
Core::DevicePtr ControllerOf(Core::Device& d) {
    // Also covers a device removed meanwhile: its attributes are gone, so its level reads as an
    // empty string, which atoi turns into 0.
    if (Level(d) < 2) return Core::DevicePtr();
    Core::DevicePtr p = d.Self();
    while (p && Level(*p) > 2) p = p->parent();
    // Null if the climb ran out of parents, as it can when another thread detaches part of the
    // branch; callers check for it.
    return p;
}

// Both tests of the fixture call this, and the flag keeps the second call from resetting and
// registering the operations again. The scripts are static members of their operation types, so
// they serve every node of the tree.
void RegisterStressOperations() {
    static bool done = false;
    if (done) return;
    done = true;
    Discover::Reset("OperationDiscover", 2);
    ReadInfo::Reset("OperationReadInfo", 0);
    ReenumerateController::Reset("OperationReenumerateController", 1);
    WriteMessage::Reset("OperationWriteMessage", 1);
    Discover::visit = [](SNode& d, Discover&) {
        // One generator per thread, since visits run on several threads at once and the standard
        // generators are not safe to share.
        thread_local std::minstd_rand random(std::random_device{}());
        const int level = Level(d);
        if (level == 1) d.AddChild(MakeChild("c", 2));
        // The system yields one controller, the controller three arrays, and each array two or
        // three drives, so a full tree has 6 to 9 drives. Other levels find nothing.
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
            // Writes to an ancestor during a visit to a device below it, while other threads may
            // be working downwards from that ancestor.
            c->SetAttribute("LastReader", d.getValueFor("UniqueID") + status);
        }
        d.SetAttribute("Read", "yes");
        return Core::MakeStatus(1);
    };
    ReadInfo::accept = [](Core::Device& d) {
        Core::DevicePtr c = ControllerOf(d);  // filters read ancestors
        // No operation here writes "Failed", so the filter lets every device through; what matters
        // is that it reads an ancestor while filtering.
        return !c || c->getValueFor("ControllerStatus") != "Failed";
    };
    ReenumerateController::visit = [](SNode& d, ReenumerateController&) {
        // Starts a re-enumeration of the controller from inside an operation on the controller or
        // on a device below it, so work going up the tree meets work coming down.
        if (Core::DevicePtr c = ControllerOf(d)) c->Reenumerate(1);
        return Core::MakeStatus(1);
    };
    WriteMessage::visit = [](SNode& d, WriteMessage&) {
        if (Core::DevicePtr c = ControllerOf(d)) c->SetAttribute("ControllerStatus", "Ok");
        // Replaces the device's operations while one of them is still running on it.
        d.RebuildOperations();
        return Core::MakeStatus(1);
    };
    Core::RegisterOperation<SNode, ReadInfo>();
    Core::RegisterOperation<SNode, Discover>();
    Core::RegisterOperation<SNode, ReenumerateController>();
    Core::RegisterOperation<SNode, WriteMessage>();
}

// The result is only a moment's view: the pointers keep the devices alive, but any of them may be
// removed from the tree before the caller uses it.
std::vector<Core::DevicePtr> AtLevel(const Core::DevicePtr& top, int level) {
    DeviceFinder finder(top);
    finder.Add(Core::Attribute("Level", std::to_string(level)));
    Core::DeviceList found;
    finder.findAll(found);
    return found;
}

}  // namespace

// The stress tree: a top, its host system and what the system's re-enumeration finds.
class StressTree : public ::testing::Test {
protected:
    // The operations must be registered before the re-enumeration, because the Discover script is
    // what creates everything below the system.
    void SetUp() override {
        Core::InitializeModule();
        RegisterStressOperations();
        top->AddChild(system);
        system->Reenumerate(1);
    }
    boost::shared_ptr<SNode> top = MakeChild("top", 0);
    boost::shared_ptr<SNode> system = MakeChild("sys", 1);
};

// Eight threads pick random devices at levels 1 to 4 and run a random action on each for three
// seconds, so locks are taken from many starting points at once.
TEST_F(StressTree, PerformRefreshAndReenumerateAtEveryLevelDoNotDeadlock) {
    // One controller with three arrays of at least two drives each gives 6.
    ASSERT_EQ(AtLevel(top, 4).size() >= 6, true);

    std::atomic<bool> stop{false};
    std::atomic<long> actions{0};
    Watchdog watchdog(std::chrono::seconds(240));
    auto worker = [&](int seed) {
        std::minstd_rand random(static_cast<unsigned>(seed));
        while (!stop) {
            const int level = 1 + static_cast<int>(random() % 4);
            auto devices = AtLevel(top, level);
            // A level can be empty for a moment while its branch is being rebuilt; such a round is
            // not counted as an action.
            if (devices.empty()) continue;
            Core::DevicePtr d = devices[random() % devices.size()];
            switch (random() % 5) {
                case 0: d->Refresh(Core::Device::RefreshSubtree); break;
                case 1: d->Reenumerate(1); break;
                case 2:
                    // The operation can be null, since a device removed after the search has lost
                    // its operations.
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
    // Fixed seeds 1 to 8 give each thread its own sequence of choices; the interleaving still
    // varies from run to run.
    for (int i = 0; i < 8; ++i) threads.emplace_back(worker, i + 1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_GT(actions.load(), 8);

    // the tree is whole again after one more re-enumeration
    system->Reenumerate(1);
    // Drives are not counted here because the third drive of each array comes and goes.
    EXPECT_EQ(AtLevel(top, 2).size(), 1u);
    EXPECT_EQ(AtLevel(top, 3).size(), 3u);
}

// Six workers mix re-enumerations, copies, renderings and monitors on random devices, while two
// more threads re-enumerate the system and copy the whole tree without pause.
TEST_F(StressTree, CopiesRenderingsAndMonitorsBesideLiveReenumerations) {

    std::atomic<bool> stop{false};
    std::atomic<long> reenumerations{0}, copies{0}, renderings{0}, monitors{0}, events{0};
    std::mutex subscribedMutex;
    std::vector<Core::DevicePtr> subscribed;  // devices with asynchronous monitors, cleared at the end
    auto monitor = [&events](unsigned char asynchronous, int32_t passes) {
        Core::EventCallback record;
        record.interval = 0;
        record.repeatCount = passes;
        record.asynchronous = asynchronous;
        // The callback refers to a counter local to the test, so asynchronous monitors have to be
        // cleared before the test returns.
        record.callback = [&events](const Core::DevicePtr&) { ++events; };
        return record;
    };
    Watchdog watchdog(std::chrono::seconds(240));
    auto worker = [&](int seed) {
        std::minstd_rand random(static_cast<unsigned>(seed));
        while (!stop) {
            const int level = static_cast<int>(random() % 5);
            auto devices = AtLevel(top, level);
            if (devices.empty()) continue;
            Core::DevicePtr d = devices[random() % devices.size()];
            switch (random() % 6) {
                case 0:
                case 1:
                    (level == 0 ? system : d)->Reenumerate(1);  // the top's discovery finds nothing
                    ++reenumerations;
                    break;
                case 2: {
                    Core::DevicePtr copy = d->DeepCopy();
                    // Children of a copy must point to the copy, never to the live device it was
                    // taken from.
                    for (const Core::DevicePtr& child : copy->Children()) EXPECT_EQ(child->parent(), copy);
                    ++copies;
                    break;
                }
                case 3: {
                    const std::string xml = d->toXML();
                    EXPECT_TRUE(xml.compare(0, 9, "<testnode") == 0 || d->IsStale()) << xml;  // removed meanwhile
                    ++renderings;
                    break;
                }
                case 4:
                    d->AddEventCallback(monitor(0, 2));
                    ++monitors;
                    break;
                default: {
                    std::lock_guard<std::mutex> guard(subscribedMutex);
                    // Entries are never taken out of the list, so at most 64 asynchronous monitors
                    // are added in a run. After that, this case only clears the callbacks of a
                    // random listed device, possibly one cleared before.
                    if (subscribed.size() >= 64) {
                        subscribed[random() % subscribed.size()]->ClearEventCallbacks();
                        break;
                    }
                    d->AddEventCallback(monitor(1, 3));
                    subscribed.push_back(d);
                    ++monitors;
                    break;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) threads.emplace_back(worker, i + 11);
    // and the whole host re-enumerated all the while, beside a monitor's first copy
    threads.emplace_back([&] {
        while (!stop) {
            system->Reenumerate(1);
            ++reenumerations;
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            // The copy is dropped at once, so whole trees are also destroyed beside the live
            // changes.
            top->DeepCopy();
            ++copies;
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (auto& t : threads) t.join();
    // The workers are joined by now, so the list is read without its mutex.
    for (const Core::DevicePtr& d : subscribed) d->ClearEventCallbacks();
    std::cout << reenumerations << " re-enumerations, " << copies << " copies, " << renderings << " renderings, "
              << monitors << " monitors, " << events << " events" << std::endl;
    // Event counts are printed but not checked, as they depend on timing.
    EXPECT_GT(copies.load(), 0);
    EXPECT_GT(renderings.load(), 0);
    EXPECT_GT(monitors.load(), 0);

    // the live tree is whole after one more re-enumeration
    system->Reenumerate(1);
    EXPECT_EQ(AtLevel(top, 2).size(), 1u);
    EXPECT_EQ(AtLevel(top, 3).size(), 3u);
}
