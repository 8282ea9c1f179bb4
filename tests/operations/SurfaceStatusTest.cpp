// The surface status record spread over the tree: the delay on the controller, parity
// initialisation and scan statistics on parity logical drives, the scanned block on drives.
#include "operations/discovery/ReadSurfaceStatusInfo.h"
#include "DriveHost.h"
#include "sim/hardware/LogicalDriveConfig.h"

using namespace ArrayTest;

namespace {

// Feeds hand-built surface status records to the simulated controller and checks which attributes
// the device tree derives from them. Each step installs a record, enumerates the tree again and
// then looks its devices up afresh. A record stays on the controller until another replaces it, so
// a step that changes only a fault or a logical drive's configuration still runs against the last
// one installed.
class SurfaceStatusTest : public DriveTest::DriveHostTest {
protected:
    // A fixed record the controller answers from now on.
    void Surface(const std::function<void(Bytes&)>& edit) {
        // Each call starts from zeros, so nothing carries over from an earlier record: an edit has
        // to set every byte its checks depend on.
        Sim::Control::WithHost([&](Sim::Host& host) {
            Bytes r(1536, 0);
            edit(r);
            host.FindController(kId)->records["SurfaceStatus"] = r;
        });
    }
    // Searches only below the arrays, so a drive that belongs to none yields null even when the
    // controller has it.
    Core::DevicePtr Physical(const std::string& number) {
        for (auto& a : Arrays())
            for (auto& d : a->Children())
                if (d->getValueFor("Type") == "physicaldrive" && d->getValueFor("DriveNumber") == number) return d;
        return nullptr;
    }
};

}  // namespace

TEST_F(SurfaceStatusTest, DelayParityAndScannedBlocks) {
    UseController(Mask({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 0, 100000, 100000});        // raid1
    AddLogicalDrive(1, {Mask({2, 3, 4}), 0, 3, 3, 0, 100000, 200000});     // raid5
    AddLogicalDrive(9, {Mask({5, 6, 7}), 0, 3, 3, 0, 100000, 200000});     // raid5, no flags byte
    Surface([](Bytes& r) {
        // 155 is expected back as 15: a tenth of the raw number, with the remainder dropped.
        Put(r, 100, 2, 155);
        r[230 + 0] = 0x00;
        r[230 + 1] = 0x00;  // in progress
        // The three statistics tables hold four bytes per logical drive, so logical drive 1 is at
        // offset 4 in each.
        Put(r, 270 + 4, 4, 11);
        Put(r, 398 + 4, 4, 22);
        Put(r, 590 + 4, 4, 33);
        // This is the pass time of logical drive 0, a mirror; the 99 must not surface anywhere.
        Put(r, 270, 4, 99);
        // The block list is indexed by physical drive number: drive 3 is at 102 + 12 = 114, drive
        // 8 at 102 + 32 = 134.
        Put(r, 102 + 4 * 3, 4, 123456);
        Put(r, 102 + 4 * 8, 4, 7);
    });
    system->Reenumerate(1);
    auto c = Controller();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getValueFor("SurfaceAnalysisDelay"), "15");
    auto ld1 = Logical("1");
    ASSERT_TRUE(ld1);
    EXPECT_EQ(ld1->getValueFor("ParityInitializationStatus"), "ParityInitializationInProgress");
    EXPECT_EQ(ld1->getValueFor("SurfaceAnalysisPassTime"), "11");
    EXPECT_EQ(ld1->getValueFor("SurfaceAnalysisPasses"), "22");
    EXPECT_EQ(ld1->getValueFor("SurfaceAnalysisBlocksReassigned"), "33");
    // Drive 0 has table entries but no parity. Drive 9 has parity but no flags here, and since a
    // zero flags byte means in progress, reading past the table would show up as a false status.
    for (const char* number : {"0", "9"})
        for (const char* absent : {"ParityInitializationStatus", "SurfaceAnalysisPassTime"})
            EXPECT_FALSE(Logical(number)->hasAttribute(absent)) << number << " " << absent;
    EXPECT_EQ(Physical("3")->getValueFor("SurfaceAnalysisCurrentBlock"), "123456");
    // Nothing was written for drive 0, and its zero is still reported rather than left out.
    EXPECT_EQ(Physical("0")->getValueFor("SurfaceAnalysisCurrentBlock"), "0");
    // The unassigned drive 8 is below the controller too.
    bool unassignedSeen = false;
    for (auto& d : c->Children()) {
        if (d->getValueFor("DriveNumber") != "8" || d->getValueFor("Type") != "physicaldrive") continue;
        // Without this flag the test would pass silently if no child matched.
        unassignedSeen = true;
        EXPECT_EQ(d->getValueFor("SurfaceAnalysisCurrentBlock"), "7");
    }
    EXPECT_TRUE(unassignedSeen);

    // Initialisation completed: it is no longer in progress.
    Surface([](Bytes& r) { r[231] = 0x01; });
    system->Reenumerate(1);
    EXPECT_FALSE(Logical("1")->hasAttribute("ParityInitializationStatus"));
    // Completion removes only the status; the statistics stay, here zero because the new record is
    // otherwise empty.
    EXPECT_EQ(Logical("1")->getValueFor("SurfaceAnalysisPasses"), "0");

    // Failed wins over not started.
    const struct {
        // 0x06 sets both 0x02 and 0x04 and must read as failed; 0x04 alone reads as not started.
        uint8_t flags;
        const char* status;
    } rows[] = {{0x06, "ParityInitializationFailed"}, {0x04, "ParityInitializationNotStarted"}};
    for (const auto& row : rows) {
        Surface([&](Bytes& r) {
            r[231] = row.flags;
            // The flags double as the pass count, 6 and then 4, which shows that each round really
            // read its own record.
            Put(r, 398 + 4, 4, row.flags);
        });
        system->Reenumerate(1);
        EXPECT_EQ(Logical("1")->getValueFor("ParityInitializationStatus"), row.status) << int(row.flags);
        EXPECT_EQ(Logical("1")->getValueFor("SurfaceAnalysisPasses"), std::to_string(row.flags));
    }

    // A failed read leaves all as it was.
    Inject(Failing(0x70));
    system->Reenumerate(1);
    // The value comes from the last row above, 0x04.
    EXPECT_EQ(Logical("1")->getValueFor("ParityInitializationStatus"), "ParityInitializationNotStarted");
    Sim::Control::ClearFaults();

    // No information, or a drive that is no parity drive, carries nothing of it.
    Surface([](Bytes& r) { r[231] = 0xFF; });
    system->Reenumerate(1);
    for (const char* gone : {"ParityInitializationStatus", "SurfaceAnalysisPassTime", "SurfaceAnalysisPasses",
                             "SurfaceAnalysisBlocksReassigned"})
        EXPECT_FALSE(Logical("1")->hasAttribute(gone)) << gone;
    // Brings the status back first, so that its absence after the next step can only come from the
    // changed level.
    Surface([](Bytes& r) { r[231] = 0x04; });
    system->Reenumerate(1);
    ASSERT_TRUE(Logical("1")->hasAttribute("ParityInitializationStatus"));
    EditConfig(1, [](Bytes& r) { Put(r, 12, 2, 2); });  // now read as a mirror
    system->Reenumerate(1);
    ASSERT_EQ(Logical("1")->getValueFor("RaidLevel"), "raid1");
    EXPECT_FALSE(Logical("1")->hasAttribute("ParityInitializationStatus"));
    EXPECT_FALSE(Logical("1")->hasAttribute("SurfaceAnalysisPasses"));
}


// With big drive maps the flags come from the second table and drives from 128 read their
// block from the second list.
TEST_F(SurfaceStatusTest, BigDriveMaps) {
    UseController(0);
    Sim::Control::WithHost([](Sim::Host& host) {
        Sim::Controller& c = *host.FindController(kId);
        c.physicalDrives.clear();
        Bytes id = IdentifyController(0, 0);
        id[41] = 0x80;
        for (uint8_t d : {128, 129, 130}) {
            Sim::PhysicalDrive& p = c.physicalDrives[d];
            p.number = d;
            p.blocks = 10000000;
            p.risBlocks = 2048;
            // Bit 0 of byte 54 stands for drive 128, so drives 128 to 130 together make it 0x07.
            id[54 + (d - 128) / 8] |= static_cast<uint8_t>(1u << ((d - 128) % 8));
        }
        c.records["IdentifyController"] = id;
        Sim::LogicalDriveLayout l;
        l.drives = {128, 129, 130};
        l.faultTolerance = 3;
        l.blocks = 32130 * 10;
        l.sectors = 63;
        Sim::LogicalDrive& d = host.AddLogicalDrive(c, 9, l.blocks);
        d.config = Sim::BuildConfiguration(l);
        std::string why;
        // A refused configuration ends the lambda here, before the drive is marked configured and
        // the record is installed.
        ASSERT_TRUE(Sim::AcceptConfiguration(c, 9, d.config, true, why)) << why;
        d.configured = true;
        Bytes r(1536, 0);
        r[1230 + 9] = 0x04;
        // With four-byte entries from drive 128 on, drive 130 is the third: 718 + 4 * 2 = 726.
        Put(r, 726, 4, 4242);
        c.records["SurfaceStatus"] = r;
    });
    system->Reenumerate(1);
    ASSERT_EQ(Controller()->getValueFor("UsingBigDriveMap"), "True");
    ASSERT_TRUE(Logical("9"));
    EXPECT_EQ(Logical("9")->getValueFor("ParityInitializationStatus"), "ParityInitializationNotStarted");
    ASSERT_TRUE(Physical("130"));
    EXPECT_EQ(Physical("130")->getValueFor("SurfaceAnalysisCurrentBlock"), "4242");
}
