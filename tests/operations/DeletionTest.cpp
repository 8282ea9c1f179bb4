// Deleting logical drives, arrays and the whole configuration on the simulated controller: the
// signature blocks wiped exactly, the records cleared byte for byte, failures reported and the
// controller left with the configuration it had when a removal is refused.
#include "operations/config/DeleteLogicalDrive.h"
#include "DriveHost.h"

using namespace DriveTest;
using ArrayTest::Failing;

namespace {

class DeletionTest : public DriveHostTest {
protected:
    // What each written block of a drive should read after the wipes: the bytes before, with
    // the named overwrites.
    static Bytes Dead(Bytes block) { return With(block, 0, {'D', 'E', 'A', 'D', 'D', 'E', 'A', 'D', 0}); }
    static Bytes Cleared(Bytes config) { return With(config, 10, {0, 0}); }

    std::vector<uint64_t> Written(uint8_t unit) {
        std::vector<uint64_t> out;
        for (const auto& e : Sent(0x30))
            if (e.unit == unit) out.push_back(e.parameter);
        return out;
    }
};

}  // namespace

TEST_F(DeletionTest, OnlyTheLastDriveOfAnArrayIsOffered) {
    Load();
    EXPECT_FALSE(Logical("0")->hasOperation("OperationDeleteLogicalDrive"));
    EXPECT_TRUE(Logical("1")->hasOperation("OperationDeleteLogicalDrive"));
    EXPECT_TRUE(Logical("2")->hasOperation("OperationDeleteLogicalDrive"));
    EXPECT_TRUE(ArrayLettered("A")->hasOperation("OperationDeleteArray"));
    EXPECT_TRUE(Controller()->hasOperation("OperationClearConfiguration"));
}

// The filter offers the drive the array names as its last deleteable one, on a controller
// that is "Ok": an absent name never matches, even a drive number as empty as it.
TEST_F(DeletionTest, TheFilterTakesTheDriveTheArrayNamesOnAnOkController) {
    Load();
    auto drive = Logical("1");
    auto array = drive->parent();
    auto controller = Controller();
    ASSERT_TRUE(array && controller);
    const std::string number = drive->getValueFor("DriveNumber");
    const struct {
        const char* what;
        const char* last;  // null: absent
        const char* driveNumber;
        const char* controllerStatus;
        bool offered;
    } rows[] = {
        {"named", number.c_str(), number.c_str(), "Ok", true},
        {"another named", "7", number.c_str(), "Ok", false},
        {"none named", nullptr, number.c_str(), "Ok", false},
        {"named, the controller not ok", number.c_str(), number.c_str(), "Failed", false},
        {"both empty", "", "", "Ok", true},
        {"none named, the drive number empty", nullptr, "", "Ok", false},
    };
    Operations::DeleteLogicalDrive::DeleteableLogicalDriveFilter filter;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ArrayTest::SetOrRemove(*array, "LastDeleteableLogicalDrive", r.last);
        drive->SetAttribute("DriveNumber", r.driveNumber);
        controller->SetAttribute("ControllerStatus", r.controllerStatus);
        EXPECT_EQ(filter.Accept(*drive), r.offered);
    }
}

// Drive 2 holds an MBR, a GPT with its backup and a header block at 2: exactly those four
// blocks are rewritten, each with only its signature changed, then its record is cleared.
TEST_F(DeletionTest, DeleteLogicalDriveWipesExactlyItsSignatures) {
    Load();
    const auto before = Blocks(2);
    ASSERT_EQ(before.size(), 4u);
    const Bytes record = Configuration().at(2);

    const auto status = Perform(Logical("2"), "OperationDeleteLogicalDrive", {{"SupressReenumerate", ""}});
    ASSERT_EQ(status->getValue(), 1) << status->getDescription();

    const auto after = Blocks(2);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.at(0), With(before.at(0), 510, {0xDE, 0xAD}));
    EXPECT_EQ(after.at(1), Dead(before.at(1)));
    EXPECT_EQ(after.at(2), With(before.at(2), 0, {'D', 'B', 'l', 'k', 0}));
    EXPECT_EQ(after.at(160649), Dead(before.at(160649)));
    // The log says the same: one write of each, with those bytes.
    std::map<uint64_t, Bytes> logged;
    for (const auto& e : Sent(0x30)) {
        EXPECT_EQ(e.unit, 2);
        EXPECT_EQ(e.location, 1u);
        EXPECT_TRUE(logged.emplace(e.parameter, e.dataOut).second) << "block " << e.parameter << " written twice";
    }
    EXPECT_EQ(logged, after);

    const auto sets = Sent(0x51);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].unit, 2);
    EXPECT_EQ(sets[0].dataOut, Cleared(record));
    // The signature of the record as the host description made it, its data map: drives 2-4.
    EXPECT_EQ(Bytes(sets[0].dataOut.begin(), sets[0].dataOut.begin() + 4), (Bytes{0x02, 0x52, 0x45, 0xA6}));
    EXPECT_EQ(Bytes(sets[0].dataOut.begin() + 46, sets[0].dataOut.begin() + 50), (Bytes{0x1C, 0, 0, 0}));
    EXPECT_FALSE(Configuration().count(2));

    // Without the switch the controller is read again and the drive and its array are gone.
    system->Reenumerate(1);
    EXPECT_FALSE(Logical("2"));
    EXPECT_FALSE(ArrayLettered("B"));
    EXPECT_EQ(Controller()->getValueFor("PhysicalDrivesUnassigned"), "2*-*3*-*4*-*6*-*7");
}

TEST_F(DeletionTest, DeleteArrayHighestOffsetFirstAndTheTreeFollows) {
    Load();
    const auto config = Configuration();
    const auto headerBefore = Blocks(1);
    ASSERT_EQ(headerBefore.size(), 1u);
    ASSERT_TRUE(headerBefore.count(196));

    const auto status = Perform(ArrayLettered("A"), "OperationDeleteArray");
    ASSERT_EQ(status->getValue(), 1) << status->getDescription();
    const auto sets = Sent(0x51);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].unit, 1);
    EXPECT_EQ(sets[0].dataOut, Cleared(config.at(1)));
    EXPECT_EQ(sets[1].unit, 0);
    EXPECT_EQ(sets[1].dataOut, Cleared(config.at(0)));
    EXPECT_EQ(Written(1), (std::vector<uint64_t>{196}));
    EXPECT_EQ(Written(0), (std::vector<uint64_t>{0, 1, 407999}));
    EXPECT_TRUE(Written(2).empty());

    // Array B is untouched; array A's drives are unassigned now.
    const auto left = Configuration();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.at(2), config.at(2));
    EXPECT_FALSE(ArrayLettered("A"));
    EXPECT_TRUE(ArrayLettered("B"));
    EXPECT_EQ(Controller()->getValueFor("PhysicalDrivesUnassigned"), "0*-*1*-*5*-*6*-*7");
}

TEST_F(DeletionTest, ClearConfigurationDeletesEveryDrive) {
    Load();
    const auto config = Configuration();
    const auto status = Perform(Controller(), "OperationClearConfiguration");
    ASSERT_EQ(status->getValue(), 1) << status->getDescription();
    const auto sets = Sent(0x51);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].unit, 1);  // the only drive not at offset 0
    for (const auto& e : sets) EXPECT_EQ(e.dataOut, Cleared(config.at(e.unit))) << int(e.unit);
    EXPECT_TRUE(Configuration().empty());
    EXPECT_TRUE(Arrays().empty());
    EXPECT_EQ(Controller()->getValueFor("PhysicalDrivesUnassigned"), "0*-*1*-*2*-*3*-*4*-*5*-*6*-*7");
    EXPECT_FALSE(Controller()->hasOperation("OperationClearConfiguration"));
}

// A drive in a state that leaves data alone is deleted without reading or writing a block.
TEST_F(DeletionTest, AFailedDriveKeepsItsData) {
    Load();
    Sim::Control::WithHost([](Sim::Host& host) { host.FindController(kId)->drives[2].status = 1; });
    system->Reenumerate(1);
    ASSERT_EQ(Logical("2")->getValueFor("Status"), "Failed");
    Sim::Control::ClearRequestLog();
    const auto status = Perform(Logical("2"), "OperationDeleteLogicalDrive", {{"SupressReenumerate", ""}});
    EXPECT_EQ(status->getValue(), 1);
    EXPECT_TRUE(Sent(0x20).empty());
    EXPECT_TRUE(Sent(0x30).empty());
    EXPECT_EQ(Sent(0x51).size(), 1u);
}

// Where the primary GPT header says its backup is: inside the drive it is used, outside it is
// not, and the last block is looked at instead.
TEST_F(DeletionTest, TheBackupHeaderWhereThePrimarySays) {
    const struct {
        uint64_t named;
        uint64_t read;
    } rows[] = {{100000, 100000}, {5000000, 407999}, {0, 407999}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.named);
        Sim::Control::Reset();
        Load();
        Bytes primary = Blocks(0).at(1);
        Sim::StoreLE(primary.data() + 32, 8, row.named);
        WriteBlock(0, 1, primary);
        auto drive = boost::dynamic_pointer_cast<Schema::LogicalDrive>(Logical("0"));
        Operations::LogicalDriveDeletion::WipeGptHeaders(*drive);
        std::vector<uint64_t> reads;
        for (const auto& e : Sent(0x20)) reads.push_back(e.parameter);
        EXPECT_EQ(reads, (std::vector<uint64_t>{1, row.read}));
        EXPECT_EQ(Blocks(0).at(1), Dead(primary));
    }
}

// A refused removal is reported with the controller's status and the records cleared before it
// are written back as they were read; a record that does not come back stops everything.
TEST_F(DeletionTest, FailuresAreReportedAndTheConfigurationKept) {
    Load();
    const auto config = Configuration();
    Sim::Fault second = Failing(0x51, 0, 1);  // the second removal, drive 0
    second.handle = controllerHandle;
    Sim::Control::InjectFault(second);
    auto status = Perform(Controller(), "OperationClearConfiguration", {{"SupressReenumerate", ""}});
    EXPECT_NE(status->getValue(), 1);
    EXPECT_NE(status->getDescription().find("logical drive 0"), std::string::npos) << status->getDescription();
    EXPECT_EQ(Configuration(), config);
    const auto sets = Sent(0x51);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[2].unit, 1);
    EXPECT_EQ(sets[2].dataOut, config.at(1));

    Sim::Control::ClearFaults();
    Sim::Control::ClearRequestLog();
    Sim::Fault sense = Failing(0x50, 2, 1);
    sense.handle = controllerHandle;
    Sim::Control::InjectFault(sense);
    status = Perform(Logical("2"), "OperationDeleteLogicalDrive");
    EXPECT_NE(status->getValue(), 1);
    EXPECT_TRUE(Sent(0x30).empty());
    EXPECT_TRUE(Sent(0x51).empty());
    EXPECT_EQ(Configuration(), config);
    EXPECT_TRUE(Logical("2"));
}
