// Each logical drive tells as which operating-system disk it is seen and the mount points of
// its volumes; the disks and volumes of the simulated system are surveyed once per visit.
#include "ArrayHost.h"
#include "core/DeviceFinder.h"

#include <algorithm>

using namespace ArrayTest;

namespace {

// The tests read the simulated host into a device tree and compare each logical drive's DiskName
// and MountPoints with the disks and volumes the host holds. ControllerNamed and DriveOf find the
// devices, and performing OperationReadOSDriveInfo on a controller renews both attributes on its
// drives. Count tallies logged calls of one kind, so a test clears the log after the first read
// and before the one it measures. A host change that the first read should see has to come before
// ReadDefaultHost.
class OSDriveInfoTest : public ArrayHostTest {
protected:
    // The default host, read once.
    void ReadDefaultHost() {
        system->Reenumerate(Core::Device::ReenumerateFull);
        system->Refresh(Core::Device::RefreshRead | Core::Device::RefreshChildren);
    }
    // Compares only the beginning of the slot, so "3" finds the controller in slot "3b". The first
    // match wins, and null means there is none.
    boost::shared_ptr<Schema::ArrayController> ControllerNamed(const std::string& slot) {
        for (auto& c : Controllers())
            if (c->getValueFor("Slot").compare(0, slot.size(), slot) == 0) return c;
        return nullptr;
    }
    // Searches below the controller with a finder, as logical drives sit under arrays and not
    // directly under it. The number is compared as an integer, and text that is no number makes
    // std::stoi throw.
    static Core::DevicePtr DriveOf(const Core::DevicePtr& controller, const std::string& number) {
        DeviceFinder finder(controller);
        finder.Add(Core::Attribute("Type", "logicaldrive"));
        Core::DeviceList all;
        finder.findAll(all);
        for (auto& d : all)
            if (boost::dynamic_pointer_cast<Schema::LogicalDrive>(d)->DriveNumber() == std::stoi(number)) return d;
        return nullptr;
    }
    static std::size_t Count(Sim::Call call) {
        const auto log = Sim::Control::RequestLog();
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [&](const Sim::RequestLogEntry& e) { return e.call == call; }));
    }
};

}  // namespace

TEST_F(OSDriveInfoTest, EveryLogicalDriveReportsItsDiskAndMountPoints) {
    ReadDefaultHost();
    auto embedded = ControllerNamed("3");
    auto second = ControllerNamed("4");
    ASSERT_TRUE(embedded && second);
    // Disk numbers run on across controllers, so drive 0 of the second one is PhysicalDrive2.
    // "*-*" separates the volumes of a drive, "Unknown" stands for a volume without a mount point
    // and "None" for a drive without volumes.
    const struct {
        Core::DevicePtr controller;
        const char* number;
        const char* disk;
        const char* mounts;
    } cases[] = {
        {embedded, "0", "\\\\.\\PhysicalDrive0", "C:\\ 1.99 GB"},
        {embedded, "1", "\\\\.\\PhysicalDrive1", "D:\\ 64 GB*-*D:\\Archive\\ 32 GB"},
        {second, "0", "\\\\.\\PhysicalDrive2", "E:\\ 100 GB*-*Unknown 50 GB"},
        {second, "1", "\\\\.\\PhysicalDrive3", "None"},
        {second, "2", "\\\\.\\PhysicalDrive4", "None"},
    };
    for (const auto& c : cases) {
        Core::DevicePtr d = DriveOf(c.controller, c.number);
        ASSERT_TRUE(d) << c.disk;
        EXPECT_EQ(d->getValueFor("DiskName"), c.disk);
        EXPECT_EQ(d->getValueFor("MountPoints"), c.mounts) << c.disk;
    }
}

TEST_F(OSDriveInfoTest, TheSurveyRunsOncePerVisitHoweverManyLogicalDrives) {
    ReadDefaultHost();
    auto second = ControllerNamed("4");
    ASSERT_TRUE(second);
    Core::OperationPtr read = second->getOperation("OperationReadOSDriveInfo");
    ASSERT_TRUE(read);
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(second->perform(read)->getValue(), 1);
    EXPECT_EQ(Count(Sim::Call::DosDevices), 1u);
    EXPECT_EQ(Count(Sim::Call::VolumeSearch), 1u);

    // The same with more logical drives on the controller: still one survey.
    Sim::Control::WithHost([](Sim::Host& h) {
        Sim::Controller* c = h.FindController("array-4");
        // Adds drives 3 to 7 in the host alone; the tree is not enumerated again before the read.
        for (uint8_t n = 3; n < 8; ++n) h.AddLogicalDrive(*c, n, 1u << 20).identity[0] = 0x60;
    });
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(second->perform(read)->getValue(), 1);
    EXPECT_EQ(Count(Sim::Call::DosDevices), 1u);
    EXPECT_EQ(Count(Sim::Call::VolumeSearch), 1u);
}

TEST_F(OSDriveInfoTest, ADriveTheSystemDoesNotSeeIsUnknownUntilItIsSeenAgain) {
    ReadDefaultHost();
    auto embedded = ControllerNamed("3");
    Core::DevicePtr d = DriveOf(embedded, "1");
    Core::OperationPtr read = embedded->getOperation("OperationReadOSDriveInfo");
    const uint32_t handle = boost::dynamic_pointer_cast<Schema::LogicalDrive>(d)->Handle();
    // The drive's identification page comes back empty.
    Sim::Fault empty = Sim::Fault::Answering(Sim::Call::ControlObject, Bytes(4, 0));
    // Handle and command together confine the empty answer to this one drive's identification, so
    // drive 0 must still get its disk name.
    empty.handle = handle;
    empty.command = 0x12;
    Sim::Control::InjectFault(empty);
    // The read as a whole succeeds even though one drive could not be matched to a disk.
    EXPECT_EQ(embedded->perform(read)->getValue(), 1);
    EXPECT_EQ(d->getValueFor("DiskName"), "Unknown");
    EXPECT_EQ(d->getValueFor("MountPoints"), "Unknown");
    EXPECT_EQ(DriveOf(embedded, "0")->getValueFor("DiskName"), "\\\\.\\PhysicalDrive0");

    // The fault is lifted before the second read, which must then replace "Unknown" on the same
    // device object.
    Sim::Control::ClearFaults();
    embedded->perform(read);
    EXPECT_EQ(d->getValueFor("DiskName"), "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(d->getValueFor("MountPoints"), "D:\\ 64 GB*-*D:\\Archive\\ 32 GB");
}

TEST_F(OSDriveInfoTest, EqualItemsAreListedOnce) {
    Sim::Control::WithHost([](Sim::Host& h) {
        // Two volumes with different names on the same drive, each 1 GB long and starting at 1 GB
        // and 2 GB, so they do not overlap. Neither has a mount point, so both yield the text
        // "Unknown 1 GB".
        for (unsigned i = 0; i < 2; ++i) {
            Sim::Volume v;
            v.name = Sim::VolumeNameFor(90 + i);
            v.extents.push_back(Sim::VolumeExtent{"array-4", 1, (i + 1) * (1ull << 30), 1ull << 30});
            h.system.volumes.push_back(v);
        }
    });
    ReadDefaultHost();
    EXPECT_EQ(DriveOf(ControllerNamed("4"), "1")->getValueFor("MountPoints"), "Unknown 1 GB");
}

TEST_F(OSDriveInfoTest, AControllerWithoutLogicalDrivesWritesNothing) {
    UseController(Mask({0, 1, 2}));
    Reenumerate();
    auto c = Controller();
    ASSERT_TRUE(c);
    Core::OperationPtr read = c->getOperation("OperationReadOSDriveInfo");
    ASSERT_TRUE(read);
    Sim::Control::ClearRequestLog();
    // A copy, not a reference, as it has to keep the state from before the read.
    const Core::AttributeMap before = c->Attributes();
    EXPECT_EQ(c->perform(read)->getValue(), 1);
    EXPECT_EQ(c->Attributes(), before);
    // Without logical drives the disks are not surveyed at all, although the read still reports
    // success.
    EXPECT_EQ(Count(Sim::Call::DosDevices), 0u);
}
