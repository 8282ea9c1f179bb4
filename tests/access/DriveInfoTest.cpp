// The operating-system drive mapping over the simulated system: its disks are the simulated
// controllers' logical drives, with the volumes and mount points of the host description.
#include "access/DriveInfo.h"
#include "access/QuillonDevices.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Checks how logical drives are matched to the system's disks, and which volumes and mount texts
// each disk receives. Most tests build a small host with the fixture, then let ListPhysicalDrives
// or a drive info object query the simulated system. The disk map is keyed by the drive's 16-byte
// identity written as 32 hex digits, as in these constants, and Lookup uses the identity a device
// reports to find its disk. Host, faults and request log are shared by the whole process, so the
// fixture resets them around each test, and a test installs its host before it queries anything.
const char kLd0[] = "600A1B2C3D4E5F600000000000000001";  // embedded-0, logical drive 0
const char kLd1[] = "600A1B2C3D4E5F600000000000000002";
const char kXdp[] = "600A1B2C3D4E5F620000000000000001";  // array-4, logical drive 0

class DriveInfoTest : public ::testing::Test {
protected:
    void SetUp() override { Sim::Control::Reset(); }
    // Puts the configured host back, so that a host built by one test does not stay in place for
    // whatever runs next in the process.
    void TearDown() override { Sim::Control::Reset(); }

    // One controller with `drives` logical drives (identities ...01, ...02), no volumes.
    void UseHost(int drives, const std::function<void(Sim::Host&)>& more = nullptr) {
        auto host = std::make_unique<Sim::Host>();
        Sim::Controller& c = host->AddController(host->AddRoot(Sim::kRootArrayControllers), Sim::kRelationObjects, "c0",
                                                 Sim::ControllerInfo());
        for (int n = 0; n < drives; ++n) {
            Sim::LogicalDrive& d = host->AddLogicalDrive(c, static_cast<uint8_t>(n), 1u << 24);
            d.identity[0] = 0x60;
            // The last byte is the drive number plus one, so drive 0 has the identity that Key(1)
            // spells and drive 3 that of Key(4).
            d.identity[15] = static_cast<uint8_t>(n + 1);
            handles.push_back(d.handle);
        }
        // Runs while the test still owns the host. After the move below, changes have to go
        // through WithHost.
        if (more) more(*host);
        Sim::Control::UseHost(std::move(host));
    }
    // The extent refers to the controller by the id c0 that UseHost gives it. The number n selects
    // the volume's name, so volumes of one host need different values.
    static Sim::Volume VolumeOn(uint8_t drive, uint64_t offset, uint64_t length, std::vector<std::string> mounts, unsigned n) {
        Sim::Volume v;
        v.name = Sim::VolumeNameFor(n);
        v.extents.push_back(Sim::VolumeExtent{"c0", drive, offset, length});
        v.mounts = std::move(mounts);
        return v;
    }
    static std::vector<std::string> Mounts(const PhysicalDiskEntry& e) {
        std::vector<std::string> out;
        for (const VolumeRecord& r : e.volumes) out.push_back(r.mountText);
        return out;
    }
    static std::size_t Count(Sim::Call call) {
        const auto log = Sim::Control::RequestLog();
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [&](const Sim::RequestLogEntry& e) { return e.call == call; }));
    }
    // Indexed by drive number, since UseHost appends one handle per drive in order and each test
    // calls it at most once.
    std::vector<uint32_t> handles;
};

// Spells the identities made by UseHost as map keys: 60, then zeros, then n as two uppercase hex
// digits. Key(2) ends in 02 and belongs to drive 1.
std::string Key(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "600000000000000000000000000000%02X", n);
    return text;
}

}  // namespace

TEST_F(DriveInfoTest, EveryLogicalDriveIsADiskWithTheVolumesOfTheDescription) {
    const std::vector<std::string> paths = ListPhysicalDrives();
    ASSERT_GE(paths.size(), 6u);
    EXPECT_EQ(paths[0], "\\\\.\\PhysicalDrive0");

    WindowsDriveInfo info(Platform::GetVolumeFunctions());
    const auto& disks = info.Disks();
    // Equal sizes mean that every listed disk gave an identity of its own, because two disks with
    // the same identity would share one map entry.
    EXPECT_EQ(disks.size(), paths.size());
    ASSERT_TRUE(disks.count(kLd0) && disks.count(kLd1) && disks.count(kXdp));

    const PhysicalDiskEntry& c = disks.at(kLd0);
    EXPECT_EQ(c.diskNumber, 0u);
    EXPECT_EQ(c.address.targetId, 0);
    ASSERT_EQ(c.volumes.size(), 1u);
    EXPECT_EQ(c.volumes[0].mountText, "C:\\");
    EXPECT_EQ(c.volumes[0].startOffset, 1048576u);
    EXPECT_EQ(c.volumes[0].length, 2145386496u);
    EXPECT_EQ(c.volumes[0].volumeName.substr(0, 11), "\\\\?\\Volume{");
    EXPECT_EQ(c.volumes[0].volumeName.back(), '\\');

    const PhysicalDiskEntry& d = disks.at(kLd1);
    EXPECT_EQ(d.diskNumber, 1u);
    // A record holds a single mount text, so these are two volumes: the one mounted in the folder
    // is separate from the one at the drive letter.
    EXPECT_EQ(Mounts(d), (std::vector<std::string>{"D:\\", "D:\\Archive\\"}));
    EXPECT_EQ(d.volumes[1].index, 1u);

    // A volume mounted nowhere keeps its initial mount text.
    EXPECT_EQ(Mounts(disks.at(kXdp)), (std::vector<std::string>{"E:\\", "Unknown"}));
}

TEST_F(DriveInfoTest, ALogicalDriveIsFoundByItsOwnIdentity) {
    UseHost(3, [](Sim::Host& h) { h.system.volumes.push_back(VolumeOn(2, 4096, 8192, {"K:\\"}, 0)); });
    auto info = CreateDriveInfo();
    QuillonSCSIDevice third(handles[2]);
    DiskVolumes out;
    ASSERT_TRUE(info->Lookup(third, out));
    EXPECT_EQ(out.diskName, "\\\\.\\PhysicalDrive2");
    EXPECT_EQ(out.volumeCount, 1u);
    ASSERT_EQ(out.volumes.size(), 1u);
    EXPECT_EQ(out.volumes[0].mountText, "K:\\");
    EXPECT_EQ(out.volumes[0].length, 8192u);

    // An identity no disk reported, and a drive that does not answer, leave the output alone.
    Sim::Control::WithHost([](Sim::Host& h) { h.FindController("c0")->Drive(1)->identity[3] = 0x77; });
    // The disk identities were gathered for the lookup above, before byte 3 became 0x77. The
    // failure shows that Lookup asks the drive for its current identity but does not scan the
    // disks again.
    QuillonSCSIDevice changed(handles[1]);
    DiskVolumes untouched;
    untouched.diskName = "as before";
    EXPECT_FALSE(info->Lookup(changed, untouched));
    QuillonSCSIDevice none(0);
    EXPECT_FALSE(info->Lookup(none, untouched));
    EXPECT_EQ(untouched.diskName, "as before");
    EXPECT_TRUE(untouched.volumes.empty());
}

TEST_F(DriveInfoTest, VolumesAreOrderedByOffsetAndAtMost32AreHandedOut) {
    UseHost(4, [](Sim::Host& h) {
        auto& v = h.system.volumes;
        // The volume at 1048576 is listed before the one at 32768, so only sorting by offset can
        // give the order checked below.
        v.push_back(VolumeOn(3, 1 << 20, 4096, {}, 0));
        v.push_back(VolumeOn(3, 32 << 10, 4096, {}, 1));
        for (unsigned i = 0; i < 40; ++i) v.push_back(VolumeOn(1, (i + 1) * 65536ull, 512, {}, 10 + i));
    });
    WindowsDriveInfo info(Platform::GetVolumeFunctions());
    const PhysicalDiskEntry& three = info.Disks().at(Key(4));
    ASSERT_EQ(three.volumes.size(), 2u);
    EXPECT_EQ(three.volumes[0].startOffset, 32u << 10);
    EXPECT_EQ(three.volumes[0].index, 0u);
    EXPECT_EQ(three.volumes[1].index, 1u);

    QuillonSCSIDevice second(handles[1]);
    DiskVolumes out;
    ASSERT_TRUE(info.Lookup(second, out));
    // The count reports all 40 volumes while the list stops at 32, so the count is no bound for
    // indexing the list.
    EXPECT_EQ(out.volumeCount, 40u);
    EXPECT_EQ(out.volumes.size(), 32u);
}

TEST_F(DriveInfoTest, TheMountAssignedLastStaysAndFloppiesAreNeverOpened) {
    UseHost(2, [](Sim::Host& h) {
        auto& v = h.system.volumes;
        v.push_back(VolumeOn(0, 4096, 4096, {"E:\\"}, 0));
        v.push_back(VolumeOn(1, 4096, 4096, {"D:\\", "E:\\Mirror\\"}, 1));
        // A floppy whose answers would place it on a disk if it were asked.
        v.push_back(VolumeOn(0, 1 << 20, 4096, {"A:\\"}, 2));
    });
    WindowsDriveInfo info(Platform::GetVolumeFunctions());
    EXPECT_EQ(Mounts(info.Disks().at(Key(1))), (std::vector<std::string>{"E:\\"}));
    EXPECT_EQ(Mounts(info.Disks().at(Key(2))), (std::vector<std::string>{"E:\\Mirror\\"}));
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.call == Sim::Call::VolumeExtents) {
            EXPECT_NE(e.handle, 2u) << "the floppy volume was opened";
        }
    // One extents request for each of the two volumes that are not on the floppy letter.
    EXPECT_EQ(Count(Sim::Call::VolumeExtents), 2u);
}

TEST_F(DriveInfoTest, ADeviceListLargerThanTheFirstBufferIsAskedAgainLarger) {
    UseHost(2, [](Sim::Host& h) {
        // The 6000 names take 118890 characters, or 124890 with a terminator each. That overflows
        // the first buffer, and the two requests counted below are the failed one and the larger
        // retry.
        for (int i = 0; i < 6000; ++i) h.system.otherDeviceNames.push_back("GLOBALROOT-LINK-" + std::to_string(i));
    });
    EXPECT_EQ(ListPhysicalDrives(), (std::vector<std::string>{"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1"}));
    EXPECT_EQ(Count(Sim::Call::DosDevices), 2u);
}

// Only names that begin with the disk prefix, in its case, are kept; a bare prefix is kept
// too (its number is refused later).
TEST_F(DriveInfoTest, OnlyNamesOfTheDiskPrefixAreKept) {
    UseHost(1, [](Sim::Host& h) {
        // In turn: one letter short of the prefix, the wrong case, the prefix not at the start,
        // the bare prefix, and a number with a letter after it. The last two are kept.
        h.system.otherDeviceNames = {"PhysicalDriv", "physicaldrive3", "XPhysicalDrive4", "PhysicalDrive", "PhysicalDrive12x"};
    });
    EXPECT_EQ(ListPhysicalDrives(),
              (std::vector<std::string>{"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive", "\\\\.\\PhysicalDrive12x"}));
}

TEST_F(DriveInfoTest, AVolumeOfMoreExtentsThanTheBufferHoldsStillGivesItsFirst) {
    UseHost(2, [](Sim::Host& h) {
        Sim::Volume spanned = VolumeOn(1, 1 << 20, 1 << 30, {"S:\\"}, 0);
        // Makes 50 extents in all. The first is on drive 1 and the other 49 on drive 0, so the
        // volume must appear under Key(2) alone, with the first extent's offset.
        for (unsigned i = 0; i < 49; ++i) spanned.extents.push_back(Sim::VolumeExtent{"c0", 0, i * 8192ull, 4096});
        h.system.volumes.push_back(spanned);
    });
    WindowsDriveInfo info(Platform::GetVolumeFunctions());
    const PhysicalDiskEntry& second = info.Disks().at(Key(2));
    ASSERT_EQ(second.volumes.size(), 1u);
    EXPECT_EQ(second.volumes[0].startOffset, 1u << 20);
    EXPECT_EQ(second.volumes[0].mountText, "S:\\");
    EXPECT_TRUE(info.Disks().at(Key(1)).volumes.empty());
}

TEST_F(DriveInfoTest, EveryMissingVolumeFunctionIsPassedOver) {
    UseHost(1, [](Sim::Host& h) {
        h.system.volumes.push_back(VolumeOn(0, 4096, 4096, {"G:\\"}, 0));
        h.system.volumes.push_back(VolumeOn(0, 8192, 4096, {"G:\\Logs\\"}, 1));
    });
    using F = Platform::VolumeFunctions;
    const struct {
        const char* missing;
        void (*remove)(F&);
        std::vector<std::string> mounts;
    } cases[] = {
        {"nothing", [](F&) {}, {"G:\\", "G:\\Logs\\"}},
        {"volume name", [](F& f) { f.volumeNameForMountPoint = nullptr; }, {"Unknown", "Unknown"}},
        {"first volume", [](F& f) { f.findFirstVolume = nullptr; }, {}},
        {"next volume", [](F& f) { f.findNextVolume = nullptr; }, {"G:\\"}},
        {"volume close", [](F& f) { f.findVolumeClose = nullptr; }, {"G:\\", "G:\\Logs\\"}},
        {"first mount point", [](F& f) { f.findFirstVolumeMountPoint = nullptr; }, {"G:\\", "Unknown"}},
        {"next mount point", [](F& f) { f.findNextVolumeMountPoint = nullptr; }, {"G:\\", "G:\\Logs\\"}},
        {"mount point close", [](F& f) { f.findVolumeMountPointClose = nullptr; }, {"G:\\", "G:\\Logs\\"}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that exactly one function is missing at a time.
        F functions = Platform::GetVolumeFunctions();
        c.remove(functions);
        WindowsDriveInfo info(functions);
        // The disk itself is found in every case, because the volume functions only add volumes to
        // it.
        ASSERT_EQ(info.Disks().size(), 1u) << c.missing;
        EXPECT_EQ(Mounts(info.Disks().begin()->second), c.mounts) << "without " << c.missing;
    }
}

TEST_F(DriveInfoTest, DisksThatDoNotIdentifyAndOlderSystemsGiveLess) {
    UseHost(2, [](Sim::Host& h) { h.system.volumes.push_back(VolumeOn(0, 4096, 4096, {"G:\\"}, 0)); });
    // Code leaves the handle unset, which would match both disks, so the next line limits the
    // fault to disk 1. It fires on every attempt until it is cleared. The disk left in the map is
    // disk 0, whose identity is Key(1).
    Sim::Fault silent = Sim::Fault::Code(Sim::Call::DiskPassThrough, 1);
    silent.handle = 1;  // disk 1
    Sim::Control::InjectFault(silent);
    WindowsDriveInfo info(Platform::GetVolumeFunctions());
    ASSERT_EQ(info.Disks().size(), 1u);
    EXPECT_EQ(info.Disks().begin()->first, Key(1));
    Sim::Control::ClearFaults();

    // Without volume management both disks are still identified, but the G: volume of the
    // description no longer appears on either.
    Sim::Control::WithHost([](Sim::Host& h) { h.system.volumeManagement = false; });
    WindowsDriveInfo old(Platform::GetVolumeFunctions());
    ASSERT_EQ(old.Disks().size(), 2u);
    for (const auto& d : old.Disks()) EXPECT_TRUE(d.second.volumes.empty());
}
