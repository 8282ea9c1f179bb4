// Logical-drive discovery and the logical-drive read over the simulated controller: the
// configuration and geometry attributes, identity, accelerator, status and progress, snapshot
// roles, and what a failed read or a missing library object does.
#include "operations/discovery/LogicalDriveDiscoveryA.h"
#include "operations/discovery/ReadLogicalDriveInfo.h"
#include "ArrayHost.h"

#include <algorithm>

using namespace ArrayTest;
using Operations::ReadLogicalDriveInfo;

namespace {

Bytes Status(uint8_t code, uint32_t left = 0, uint8_t rebuilding = 0) { return StatusRecord(code, 0, 0, left, rebuilding); }

class LogicalDriveInformationTest : public ArrayHostTest {
protected:
    // Runs the read on one drive without a pass over the host. The result is 1 even when the
    // controller's answer fails, so tests of a failure must look at the attributes instead.
    void Read(const boost::shared_ptr<Schema::LogicalDrive>& d) {
        EXPECT_EQ(d->perform(boost::make_shared<ReadLogicalDriveInfo>())->getValue(), 1);
    }
    // Requests of the SCSI kind the library received, by handle.
    std::vector<uint32_t> ScsiHandles() {
        std::vector<uint32_t> out;
        // A ControlObject call counts only if it carries a command block. The log keeps growing
        // until it is cleared, so clear it just before the step under test.
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && !e.commandBlock.empty()) out.push_back(e.handle);
        return out;
    }
};

}  // namespace

TEST_F(LogicalDriveInformationTest, ConfigurationGeometryAndIdentity) {
    UseController(0xFF);
    // Eight drives of 700000000 blocks make 5600000000 in total, more than 32 bits hold, so a
    // product cut to 32 bits would fail the check of TotalBlocks.
    Config config{Mask({0, 1, 2, 3, 4, 5, 6, 7}), 0, 8, 3, 4096, 700000000, 0xFFFFFFFFu};
    AddLogicalDrive(0, config);
    // Put takes offset, width and value. The usable size goes into the 64-bit field at 16, because
    // 5000000000 does not fit the 32-bit one, which the configuration above leaves at its maximum.
    EditConfig(0, [](Bytes& r) {
        r[7] = 0x80;
        Put(r, 14, 2, 1);
        Put(r, 16, 8, 5000000000ull);
        Put(r, 30, 2, 65535);
        r[32] = 255;
        r[44] = 63;
        Put(r, 50, 2, 64);
        r[82] = 5;
    });
    Bytes identify(512, 0);
    // Sixteen different bytes from 0x00 to 0xFF, so a shifted or reordered identity cannot match
    // the expected text.
    for (int i = 0; i < 16; ++i) identify[102 + i] = static_cast<uint8_t>(0x11 * i);
    // The answer has to be in place before the pass, which is what reads it.
    Inject(Answer(0x10, identify));
    Reenumerate();
    auto d = Drive(0);
    ASSERT_TRUE(d);
    const Core::AttributeMap expected = {
        {"Type", "logicaldrive"},
        {"DriveNumber", "0"},
        {"LogicalDriveNumber", "1"},
        {"RaidLevel", "raid5"},
        {"StripeSize", "64"},
        {"DataOffset", "4096"},
        {"DrivesForFaultTolerance", "1"},
        {"ConfigModMajorVersion", "5"},
        {"isWriteProtected", "True"},
        {"Heads", "255"},
        {"Sectors", "63"},
        {"Cylinders", "65535"},
        {"TotalBlocks", "5600000000"},
        {"BlocksPerDrive", "700000000"},
        {"UseableBlocks", "5000000000"},
        {"BlockSize", "512"},
        {"Size", "2.32 TB"},  // 2,560,000,000,000 bytes: 2.328 in units of 1024^4, cut to three digits
        {"IsBigLogicalDrive", "True"},
        {"VolumeUniqueID", "00112233445566778899AABBCCDDEEFF"},
        {"Status", "Ok"},
    };
    for (const auto& kv : expected) EXPECT_EQ(d->getValueFor(kv.first), kv.second) << kv.first;
    // The suffix uses the drive number counted from 0, not the LogicalDriveNumber, which is 1 for
    // the same drive.
    EXPECT_EQ(d->getValueFor("UniqueID"), ArrayLettered("A")->getValueFor("UniqueID") + "-LD0");
}

TEST_F(LogicalDriveInformationTest, UnknownCodesLeaveAttributesAlone) {
    UseController(0x03);
    // Neither this code nor status 13 below has a name, and the attribute is then left out rather
    // than set to a number or a default.
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 6, 0, 1000, 1000});  // fault tolerance 6
    Inject(Answer(0x12, Status(13)));
    Reenumerate();
    auto d = Drive(0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->hasAttribute("RaidLevel"));
    EXPECT_FALSE(d->hasAttribute("Status"));
    EXPECT_FALSE(d->hasAttribute("IsBigLogicalDrive"));
}

// The volume identity falls back to the drive's own object; a drive without one asks nobody.
TEST_F(LogicalDriveInformationTest, IdentityFromTheDrivesObjectOnly) {
    UseController(0x0F);
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 0, 1000, 1000});
    AddLogicalDrive(1, {Mask({2, 3}), 0, 2, 2, 0, 1000, 1000}, /*object=*/false);
    uint32_t handle = 0;
    Sim::Control::WithHost([&](Sim::Host& host) {
        Sim::LogicalDrive& d = *host.FindController(kId)->Drive(0);
        // No identify answer is injected in this test, so these bytes, set on the drive's own
        // object, are the ones expected as the volume identity.
        for (int i = 0; i < 16; ++i) d.identity[i] = static_cast<uint8_t>(0x60 + i);  // an NAA 6 identity
        handle = d.handle;
    });
    // Only drives with an object are listed, so drive 1 is not found at all; give it a child.
    Reenumerate();
    auto d0 = Drive(0);
    ASSERT_TRUE(d0);
    EXPECT_EQ(d0->Handle(), handle);
    EXPECT_EQ(d0->getValueFor("VolumeUniqueID"), "606162636465666768696A6B6C6D6E6F");

    // Built by hand because discovery does not list it: the host has a configuration for drive 1
    // but no object that could be asked for an identity.
    auto orphan = boost::make_shared<Schema::LogicalDrive>(0, 1);
    orphan->SetAttribute("Type", "logicaldrive");
    ArrayLettered("A")->AddChild(orphan);
    // Drops the requests of the pass above, so that the empty list at the end speaks for the
    // orphan's read alone.
    Sim::Control::ClearRequestLog();
    Read(orphan);
    // Shows that the read itself worked, so the missing identity is not just the result of a
    // failed read.
    EXPECT_EQ(orphan->getValueFor("RaidLevel"), "raid1");
    EXPECT_FALSE(orphan->hasAttribute("VolumeUniqueID"));
    EXPECT_TRUE(ScsiHandles().empty());
}

TEST_F(LogicalDriveInformationTest, DiscoveryKeepsTheSameDrivesAcrossPassesAndFlakyWalks) {
    UseController(0x03);
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 0, 1000, 1000});
    // Lies on the same two physical drives, starting at block 1000 where the first one ends, so
    // both belong to array A.
    AddLogicalDrive(1, {Mask({0, 1}), 0, 2, 2, 1000, 1000, 1000});
    Reenumerate();
    auto array = ArrayLettered("A");
    ASSERT_TRUE(array);
    auto before = LogicalDrives(array);
    // Fatal, because the loop below indexes both entries.
    ASSERT_EQ(before.size(), 2u);
    Reenumerate();
    EXPECT_EQ(ArrayLettered("A"), array);
    // The lists hold pointers, so equality means the very same objects and not merely drives with
    // equal attributes.
    EXPECT_EQ(LogicalDrives(array), before);

    // One enumeration answer lost on the way: the walk goes on, the handle does not become 0.
    Sim::Fault lost = Sim::Fault::Code(Sim::Call::EnumObject, 7);
    // Narrows the fault to the listing of logical drives, and the next line to a single call, so
    // the rest of the walk gets normal answers.
    lost.code = Sim::kRelationLogicalDrives;
    lost.times = 1;
    Inject(lost);
    EXPECT_EQ(array->perform(boost::make_shared<Operations::LogicalDriveDiscoveryA>())->getValue(), 1);
    EXPECT_EQ(LogicalDrives(array), before);
    for (auto& d : before) EXPECT_NE(d->Handle(), 0u);

    // The information of one drive's object lost, so the walk misses that drive: it keeps the
    // object it was found with, the other drive takes the walk's.
    for (const std::size_t missed : {std::size_t{1}, std::size_t{0}}) {
        // Otherwise the fault of the round before would still be set and both drives might be
        // missed.
        Sim::Control::ClearFaults();
        Sim::Fault unread = Sim::Fault::Code(Sim::Call::GetObjectInfo, 5);
        unread.handle = before[missed]->Handle();
        unread.code = Sim::kInfoLogicalDrive;
        Inject(unread);
        Sim::Control::ClearRequestLog();
        EXPECT_EQ(array->perform(boost::make_shared<Operations::LogicalDriveDiscoveryA>())->getValue(), 1);
        const auto log = Sim::Control::RequestLog();
        // Without this the comparison below would also pass if the walk never asked for that
        // drive. The result 5 is the code given to the fault.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const Sim::RequestLogEntry& e) {
            return e.call == Sim::Call::GetObjectInfo && e.handle == before[missed]->Handle() && e.result == 5;
        })) << "the walk asked for the lost information";
        EXPECT_EQ(LogicalDrives(array), before) << missed;
    }
}

TEST_F(LogicalDriveInformationTest, AFailedReadFailsTheControllerAndChangesNoAttribute) {
    UseController(0x03);
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 0, 1000, 1000});
    Reenumerate();
    auto d = Drive(0);
    ASSERT_TRUE(d);
    // The controller must start out Ok, or the Failed below could not be put down to the read.
    ASSERT_EQ(Controller()->getValueFor("ControllerStatus"), "Ok");
    // A copy of the map, not a reference, so it keeps the old values while the read runs.
    const Core::AttributeMap before = d->Attributes();
    Sim::Control::ClearFaults();
    // Makes the status request fail, the one that other tests answer with a status record.
    Inject(Failing(0x12, 0));
    Read(d);
    EXPECT_EQ(d->Attributes(), before);
    EXPECT_EQ(Controller()->getValueFor("ControllerStatus"), "Failed");
    EXPECT_EQ(Controller()->getValueFor("ControllerMessages"), "CommunicationError");
    // A failed controller also withdraws the operation that would discover its arrays.
    EXPECT_FALSE(Controller()->hasOperation("OperationDiscoverArrays"));
}

TEST_F(LogicalDriveInformationTest, AcceleratorFollowsTheController) {
    struct Row {
        const char* what;
        uint8_t allOff;
        uint32_t offMap;
        const char* drive0;
        const char* drive1;
    };
    // A set bit in the map switches a drive off: ~Mask({0}) sets every bit but drive 0's. In the
    // first row the map is clear and would leave both drives on, so the separate flag has to win.
    const Row rows[] = {
        {"all off", 1, 0, "Disabled", "Disabled"},
        {"drive 1 off", 0, ~Mask({0}), "Enabled", "Disabled"},
        {"every drive on", 0, 0, "Enabled", "Enabled"},
        {"every drive off by its bit", 0, 0xFFFFFFFFu, "Disabled", "Disabled"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row begins with a new host, so this loop tests the first value a drive gets; the
        // second loop tests replacing one.
        Sim::Control::Reset();
        UseController(0x0F);
        AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 0, 1000, 1000});
        AddLogicalDrive(1, {Mask({2, 3}), 0, 2, 2, 0, 1000, 1000});
        Bytes cache(512, 0);
        // The map fills the first four bytes of the record, and the flag for all drives is byte 8.
        Put(cache, 0, 4, r.offMap);
        cache[8] = r.allOff;
        Inject(Answer(0xC1, cache));
        Reenumerate();
        ASSERT_TRUE(Drive(0) && Drive(1));
        EXPECT_EQ(Drive(0)->getValueFor("ArrayAccelerator"), r.drive0);
        EXPECT_EQ(Drive(1)->getValueFor("ArrayAccelerator"), r.drive1);
    }

    // Each read replaces the value of the read before, whichever way the record says it.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("after the others: ") + r.what);
        Bytes cache(512, 0);
        Put(cache, 0, 4, r.offMap);
        cache[8] = r.allOff;
        // Removes the earlier answer to the same request before the new one is set.
        Sim::Control::ClearFaults();
        Inject(Answer(0xC1, cache));
        Reenumerate();
        // The controller reads Enabled as soon as one drive is on. In these rows drive 1 is never
        // on without drive 0, so drive 0's value is enough to decide.
        EXPECT_EQ(Controller()->getValueFor("ArrayAccelerator"), std::string(r.drive0) == "Enabled" ? "Enabled" : "Disabled");
        EXPECT_EQ(Drive(0)->getValueFor("ArrayAccelerator"), r.drive0);
        EXPECT_EQ(Drive(1)->getValueFor("ArrayAccelerator"), r.drive1);
    }

    // A controller that publishes no accelerator state leaves its drives none.
    Controller()->RemoveAttribute("ArrayAccelerator");
    // Both the state and the list are removed, and then only the drive is read, because a full
    // pass would publish the controller's state again.
    Controller()->RemoveAttribute("EnabledAcceleratorList");
    Read(Drive(0));
    EXPECT_FALSE(Drive(0)->hasAttribute("ArrayAccelerator"));
}

TEST_F(LogicalDriveInformationTest, StatusProgressAndRebuildingDrives) {
    // A null pointer means that the attribute must be absent, which is different from an empty
    // value.
    struct Row {
        const char* what;
        Bytes status;
        const char* state;
        const char* rebuildLeft;
        const char* rebuildPercent;
        const char* expandLeft;
        const char* expandPercent;
    };
    // The count still exceeds the 4000 blocks of a drive, so the expected percentage is 0 and not
    // a negative or wrapped number.
    Bytes wide = Status(5, 0xFFFFFFFFu, 3);  // the 64-bit count is 0: the 32-bit one stands
    Bytes over = Status(10, 5000);            // more left than the drive holds
    // All rows run on one drive, so their order matters: each must also remove what the one before
    // set. Ready for recovery drops the blocks left by recovering, and done drops everything
    // although its record still says 1000.
    const Row rows[] = {
        {"recovering", Status(5, 1000, 3), "recovering", "1000", "75.000000", nullptr, nullptr},
        {"ready for recovery", Status(4, 1000), "readyforrecovery", nullptr, "0.000000", nullptr, nullptr},
        {"expanding", Status(10, 1000), "expanding", nullptr, nullptr, "1000", "50.000000"},
        {"expanding past the whole", over, "expanding", nullptr, nullptr, "5000", "0.000000"},
        {"queued", Status(12, 1000), "queuedforexpansion", nullptr, nullptr, nullptr, "0.000000"},
        {"done", Status(0, 1000), "Ok", nullptr, nullptr, nullptr, nullptr},
        {"wide count", wide, "recovering", "4294967295", "0.000000", nullptr, nullptr},
    };
    UseController(0x0F);
    // The two sizes differ so that the bases can be told apart. With 1000 blocks left, a rebuild
    // is measured against 4000 blocks per drive, giving 75 percent, and an expansion against the
    // 2000 usable ones, giving 50.
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 0, 4000, 2000});
    Reenumerate();
    auto d = Drive(0);
    ASSERT_TRUE(d);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Sim::Control::ClearFaults();
        Inject(Answer(0x12, r.status));
        Read(d);
        EXPECT_EQ(d->getValueFor("Status"), r.state);
        auto check = [&](const char* name, const char* value) {
            if (value)
                EXPECT_EQ(d->getValueFor(name), value) << name;
            else
                EXPECT_FALSE(d->hasAttribute(name)) << name;
        };
        check("BlocksLeftToRebuild", r.rebuildLeft);
        check("RebuildPercentComplete", r.rebuildPercent);
        check("BlocksLeftToExpand", r.expandLeft);
        check("ExpandPercentComplete", r.expandPercent);
    }

    // Two recovering drives rebuilding one physical drive list it once on the controller.
    AddLogicalDrive(1, {Mask({2, 3}), 0, 2, 2, 0, 4000, 2000});
    Sim::Control::ClearFaults();
    // The same record answers for both logical drives, so each names physical drive 3; a list
    // without a check for duplicates would hold it twice.
    Inject(Answer(0x12, Status(5, 1000, 3)));
    system->Reenumerate(1);
    EXPECT_EQ(Controller()->getValueFor("RebuildingDriveList"), "3");
}

TEST(LogicalDrivePercent, StaysWithinTheWhole) {
    EXPECT_EQ(ReadLogicalDriveInfo::PercentDone(4000, 1000), "75.000000");
    // A whole of 0 must give 0 percent rather than a division by zero.
    EXPECT_EQ(ReadLogicalDriveInfo::PercentDone(0, 0), "0.000000");
    EXPECT_EQ(ReadLogicalDriveInfo::PercentDone(0, 10), "0.000000");
    // More left than the whole also gives 0; subtracting first could go below zero.
    EXPECT_EQ(ReadLogicalDriveInfo::PercentDone(10, 11), "0.000000");
    EXPECT_EQ(ReadLogicalDriveInfo::PercentDone(10, 0), "100.000000");
}

TEST_F(LogicalDriveInformationTest, SnapshotRoles) {
    UseController(0x03);
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 2, 0, 1000, 1000});
    // Writes the source number 4 with every role, so when SourceVolume is missing later it is the
    // role that decides, not a lack of data.
    auto role = [this](uint8_t value) {
        EditConfig(0, [&](Bytes& r) {
            r[228] = value;
            r[130] = 4;
        });
    };
    Bytes status(1024, 0);
    // Byte 1001 of the status record holds the replica status, and 136 is expected as
    // sourcenotavailable.
    status[1001] = 136;
    role(1);
    Inject(Answer(0x12, status));
    Reenumerate();
    auto d = Drive(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getValueFor("ResourceVolume"), "True");
    EXPECT_EQ(d->getValueFor("SourceVolume"), "4");
    EXPECT_EQ(d->getValueFor("SnapshotReplicaStatus"), "sourcenotavailable");

    // Role 0x80 keeps the replica status but has no source, so the two attributes set by role 1
    // must be removed from the same object.
    role(0x80);
    Read(d);
    EXPECT_FALSE(d->hasAttribute("ResourceVolume"));  // its source went away
    EXPECT_FALSE(d->hasAttribute("SourceVolume"));
    EXPECT_EQ(d->getValueFor("SnapshotReplicaStatus"), "sourcenotavailable");

    // The status answer is still in place and still says 136, yet a drive with no snapshot role
    // must not show it.
    role(0);
    Read(d);
    EXPECT_FALSE(d->hasAttribute("SnapshotReplicaStatus"));
}
