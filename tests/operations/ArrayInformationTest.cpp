// The array read over the simulated controller: drive lists, failure flags, the common drive
// size and the space for the next logical drive, and what it does when commands fail.
#include "operations/discovery/ReadArrayInfo.h"
#include "ArrayHost.h"

using namespace ArrayTest;

namespace {

// Scripts the controller's answers, lets re-enumeration build the array and perform its first
// read, then compares the published attributes; later reads run the operation directly on the same
// array. Scripted answers are met in the order they were injected, so a test puts its special
// answer or failure in before the general ones. The expected space follows from the smallest
// drive: its total less the controller's blocks and the next data offset, times the number of data
// drives.
class ArrayInformationTest : public ArrayHostTest {
protected:
    // Two data drives of 1,000,000 and 900,000 blocks with 2,048 blocks for the controller.
    void IdentifyDrives(int times = -1) {
        // By default each answer serves one request, so the first drive identified gets 1,000,000
        // blocks and the second 900,000. A read uses both up, and they must be injected again
        // before the next one.
        Inject(Answer(0x15, PhysicalDrive(1000000, 2048, 2), -1, times < 0 ? 1 : times));
        Inject(Answer(0x15, PhysicalDrive(900000, 2048, 1), -1, times < 0 ? 1 : times));
    }
    // Hides the base method to add a lasting identify answer. It stands behind the one-shot
    // answers already injected and serves the identify requests that come after them.
    void Reenumerate() {
        Inject(Answer(0x15, PhysicalDrive(900000, 2048, 1)));
        ArrayHostTest::Reenumerate();
    }
    Core::StatusPtr Read(const Core::DevicePtr& array) {
        return array->perform(boost::make_shared<Operations::ReadArrayInfo>());
    }
};

}  // namespace

TEST_F(ArrayInformationTest, CommonSizeAndTheSpaceLeft) {
    UseController(0x1F);
    // The drive starts at 2,048 and takes 500,000 blocks on each data drive, so the next offset is
    // 502,048. Free space is (900,000 - 2,048 - 502,048) x 2 = 791,808; the spare adds nothing to
    // it or to the drive count.
    AddLogicalDrive(0, {Mask({0, 1}), Mask({4}), 2, 2, 2048, 500000, 500000});
    IdentifyDrives();
    Reenumerate();
    auto a = ArrayLettered("A");
    ASSERT_TRUE(a);
    const Core::AttributeMap expected = {
        {"DataDriveList", "0*-*1"},
        {"SpareDriveList", "4"},
        {"LogicalDriveList", "0"},
        {"PhysicalDriveCount", "2"},
        {"Status", "Ok"},
        {"CommonPhysicalDriveTotalBlocks", "900000"},
        {"CommonPhysicalDriveRISBlocks", "2048"},
        {"CommonPhysicalDriveBlockSize", "512"},
        {"CommonDriveInterface", "SATA"},
        {"HasFaultTolerantDrive", "True"},
        {"LastDeleteableLogicalDrive", "0"},
        {"NextDataOffset", "502048"},
        {"FreeBlocks", "791808"},
    };
    for (const auto& kv : expected) EXPECT_EQ(a->getValueFor(kv.first), kv.second) << kv.first;
    // A flag or list that does not apply is left out altogether, not published as false or empty.
    for (const char* absent : {"ActiveSpareList", "FailedDriveList", "HasFailedDataPhysicalDrive",
                               "HasFailedSparePhysicalDrive", "HasFailedLogicalDrive", "IsArrayTransforming"})
        EXPECT_FALSE(a->hasAttribute(absent)) << absent;
}

TEST_F(ArrayInformationTest, FailuresOfDataAndSpareDrives) {
    struct Row {
        const char* what;
        uint32_t failed;
        uint8_t code;
        const char* status;
        bool dataFlag, spareFlag, logicalFlag;
        const char* total;
        const char* free;
    };
    // A failed data drive brings the common size and the space down to zero, while a failed spare
    // marks the array as failed but leaves both intact. A failed logical drive without a failed
    // physical one sets only its own flag, and the array stays "Ok".
    const Row rows[] = {
        {"failed data drive", Mask({1}), 3, "Failed", true, false, false, "0", "0"},
        {"failed spare", Mask({4}), 0, "Failed", false, true, false, "900000", "791808"},
        {"failed logical drive, no drive", 0, 1, "Ok", false, false, true, "900000", "791808"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Sim::Control::Reset();
        UseController(0x1F);
        AddLogicalDrive(0, {Mask({0, 1}), Mask({4}), 2, 2, 2048, 500000, 500000});
        // Must precede Reenumerate, which adds a lasting "Ok" status answer that would otherwise
        // be met first.
        Inject(Answer(0x12, StatusRecord(r.code, r.failed)));
        IdentifyDrives();
        Reenumerate();
        auto a = ArrayLettered("A");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->getValueFor("Status"), r.status);
        EXPECT_EQ(a->hasAttribute("HasFailedDataPhysicalDrive"), r.dataFlag);
        EXPECT_EQ(a->hasAttribute("HasFailedSparePhysicalDrive"), r.spareFlag);
        EXPECT_EQ(a->hasAttribute("HasFailedLogicalDrive"), r.logicalFlag);
        EXPECT_EQ(a->getValueFor("CommonPhysicalDriveTotalBlocks"), r.total);
        EXPECT_EQ(a->getValueFor("FreeBlocks"), r.free);
        EXPECT_EQ(a->hasAttribute("IsArrayTransforming"), r.code == 3);
    }
}

TEST_F(ArrayInformationTest, TheLastLogicalDriveIsTheOneFurthestIn) {
    UseController(0x0F);
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 0, 0, 1000, 2000});
    AddLogicalDrive(1, {Mask({0, 1}), 0, 2, 0, 0, 3000, 6000});  // same offset: the later one
    // Only the second drive gets this status, which shows that one such logical drive is enough to
    // mark the whole array as transforming.
    Inject(Answer(0x12, StatusRecord(12), 1));       // queued for expansion
    Reenumerate();
    auto a = ArrayLettered("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getValueFor("LastDeleteableLogicalDrive"), "1");
    EXPECT_EQ(a->getValueFor("NextDataOffset"), "3000");
    EXPECT_EQ(a->getValueFor("IsArrayTransforming"), "True");
    EXPECT_FALSE(a->hasAttribute("HasFaultTolerantDrive"));
}

// Space that cannot be read is not published: zeros would place the next drive over live data.
TEST_F(ArrayInformationTest, SpaceGoesWhenACommandFailsAndNeverWraps) {
    UseController(0x0F);
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 2048, 500000, 500000});
    IdentifyDrives();
    Reenumerate();
    auto a = ArrayLettered("A");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->getValueFor("FreeBlocks"), "791808");

    struct Row {
        const char* what;
        Sim::Fault fault;
        bool drivesUnknown;  // the common drive attributes go too
    };
    const Row rows[] = {
        {"configuration sense", Failing(0x50, 0), false},
        {"status sense", Failing(0x12, 0), false},
        {"identify", Failing(0x15, -1, 1), true},
    };
    const char* common[] = {"CommonPhysicalDriveTotalBlocks", "CommonPhysicalDriveRISBlocks",
                            "CommonPhysicalDriveBlockSize", "CommonDriveInterface"};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Sim::Control::ClearFaults();
        // Injected ahead of the good answers so that the read meets the failure first. The
        // identify row fails only one request, yet that one drive is enough to withdraw all the
        // common attributes.
        Inject(r.fault);
        IdentifyDrives();
        Inject(Answer(0x12, Bytes(1024, 0)));
        // The read still returns 1 when a command fails, so a caller learns of it only from the
        // missing attributes.
        EXPECT_EQ(Read(a)->getValue(), 1);
        for (const char* gone : {"NextDataOffset", "FreeBlocks", "LastDeleteableLogicalDrive"})
            EXPECT_FALSE(a->hasAttribute(gone)) << gone;
        for (const char* name : common) EXPECT_NE(a->hasAttribute(name), r.drivesUnknown) << name;
        Sim::Control::ClearFaults();
        IdentifyDrives();
        Inject(Answer(0x12, Bytes(1024, 0)));
        Read(a);
        EXPECT_EQ(a->getValueFor("FreeBlocks"), "791808");
        EXPECT_EQ(a->getValueFor("CommonPhysicalDriveTotalBlocks"), "900000");
        EXPECT_EQ(a->getValueFor("CommonPhysicalDriveRISBlocks"), "2048");
        EXPECT_EQ(a->getValueFor("CommonPhysicalDriveBlockSize"), "512");
    }

    // A logical drive reaching past the smallest drive leaves no space rather than wrapping.
    Sim::Control::ClearFaults();
    Inject(Answer(0x12, Bytes(1024, 0)));
    // Raises the blocks per drive so that the next offset, 2,048 + 990,000 = 992,048, lies beyond
    // the 897,952 usable on the smallest drive. An unsigned subtraction would give a huge number
    // here.
    EditConfig(0, [](Bytes& r) { Put(r, 78, 4, 990000); });
    IdentifyDrives();
    Read(a);
    EXPECT_EQ(a->getValueFor("NextDataOffset"), "992048");
    EXPECT_EQ(a->getValueFor("FreeBlocks"), "0");
}

TEST_F(ArrayInformationTest, APlannedArrayOffersItsDrivesWhole) {
    UseController(0x0F);
    Reenumerate();
    auto c = Controller();
    ASSERT_TRUE(c);
    auto planned = boost::make_shared<Schema::Array>(0, "0*-*1");
    c->AddChild(planned);
    // A marker value: with no logical drives in the array, the read must neither replace nor
    // remove it, even when a command fails.
    planned->SetAttribute("LastDeleteableLogicalDrive", "7");
    // Drops the lasting identify answer left by Reenumerate, which would otherwise be met before
    // the two different drive sizes.
    Sim::Control::ClearFaults();
    IdentifyDrives();
    Read(planned);
    EXPECT_EQ(planned->getValueFor("PhysicalDriveCount"), "2");
    EXPECT_EQ(planned->getValueFor("NextDataOffset"), "0");
    EXPECT_EQ(planned->getValueFor("FreeBlocks"), "1795904");  // (900,000 - 2,048) x 2
    EXPECT_EQ(planned->getValueFor("LastDeleteableLogicalDrive"), "7");

    Inject(Failing(0x15, -1, 1));
    Read(planned);
    for (const char* gone : {"FreeBlocks", "NextDataOffset", "CommonPhysicalDriveTotalBlocks",
                             "CommonPhysicalDriveRISBlocks", "CommonPhysicalDriveBlockSize"})
        EXPECT_FALSE(planned->hasAttribute(gone)) << gone;
    EXPECT_EQ(planned->getValueFor("LastDeleteableLogicalDrive"), "7");

    // Read again whole, it offers its drives again.
    Sim::Control::ClearFaults();
    IdentifyDrives();
    Read(planned);
    EXPECT_EQ(planned->getValueFor("FreeBlocks"), "1795904");
}
