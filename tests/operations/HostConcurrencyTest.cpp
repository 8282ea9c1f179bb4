// The default simulated host read from other threads while it is re-enumerated: searches,
// performs, copies, renderings and change monitors see the host as it is, and nothing races.
#include "core/DeviceFinder.h"
#include "core/Events.h"
#include "module/Registration.h"
#include "schema/ArrayController.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

namespace {

// Builds a finder of its own for each call, so threads that count at the same moment share nothing
// but the tree they search.
std::size_t CountOfType(const Core::DevicePtr& top, const std::string& type) {
    DeviceFinder finder(top);
    finder.Add(Core::Attribute("Type", type));
    Core::DeviceList found;
    finder.findAll(found);
    return found.size();
}

// The tests dereference the result unchecked, so call this only once a count has shown that the
// type is present.
Core::DevicePtr FirstOfType(const Core::DevicePtr& top, const std::string& type) {
    DeviceFinder finder(top);
    finder.Add(Core::Attribute("Type", type));
    return finder.findFirst();
}

class HostConcurrencyTest : public ::testing::Test {
protected:
    // The order matters: the host is reset and the controller setting cleared before the pass that
    // reads them, and the system hangs below the root by then, so that searches from the root
    // reach whatever the pass finds.
    void SetUp() override {
        Core::InitializeModule();
        Sim::Control::Reset();  // the default host: two internal controllers and an external one
        Schema::ArrayController::SetAllowedControllers("Disable", "");
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
        system->Reenumerate(1);
    }
    // The simulated host is global state, so it goes back to its default before another test sees
    // it.
    void TearDown() override { Sim::Control::Reset(); }

    // One thread re-enumerates the host for the given time while `readers` threads run body.
    template <class Body>
    long WhileReenumerating(std::chrono::milliseconds time, int readers, Body body) {
        // Every thread holds these locals by reference, which is valid only because all of them
        // are joined before the function returns.
        std::atomic<bool> stop{false};
        std::atomic<long> passes{0};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            // The flag is looked at between passes only: a pass that has begun runs to its end and
            // is counted, so the call can last longer than the given time.
            while (!stop) {
                system->Reenumerate(1);
                ++passes;
            }
        });
        // The readers all call the one body object, with no lock around it. Whatever a body
        // changes must therefore be atomic, and the rest it captures must only be read.
        for (int i = 0; i < readers; ++i)
            threads.emplace_back([&stop, &body] {
                while (!stop) body();
            });
        std::this_thread::sleep_for(time);
        stop = true;
        for (auto& t : threads) t.join();
        return passes;
    }

    boost::shared_ptr<Schema::ModRoot> root;
    boost::shared_ptr<Schema::System> system;
};

}  // namespace

TEST_F(HostConcurrencyTest, SearchesAndPerformsSeeTheUnchangedHostWhole) {
    // The expected counts are taken while no other thread runs, so any later difference comes from
    // reading beside a pass.
    const std::size_t controllers = CountOfType(root, "arraycontroller");
    const std::size_t drives = CountOfType(root, "logicaldrive");
    ASSERT_EQ(controllers, 3u);
    ASSERT_GT(drives, 0u);
    // These two objects are held through all the passes. A pass that replaced them instead of
    // keeping them would show up as stale answers, even if the counts stayed right.
    const Core::DevicePtr controller = FirstOfType(root, "arraycontroller");
    const Core::DevicePtr drive = FirstOfType(root, "logicaldrive");

    std::atomic<long> reads{0}, short_{0}, stale{0}, missing{0};
    const long passes = WhileReenumerating(std::chrono::milliseconds(2000), 2, [&] {
        // Too many counts as well as too few, and a round adds at most one however many of its
        // searches differ.
        if (CountOfType(root, "arraycontroller") != controllers || CountOfType(root, "logicaldrive") != drives)
            ++short_;
        for (const Core::DevicePtr& d : {controller, drive}) {
            // The operation is fetched again each round, since a pass may be rebuilding the list
            // of operations; an absent one is counted rather than dereferenced.
            Core::OperationPtr op = d->getOperation("OperationRefreshDevice");
            if (!op)
                ++missing;
            else if (d->perform(op)->getValue() == Core::Status::Stale)
                ++stale;
        }
        ++reads;
    });
    std::cout << passes << " passes, " << reads << " reads: " << short_ << " searches short, " << stale
              << " stale answers, " << missing << " operations missing" << std::endl;
    // At least three passes must have finished, or the zero counts below would prove little.
    EXPECT_GT(passes, 2);
    EXPECT_EQ(short_.load(), 0);
    EXPECT_EQ(stale.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_FALSE(controller->IsStale());
    EXPECT_FALSE(drive->IsStale());
}

TEST_F(HostConcurrencyTest, CopiesRenderingsAndMonitorsBesideAReenumeration) {
    std::atomic<long> copies{0}, monitors{0}, events{0};
    Core::EventCallback record;
    record.interval = 0;
    record.repeatCount = 1;
    // The callback can run on either reader thread, hence the atomic counter. The total is printed
    // but not checked.
    record.callback = [&events](const Core::DevicePtr&) { ++events; };
    std::atomic<int> turn{0};
    const long passes = WhileReenumerating(std::chrono::milliseconds(2000), 2, [&] {
        // Both readers draw from one counter, so the work alternates over the two together: turn 0
        // copies, turn 1 monitors, turn 2 copies, whichever thread draws it.
        if (turn++ % 2) {
            system->AddEventCallback(record);  // inline: copies the whole tree, one pass on the copy
            ++monitors;
            return;
        }
        Core::DevicePtr copy = root->DeepCopy();
        // The copy is searched, not the live tree, so a copy taken in the middle of a pass must
        // still hold all three controllers.
        EXPECT_EQ(CountOfType(copy, "arraycontroller"), 3u);
        EXPECT_FALSE(system->toXML().empty());
        ++copies;
    });
    std::cout << passes << " passes, " << copies << " copies, " << monitors << " monitors, " << events << " events"
              << std::endl;
    EXPECT_GT(copies.load(), 0);
    EXPECT_GT(monitors.load(), 0);
}

TEST_F(HostConcurrencyTest, DrivesRefreshedAloneBesidePassesReadTheirOwnAnswers) {
    // The answers a controller's pass keeps serve that pass's thread only: a drive refreshed
    // from another thread meanwhile still reads its own identity.
    DeviceFinder finder(root);
    finder.Add(Core::Attribute("Type", "physicaldrive"));
    Core::DeviceList drives;
    finder.findAll(drives);
    ASSERT_GT(drives.size(), 10u);
    std::vector<std::string> ids;
    // Position i here belongs to drives[i]. Both vectors are filled before the threads start and
    // only read afterwards, so they need no lock.
    for (const Core::DevicePtr& d : drives) ids.push_back(d->getValueFor("SCSIID"));

    std::atomic<long> refreshes{0}, wrong{0};
    std::atomic<std::size_t> next{0};
    const long passes = WhileReenumerating(std::chrono::milliseconds(1500), 2, [&] {
        // The shared counter hands out the drives in turn and wraps at the end: with 12 drives,
        // draw 12 is drive 0 again. The size check above also keeps the divisor from being 0.
        const std::size_t i = next++ % drives.size();
        drives[i]->Refresh(Core::Device::RefreshSelf);
        const std::string id = drives[i]->getValueFor("SCSIID");
        // An empty identity is let through; what counts as wrong is a value that differs from the
        // drive's own, such as that of a neighbour.
        if (!id.empty() && id != ids[i]) ++wrong;
        // Adds a refresh of the whole subtree from this thread, so up to three threads can be
        // walking the same devices at once.
        system->Refresh(Core::Device::RefreshSubtree);
        ++refreshes;
    });
    std::cout << passes << " passes, " << refreshes << " refreshes" << std::endl;
    EXPECT_GT(refreshes.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}
