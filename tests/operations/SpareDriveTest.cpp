// Managing the spare drives of an array on the simulated controller: the spare maps of its
// fault-tolerant logical drives rewritten byte for byte in both map forms, the drives that may
// not be spares refused with nothing written, and a failed command leaving the old spares.
#include "operations/config/ManageSpareDrive.h"
#include "DriveHost.h"

using namespace DriveTest;
using ArrayTest::Failing;

namespace {

class SpareDriveTest : public DriveHostTest {
protected:
    Core::StatusPtr Spares(const std::string& letter, const std::map<std::string, std::string>& arguments) {
        return Perform(ArrayLettered(letter), "OperationManageSpareDrive", arguments);
    }
    // A sensed record with a new spare map and the configuration mode that goes with it.
    static Bytes WithSpares(const Bytes& record, std::size_t at, std::initializer_list<uint8_t> map, uint8_t mode) {
        return With(With(record, at, map), 82, {mode, 0, 0, 0, 8});
    }
};

}  // namespace

TEST_F(SpareDriveTest, TheDrivesThatMayBeSpares) {
    Load();
    auto op = ArrayLettered("A")->getOperation("OperationManageSpareDrive");
    ASSERT_TRUE(op);
    EXPECT_EQ(dynamic_cast<Core::CapabilitySource*>(op.get())->getValueFor("SpareDriveList"), "5*-*6*-*7");
    EXPECT_TRUE(ArrayLettered("B")->hasOperation("OperationManageSpareDrive"));
}

// The operation is bound exactly where its tree offers a spare: the drives the controller lists
// that identify as fitting, and the array's own spares, down to lists whose text is empty and
// numbers that do not fit a byte.
TEST_F(SpareDriveTest, BoundExactlyWhereTheTreeOffersASpare) {
    constexpr const char* kAbsent = nullptr;
    struct Change {
        bool onController;
        const char* name;
        const char* value;  // kAbsent removes it
    };
    // No spare or unassigned drive listed, and no spare of the array's own.
    const std::vector<Change> none = {{true, "PhysicalDrivesSpare", kAbsent},
                                      {true, "PhysicalDrivesUnassigned", kAbsent},
                                      {false, "SpareDriveList", kAbsent}};
    const auto with = [](std::vector<Change> changes, std::initializer_list<Change> more) {
        changes.insert(changes.end(), more);
        return changes;
    };
    const std::vector<Change> listedOnly = {{false, "SpareDriveList", kAbsent}};  // 5 spare, 6 and 7 unassigned
    const struct {
        const char* what;
        std::vector<Change> changes;
        int failedIdentifies;  // the first identifications the controller refuses
        bool offered;
    } rows[] = {
        {"as read", {}, 0, true},
        {"nothing to offer", none, 0, false},
        {"the listed drives alone", listedOnly, 0, true},
        {"the array's own spare alone", with(none, {{false, "SpareDriveList", "5"}}), 0, true},
        {"the array's spare list present but empty", with(none, {{false, "SpareDriveList", ""}}), 0, false},
        {"the array's spare list of separators alone", with(none, {{false, "SpareDriveList", "*-*"}}), 0, false},
        {"a separator before the array's spare", with(none, {{false, "SpareDriveList", "*-*5"}}), 0, true},
        {"every listed drive smaller than the array's", with(listedOnly, {{false, "CommonPhysicalDriveTotalBlocks", "4000000"}}), 0, false},
        {"a size below zero asks for none", with(listedOnly, {{false, "CommonPhysicalDriveTotalBlocks", "-5"}}), 0, true},
        {"another interface", with(listedOnly, {{false, "CommonDriveInterface", "SATA"}}), 0, false},
        {"no drive identifies", listedOnly, -1, false},
        {"the first drive does not identify", listedOnly, 1, true},
        {"every listed drive failed in the array", with(listedOnly, {{false, "FailedDriveList", "5*-*6*-*7"}}), 0, false},
        {"a number past a byte names the drive it wraps to",
         with(none, {{true, "PhysicalDrivesAttached", "262"}, {true, "PhysicalDrivesUnassigned", "262"}}), 0, true},
        {"an empty item identifies drive 0 yet offers no text",
         with(none, {{true, "PhysicalDrivesAttached", "*-*"}, {true, "PhysicalDrivesUnassigned", "*-*"}}), 0, false},
        {"an empty item beside the array's spare",
         with(none, {{true, "PhysicalDrivesAttached", "*-*"}, {true, "PhysicalDrivesUnassigned", "*-*"},
                     {false, "SpareDriveList", "5"}}), 0, true},
        {"a drive listed twice is identified twice", with(none, {{true, "PhysicalDrivesAttached", "6*-*6"},
                                                                 {true, "PhysicalDrivesUnassigned", "6"}}), 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Sim::Control::Reset();
        Load();
        const Core::DevicePtr array = ArrayLettered("A");
        ASSERT_TRUE(array);
        for (const Change& c : row.changes) {
            Core::Device& device = c.onController ? static_cast<Core::Device&>(*Controller()) : *array;
            ArrayTest::SetOrRemove(device, c.name, c.value);
        }
        const auto faults = [&] {
            Sim::Control::ClearFaults();
            if (row.failedIdentifies == 0) return;
            Sim::Fault identify = Failing(0x15, -1, row.failedIdentifies);
            identify.handle = controllerHandle;
            Sim::Control::InjectFault(identify);
        };
        EXPECT_EQ(ArrayTest::FilterAnswersAsTree<Operations::ManageSpareDrive>(*array, {"SpareDriveList"}, faults),
                  row.offered);
    }
}

TEST_F(SpareDriveTest, AddRemoveAndManageRewriteEveryRecord) {
    const struct {
        const char* what;
        std::map<std::string, std::string> arguments;
        std::initializer_list<uint8_t> mask;
        uint8_t mode;
        const char* spares;  // the array's spares afterwards
    } rows[] = {
        {"add", {{"Add", "6"}}, {0x60, 0, 0, 0}, 7, "5*-*6"},
        {"remove the only spare", {{"Remove", "5"}}, {0, 0, 0, 0}, 4, ""},
        {"manage replaces", {{"Manage", "6*-*7"}, {"Add", "5"}, {"Remove", "6"}}, {0xC0, 0, 0, 0}, 7, "6*-*7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Sim::Control::Reset();
        Load();
        const auto before = Configuration();
        auto status = Spares("A", row.arguments);
        ASSERT_EQ(status->getValue(), 1) << status->getDescription();
        const auto sets = Sent(0x51);
        ASSERT_EQ(sets.size(), 2u);  // both raid1 drives of array A
        for (const auto& e : sets) EXPECT_EQ(e.dataOut, WithSpares(before.at(e.unit), 52, row.mask, row.mode)) << int(e.unit);
        EXPECT_EQ(Configuration().at(2), before.at(2));
        EXPECT_EQ(ArrayLettered("A")->getValueFor("SpareDriveList"), row.spares);
    }
}

TEST_F(SpareDriveTest, SixteenByteMaps) {
    Load(BigMapHost());
    ASSERT_EQ(Controller()->getValueFor("UsingBigDriveMap"), "True");
    const auto before = Configuration();
    auto status = Spares("A", {{"Add", "134"}});
    ASSERT_EQ(status->getValue(), 1) << status->getDescription();
    const auto sets = Sent(0x51);
    ASSERT_EQ(sets.size(), 2u);
    for (const auto& e : sets) {
        EXPECT_EQ(e.dataOut, WithSpares(before.at(e.unit), 114, {0x60}, 7)) << int(e.unit);
        EXPECT_EQ(Bytes(e.dataOut.begin() + 98, e.dataOut.begin() + 100), (Bytes{0x03, 0}));  // data drives stay
    }
    EXPECT_EQ(ArrayLettered("A")->getValueFor("SpareDriveList"), "133*-*134");
    // A number the 16-byte map cannot hold is refused.
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(Spares("A", {{"Add", "5"}})->getValue(), 0);
    EXPECT_TRUE(Sent(0x51).empty());
}

TEST(SpareMap, TheDataMapIsKeptUnlessTheSixteenByteMapHoldsTheDrives) {
    _LOGICAL_DRIVE_CONFIG small;
    small.SetU32(46, 0x03);
    Operations::ManageSpareDrive::SetSpareMap(small, StringList("133", true), true);
    EXPECT_EQ(small.U32(46), 0x03u);
    EXPECT_EQ(small.U8(114), 0x20);
    EXPECT_EQ(small.U32(52), 0u);

    _LOGICAL_DRIVE_CONFIG bigMap;
    bigMap.SetU32(46, 0x03);
    bigMap.SetU8(98, 0x03);
    Operations::ManageSpareDrive::SetSpareMap(bigMap, StringList("133", true), true);
    EXPECT_EQ(bigMap.U32(46), 0u);
    EXPECT_EQ(bigMap.U8(98), 0x03);

    _LOGICAL_DRIVE_CONFIG plain;
    plain.SetU32(46, 0x03);
    plain.SetU8(114, 0xFF);
    Operations::ManageSpareDrive::SetSpareMap(plain, StringList("5*-*6", true), false);
    EXPECT_EQ(plain.U32(46), 0x03u);
    EXPECT_EQ(plain.U32(52), 0x60u);
    EXPECT_EQ(plain.U8(114), 0xFF);
}

// Never a data drive of an array, nor a drive the controller does not have: refused, nothing sent.
TEST_F(SpareDriveTest, DrivesThatMayNotBeSparesAreRefused) {
    Load();
    const auto before = Configuration();
    const std::map<std::string, std::string> refused[] = {
        {{"Add", "2"}}, {{"Add", "0"}}, {{"Add", "9"}}, {{"Manage", "5*-*3"}}, {{"Add", "x"}}, {{"Add", "40"}}};
    for (const auto& arguments : refused) {
        const auto status = Spares("A", arguments);
        EXPECT_EQ(status->getValue(), 0) << arguments.begin()->second;
        EXPECT_TRUE(Sent(0x51).empty()) << arguments.begin()->second;
    }
    EXPECT_EQ(Configuration(), before);
}

// A record that does not come back is never written; a refused write puts back what was written.
TEST_F(SpareDriveTest, FailedCommandsLeaveTheOldSpares) {
    Load();
    const auto before = Configuration();
    Sim::Fault sense = Failing(0x50, 1, 1);
    sense.handle = controllerHandle;
    Sim::Control::InjectFault(sense);
    auto status = Spares("A", {{"Add", "6"}});
    EXPECT_NE(status->getValue(), 1);
    EXPECT_TRUE(Sent(0x51).empty());
    EXPECT_EQ(Configuration(), before);

    Sim::Control::ClearFaults();
    Sim::Control::ClearRequestLog();
    Sim::Fault write = Failing(0x51, 1, 1);
    write.handle = controllerHandle;
    Sim::Control::InjectFault(write);
    status = Spares("A", {{"Add", "6"}});
    EXPECT_EQ(status->getValue(), 0);
    EXPECT_EQ(status->getDescription(), "Failed to add spare drive");
    const auto sets = Sent(0x51);
    ASSERT_EQ(sets.size(), 3u);  // drive 0, drive 1 refused, drive 0 put back
    EXPECT_EQ(sets[2].unit, 0);
    EXPECT_EQ(sets[2].dataOut, before.at(0));
    EXPECT_EQ(Configuration(), before);
    EXPECT_EQ(ArrayLettered("A")->getValueFor("SpareDriveList"), "5");
}
