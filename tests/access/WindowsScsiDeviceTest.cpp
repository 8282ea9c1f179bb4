// The pass-through transport over the operating system's disks, which on Linux are the
// simulated controllers' logical drives.
#include "access/ScsiCommands.h"
#include "access/WindowsSCSIDevice.h"
#include "sim/os/Disks.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

namespace {

// The reset keeps faults and log entries of one test from reaching the next.
class WindowsScsiDevice : public ::testing::Test {
protected:
    void SetUp() override { Sim::Control::Reset(); }
};

}  // namespace

TEST_F(WindowsScsiDevice, IdentifiesTheVolumeBehindADisk) {
    ASSERT_EQ(Sim::Os::DiskPaths().size(), 8u);
    WindowsSCSIDevice disk("\\\\.\\PhysicalDrive1");
    EXPECT_EQ(disk.GetAddress().targetId, 1);
    // A nonzero port tells an opened disk from the all-zero address that a failed open leaves.
    EXPECT_NE(disk.GetAddress().portNumber, 0);

    // Starts as zeros, so the nonzero bytes checked below must come from the device's answer.
    std::array<uint8_t, 20> identity{};
    VolumeIdentification command(identity);
    ASSERT_TRUE(command.Execute(disk));
    // Logical drive 1 of the embedded controller.
    EXPECT_EQ(identity[0], 0x60);
    EXPECT_EQ(identity[15], 0x02);
    EXPECT_EQ(identity[19], 0x02);
    EXPECT_EQ(identity[18], 0xA0);

    EXPECT_TRUE(disk.Rescan());
    const auto log = Sim::Control::RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().call, Sim::Call::DiskRescan);
}

TEST_F(WindowsScsiDevice, PathThatDoesNotOpenKeepsAZeroAddressAndFails) {
    // Construction itself reports no failure; it shows in the zero address and in every later
    // command returning false.
    WindowsSCSIDevice missing("\\\\.\\PhysicalDrive9");
    EXPECT_EQ(missing.GetAddress().length, 0u);
    EXPECT_EQ(missing.GetAddress().portNumber, 0);
    EXPECT_EQ(missing.GetAddress().targetId, 0);
    TestUnitReady ready;
    EXPECT_FALSE(ready.Execute(missing));
    EXPECT_FALSE(missing.Rescan());
}

TEST_F(WindowsScsiDevice, ReportsStatusAndSenseOrATransportFailure) {
    WindowsSCSIDevice disk("\\\\.\\PhysicalDrive0");
    Sim::Fault check = Sim::Fault::Check(0, 2, 5, 0x24, 0);
    // The fault has to be pointed at the disk pass-through call, the one this transport's commands
    // go through.
    check.call = Sim::Call::DiskPassThrough;
    // One use only: the first command consumes it, leaving the second to meet just the fault
    // injected later.
    check.times = 1;
    Sim::Control::InjectFault(check);
    std::array<uint8_t, 20> identity{};
    VolumeIdentification first(identity);
    EXPECT_FALSE(first.Execute(disk));
    EXPECT_EQ(first.GetScsiStatus(), 2);
    EXPECT_EQ(first.GetAsc(), 0x24);

    Sim::Control::InjectFault(Sim::Fault::Code(Sim::Call::DiskPassThrough, 1));
    VolumeIdentification second(identity);
    EXPECT_FALSE(second.Execute(disk));
    // The command failed without any device status, so a status of 0 alone does not mean success;
    // the result of Execute must be checked first.
    EXPECT_EQ(second.GetScsiStatus(), 0);
}
