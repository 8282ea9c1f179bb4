// The disk survey a host pass shares among its controllers serves that pass's thread alone: a
// controller refreshed from another thread meanwhile surveys the disks itself and sees them as
// they are then.
#include "DefaultHostDisks.h"
#include "RequestCounts.h"
#include "module/Registration.h"
#include "schema/ArrayController.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "schema/Visitors.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace DefaultHostDisks;

namespace {

// Holds the thread of a host pass once, after the read of the operating-system drives of the
// controller in the given slot, until the test lets it go on.
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    std::thread::id thread;
    std::string slot;
    bool holding = false;
    bool released = false;
};
Hold hold;

class HoldThePass : public Schema::ArrayControllerVisitor, public Core::Prototype<HoldThePass> {
public:
    std::string Name() const override { return "TestHoldThePass"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override {
        const std::string slot = controller.getValueFor("Slot");
        std::unique_lock<std::mutex> lock(hold.mutex);
        if (hold.armed && hold.thread == std::this_thread::get_id() && slot == hold.slot) {
            hold.armed = false;
            hold.holding = true;
            hold.changed.notify_all();
            hold.changed.wait(lock, [] { return hold.released; });
        }
        return Core::MakeStatus(Core::Status::Good);
    }
};

std::size_t DiskInquiriesFrom(uint64_t first) {
    std::size_t n = 0;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.number >= first && e.call == Sim::Call::DiskPassThrough) ++n;
    return n;
}

class OSDriveSurveyConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        // Last of the controller's reads, so it runs after the operating-system drive read.
        Core::RegisterOperation<Schema::ArrayController, HoldThePass>();
        Sim::Control::Reset();  // the default host
        Sim::Control::SetRequestLogLimit(100000);
        Schema::ArrayController::SetAllowedControllers("Disable", "");
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
        system->Reenumerate(Core::Device::ReenumerateFull);
    }
    void TearDown() override { Sim::Control::Reset(); }

    boost::shared_ptr<Schema::ArrayController> ControllerInSlot(const std::string& slot) {
        for (const auto& d : system->Children())
            if (auto c = boost::dynamic_pointer_cast<Schema::ArrayController>(d))
                if (c->getValueFor("Slot") == slot) return c;
        return nullptr;
    }

    boost::shared_ptr<Schema::ModRoot> root;
    boost::shared_ptr<Schema::System> system;
};

}  // namespace

TEST_F(OSDriveSurveyConcurrencyTest, AControllerRefreshedFromAnotherThreadDuringAHostPassSurveysOnItsOwn) {
    const auto embedded = ControllerInSlot("3b"), second = ControllerInSlot("4");
    ASSERT_TRUE(embedded && second);
    const Core::DevicePtr drive = LogicalDriveOf(second, 0);
    ASSERT_TRUE(drive);
    ASSERT_EQ(drive->getValueFor("MountPoints"), kSecondVolumeUnmounted);

    // The pass is held after the first internal controller's survey; the second one comes later.
    std::thread pass([&] {
        {
            std::lock_guard<std::mutex> lock(hold.mutex);
            hold.armed = true;
            hold.thread = std::this_thread::get_id();
            hold.slot = "3b";
            hold.holding = hold.released = false;
        }
        system->Refresh(Core::Device::RefreshSubtree);
    });
    {
        std::unique_lock<std::mutex> lock(hold.mutex);
        ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(30), [] { return hold.holding; }));
    }

    // While the pass waits: the disks change, and the second controller is refreshed alone.
    MountSecondVolume("G:\\");
    const uint64_t alone = RequestCounts::NextNumber();
    second->Refresh(Core::Device::RefreshSelf);
    EXPECT_GE(DiskInquiriesFrom(alone), 5u);
    EXPECT_EQ(drive->getValueFor("MountPoints"), kSecondVolumeAtG);

    const uint64_t rest = RequestCounts::NextNumber();
    {
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.released = true;
    }
    hold.changed.notify_all();
    pass.join();
    // The rest of the pass read the second controller from the survey taken before the change.
    EXPECT_EQ(DiskInquiriesFrom(rest), 0u);
    EXPECT_EQ(drive->getValueFor("MountPoints"), kSecondVolumeUnmounted);

    // The next pass surveys again.
    system->Refresh(Core::Device::RefreshSubtree);
    EXPECT_EQ(drive->getValueFor("MountPoints"), kSecondVolumeAtG);
}

TEST_F(OSDriveSurveyConcurrencyTest, LoneControllerReadsBesideHostPassesSeeTheDisksAsTheyAre) {
    system->Refresh(Core::Device::RefreshSubtree);
    const auto embedded = ControllerInSlot("3b"), second = ControllerInSlot("4");
    ASSERT_TRUE(embedded && second);
    const struct {
        Core::DevicePtr drive;
        const char* disk;
        const char* mounts;
    } expected[] = {
        {LogicalDriveOf(embedded, 0), "\\\\.\\PhysicalDrive0", "C:\\ 1.99 GB"},
        {LogicalDriveOf(embedded, 1), "\\\\.\\PhysicalDrive1", "D:\\ 64 GB*-*D:\\Archive\\ 32 GB"},
        {LogicalDriveOf(second, 0), "\\\\.\\PhysicalDrive2", kSecondVolumeUnmounted},
        {LogicalDriveOf(second, 2), "\\\\.\\PhysicalDrive4", "None"},
    };
    for (const auto& e : expected) ASSERT_TRUE(e.drive) << e.disk;

    std::atomic<bool> stop{false};
    std::atomic<long> passes{0}, reads{0}, wrong{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop) {
            system->Reenumerate(Core::Device::ReenumerateFull);
            system->Refresh(Core::Device::RefreshSubtree);
            ++passes;
        }
    });
    for (const auto& controller : {embedded, second})
        threads.emplace_back([&, controller] {
            const Core::OperationPtr read = controller->getOperation("OperationReadOSDriveInfo");
            while (!stop) {
                if (reads % 2)
                    controller->Refresh(Core::Device::RefreshSelf);
                else if (!read || controller->perform(read)->getValue() != 1)
                    ++wrong;
                ++reads;
            }
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until)
        for (const auto& e : expected)
            if (e.drive->getValueFor("DiskName") != e.disk || e.drive->getValueFor("MountPoints") != e.mounts) ++wrong;
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_GT(passes.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}
