// The commands of one pass over the default host (re-enumeration, then a refresh of the whole
// tree): within each half no command goes out twice with identical bytes, except those whose
// reads are told to ask the hardware again; what a pass reuses never outlives it.
#include "ArrayHost.h"
#include "DefaultHostDisks.h"
#include "FaultSweep.h"
#include "RequestCounts.h"

#include <algorithm>
#include <map>

using namespace ArrayTest;
using namespace DefaultHostDisks;

namespace {

// A command that one half of a pass may send more than once with identical bytes: the kind of
// request (controller command or SCSI operation code, and its path), the device the simulated
// host serves it from, and how often at most.
struct AskedAgain {
    const char* path;  // "controller", "SCSI" or "disk SCSI"
    uint8_t command;
    const char* target;
    std::size_t reenumeration;
    std::size_t refresh;
};

const AskedAgain kAskedAgain[] = {
    // The host system's controller discovery identifies each controller it finds, and the
    // controller's own read identifies it again when the new child is read.
    {"controller", 0x11, "controller", 2, 1},
    // An external target: the adapter's subsystem discovery groups targets by their subsystem
    // record, the subsystem's read takes its serial numbers from it, and the controller's own
    // read takes its serial numbers from it once more; the discovery runs in re-enumerations only.
    {"controller", 0x66, "external controller", 3, 2},
    // The subsystem's read takes the box name from the controller parameters; the controller's
    // read takes its state and priorities from the same record.
    {"controller", 0x64, "external controller", 2, 2},
    // The external controller discovery identifies the target through a controller of its own;
    // the controller's read identifies it again.
    {"controller", 0x11, "external controller", 2, 1},
    // The switch's own read, and the refresh of its switch that an external fibre controller's
    // read performs.
    {"SCSI", 0x3C, "switch", 2, 2},
};

std::string PathOf(const Sim::RequestLogEntry& e) {
    if (e.call == Sim::Call::DiskPassThrough) return "disk SCSI";
    return e.commandBlock.empty() ? "controller" : "SCSI";
}

uint8_t CommandOf(const Sim::RequestLogEntry& e) { return e.commandBlock.empty() ? e.opcode : e.commandBlock[0]; }

// The repeats of one half that no entry allows, one line each.
std::string Unasked(const std::vector<Sim::RequestLogEntry>& half, bool refresh) {
    std::string out;
    for (const RequestCounts::Repeat& r : RequestCounts::Repeats(half, true)) {
        const std::string target = RequestCounts::TargetKind(r.first);
        bool allowed = false;
        for (const AskedAgain& a : kAskedAgain)
            if (PathOf(r.first) == a.path && CommandOf(r.first) == a.command && target == a.target)
                allowed = r.numbers.size() <= (refresh ? a.refresh : a.reenumeration);
        if (!allowed) out += "  " + RequestCounts::Describe(r) + "\n";
    }
    return out;
}

class PassRequestsTest : public ArrayHostTest {
protected:
    RequestCounts::Pass RecordPass(const boost::shared_ptr<Schema::System>& s) {
        return RequestCounts::Record([&] { s->Reenumerate(Core::Device::ReenumerateFull); },
                                     [&] { s->Refresh(Core::Device::RefreshSubtree); });
    }
    std::size_t Commands(const std::vector<Sim::RequestLogEntry>& log) {
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const Sim::RequestLogEntry& e) {
            return RequestCounts::IsControllerCommand(e) || RequestCounts::IsScsiCommand(e);
        }));
    }
    boost::shared_ptr<Schema::System> FreshSystem() {
        auto freshRoot = boost::make_shared<Schema::ModRoot>();
        freshRoot->SetSelf(freshRoot);
        auto fresh = boost::make_shared<Schema::System>();
        freshRoot->AddChild(fresh);
        roots.push_back(freshRoot);
        return fresh;
    }
    std::vector<boost::shared_ptr<Schema::ModRoot>> roots;

    // The disk inquiries of a stretch of requests, by disk number.
    static std::map<uint32_t, std::size_t> DiskInquiries(const std::vector<Sim::RequestLogEntry>& log) {
        std::map<uint32_t, std::size_t> disks;
        for (const Sim::RequestLogEntry& e : log)
            if (e.call == Sim::Call::DiskPassThrough) ++disks[e.handle];
        return disks;
    }
    static std::size_t CountOf(const std::vector<Sim::RequestLogEntry>& log, Sim::Call call) {
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [&](const Sim::RequestLogEntry& e) { return e.call == call; }));
    }
    boost::shared_ptr<Schema::ArrayController> ControllerInSlot(const std::string& slot) {
        for (const auto& c : Controllers())
            if (c->getValueFor("Slot") == slot) return c;
        return nullptr;
    }
};

TEST_F(PassRequestsTest, NoHalfOfAPassSendsACommandTwiceUnlessItsReadsAskAgain) {
    Sim::Control::SetRequestLogLimit(100000);
    for (int pass = 0; pass < 2; ++pass) {  // the pass that builds the tree, then one over it
        SCOPED_TRACE(pass == 0 ? "building pass" : "pass over the built tree");
        const RequestCounts::Pass p = RecordPass(system);
        ASSERT_GT(Commands(p.reenumerate), 100u);
        ASSERT_GT(Commands(p.refresh), 100u);
        EXPECT_EQ(Unasked(p.reenumerate, false), "") << "in the re-enumeration";
        EXPECT_EQ(Unasked(p.refresh, true), "") << "in the refresh";
        // The refresh runs every read again, and each asks the hardware.
        std::size_t readAgain = 0;
        for (const RequestCounts::Repeat& r : RequestCounts::Repeats(p.All(), true))
            if (r.numbers.front() < p.refreshStart && r.numbers.back() >= p.refreshStart) ++readAgain;
        EXPECT_GT(readAgain, 100u);
    }
}

TEST_F(PassRequestsTest, APassOverABuiltTreeGivesTheTreeOfAFreshBuild) {
    RecordPass(system);
    RecordPass(system);
    const auto again = SweepTest::TreeImage(system);
    auto fresh = FreshSystem();
    RecordPass(fresh);
    EXPECT_EQ(SweepTest::Difference(SweepTest::TreeImage(fresh), again), "");
    EXPECT_GT(again.size(), 1000u);
}

TEST_F(PassRequestsTest, EveryPassAndEveryLoneRefreshReadsTheDrivesAgain) {
    RecordPass(system);
    auto DriveSix = [this]() -> Core::DevicePtr {
        for (const auto& c : Controllers())
            if (c->getValueFor("Slot") == "3b")
                for (const auto& d : c->Children())
                    if (d->getValueFor("Type") == "physicaldrive" && d->getValueFor("DriveNumber") == "6") return d;
        return nullptr;
    };
    const Core::DevicePtr drive = DriveSix();
    ASSERT_TRUE(drive);
    ASSERT_EQ(drive->getValueFor("TotalBlocks"), "286749480");
    auto Resize = [](uint32_t blocks) {
        Sim::Control::WithHost([&](Sim::Host& host) { host.FindController("embedded-0")->physicalDrives[6].blocks = blocks; });
    };

    // A refresh of the drive alone, outside any pass of its controller.
    Resize(1000000);
    drive->Refresh(Core::Device::RefreshSelf);
    EXPECT_EQ(drive->getValueFor("TotalBlocks"), "1000000");

    // The next pass, and the refresh half of it, after the drive changed in between.
    Resize(2000000);
    system->Reenumerate(Core::Device::ReenumerateFull);
    EXPECT_EQ(DriveSix()->getValueFor("TotalBlocks"), "2000000");
    Resize(3000000);
    system->Refresh(Core::Device::RefreshSubtree);
    EXPECT_EQ(DriveSix()->getValueFor("TotalBlocks"), "3000000");

    // And the whole tree is what a fresh build reads.
    const auto after = SweepTest::TreeImage(system);
    auto fresh = FreshSystem();
    RecordPass(fresh);
    EXPECT_EQ(SweepTest::Difference(SweepTest::TreeImage(fresh), after), "");
}

TEST_F(PassRequestsTest, EachHalfOfAPassSurveysTheSystemDisksOnceForAllItsControllers) {
    Sim::Control::SetRequestLogLimit(100000);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "building pass" : "pass over the built tree");
        const RequestCounts::Pass p = RecordPass(system);
        for (const auto* half : {&p.reenumerate, &p.refresh}) {
            const std::map<uint32_t, std::size_t> disks = DiskInquiries(*half);
            // Among the system's disks, the five logical drives of the two internal controllers.
            ASSERT_GE(disks.size(), 5u);
            for (const auto& d : disks) EXPECT_EQ(d.second, 1u) << "disk " << d.first;
            EXPECT_EQ(CountOf(*half, Sim::Call::DosDevices), 1u);
        }
        // And the one survey served the drives of both controllers.
        const auto embedded = ControllerInSlot("3b"), second = ControllerInSlot("4");
        ASSERT_TRUE(embedded && second);
        EXPECT_EQ(LogicalDriveOf(embedded, 1)->getValueFor("DiskName"), "\\\\.\\PhysicalDrive1");
        EXPECT_EQ(LogicalDriveOf(embedded, 1)->getValueFor("MountPoints"), "D:\\ 64 GB*-*D:\\Archive\\ 32 GB");
        EXPECT_EQ(LogicalDriveOf(second, 0)->getValueFor("DiskName"), "\\\\.\\PhysicalDrive2");
        EXPECT_EQ(LogicalDriveOf(second, 0)->getValueFor("MountPoints"), kSecondVolumeUnmounted);
        EXPECT_EQ(LogicalDriveOf(second, 2)->getValueFor("DiskName"), "\\\\.\\PhysicalDrive4");
    }
}

TEST_F(PassRequestsTest, ALoneControllerReadAfterAPassSurveysTheDisksAgain) {
    RecordPass(system);
    const auto second = ControllerInSlot("4");
    ASSERT_TRUE(second);
    const Core::DevicePtr drive = LogicalDriveOf(second, 0);
    ASSERT_TRUE(drive);
    ASSERT_EQ(drive->getValueFor("MountPoints"), kSecondVolumeUnmounted);

    // The controller refreshed on its own: a survey of its own, which sees the new mount.
    MountSecondVolume("G:\\");
    uint64_t first = RequestCounts::NextNumber();
    second->Refresh(Core::Device::RefreshSelf);
    std::vector<Sim::RequestLogEntry> log = RequestCounts::From(first);
    EXPECT_EQ(CountOf(log, Sim::Call::DosDevices), 1u);
    EXPECT_GE(DiskInquiries(log).size(), 5u);
    EXPECT_EQ(drive->getValueFor("MountPoints"), kSecondVolumeAtG);

    // The read performed alone, and the next pass, each see the disks as they are then.
    MountSecondVolume("H:\\");
    first = RequestCounts::NextNumber();
    EXPECT_EQ(second->perform(second->getOperation("OperationReadOSDriveInfo"))->getValue(), 1);
    EXPECT_EQ(CountOf(RequestCounts::From(first), Sim::Call::DosDevices), 1u);
    EXPECT_EQ(drive->getValueFor("MountPoints"), "E:\\ 100 GB*-*H:\\ 50 GB");
    MountSecondVolume("J:\\");
    system->Refresh(Core::Device::RefreshSubtree);
    EXPECT_EQ(drive->getValueFor("MountPoints"), "E:\\ 100 GB*-*J:\\ 50 GB");
}

}  // namespace
