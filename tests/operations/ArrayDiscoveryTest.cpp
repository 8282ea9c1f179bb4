// Array discovery over the simulated controller: grouping by data drives, the drive lists of the
// controller, big drive maps, skipped drives, and the letters arrays keep and take.
#include "operations/discovery/ArrayDiscovery.h"
#include "ArrayHost.h"

#include <set>

using namespace ArrayTest;

namespace {

class ArrayDiscoveryTest : public ArrayHostTest {
protected:
    std::vector<std::string> Letters() {
        std::vector<std::string> out;
        for (auto& a : Arrays()) out.push_back(a->Letter() + ":" + a->getValueFor("LogicalDriveList"));
        return out;
    }
};

}  // namespace

TEST_F(ArrayDiscoveryTest, GroupsLogicalDrivesByTheirDataDrives) {
    UseController(0x7F);  // drives 0 to 6
    AddLogicalDrive(0, {Mask({0, 1}), Mask({4}), 2, 2, 0, 1000, 1000});
    AddLogicalDrive(1, {Mask({2, 3}), 0, 2, 0, 0, 1000, 2000});
    AddLogicalDrive(2, {Mask({0, 1}), Mask({5}), 2, 2, 1000, 1000, 1000});
    AddLogicalDrive(3, {Mask({6}), 0, 0, 0, 0, 0, 0});  // not configured: ignored
    AddLogicalDrive(4, {Mask({2}), 0, 1, 0, 0, 500, 500});  // a subset is another array
    Inject(Answer(0x12, StatusRecord(0, 0, Mask({4})), 0));
    Inject(Answer(0x12, StatusRecord(1, Mask({0})), 2));  // failed; its map is not the array's
    Reenumerate();

    auto c = Controller();
    ASSERT_TRUE(c);
    EXPECT_EQ(Letters(), (std::vector<std::string>{"A:0*-*2", "B:1", "C:4"}));
    auto a = ArrayLettered("A");
    EXPECT_EQ(a->DataDriveList(), "0*-*1");
    EXPECT_EQ(a->SpareDriveList(), "4*-*5");
    EXPECT_EQ(a->ActiveSpareList(), "4");
    EXPECT_EQ(a->FailedDriveList(), "");
    EXPECT_EQ(a->FailedLogicalDriveList(), "2");
    EXPECT_EQ(a->getValueFor("UniqueID"), c->getValueFor("UniqueID") + "-ARRAY_A");
    EXPECT_EQ(c->getValueFor("PhysicalDrivesData"), "0*-*1*-*2*-*3");
    EXPECT_EQ(c->getValueFor("PhysicalDrivesSpare"), "4*-*5");
    EXPECT_EQ(c->getValueFor("PhysicalDrivesUnassigned"), "6");
}

TEST_F(ArrayDiscoveryTest, WithoutLogicalDrivesEveryAttachedDriveIsUnassigned) {
    UseController(Mask({0, 3, 9}));
    Reenumerate();
    auto c = Controller();
    ASSERT_TRUE(c);
    EXPECT_TRUE(Arrays().empty());
    EXPECT_FALSE(c->hasAttribute("PhysicalDrivesData"));
    EXPECT_FALSE(c->hasAttribute("PhysicalDrivesSpare"));
    EXPECT_EQ(c->getValueFor("PhysicalDrivesUnassigned"), "0*-*3*-*9");
}

TEST_F(ArrayDiscoveryTest, BigMapsNumberDrivesFrom128) {
    Bytes identify = IdentifyController(0, 1);
    identify[41] = 0x80;
    identify[54] = 0x0F;  // 128 to 131
    UseController(0, "RC-3100", identify);
    Config config{0, 0, 2, 2, 0, 1000, 1000};
    AddLogicalDrive(0, config);
    EditConfig(0, [](Bytes& r) {
        r[98] = 0x03;   // data 128, 129
        r[114] = 0x04;  // spare 130
        Put(r, 46, 4, Mask({5}));  // the small map is not read
    });
    Bytes status(1024, 0);
    status[539] = 0x02;  // 129 failed
    Inject(Answer(0x12, status));
    Reenumerate();
    ASSERT_EQ(Arrays().size(), 1u);
    auto a = Arrays()[0];
    EXPECT_EQ(a->DataDriveList(), "128*-*129");
    EXPECT_EQ(a->SpareDriveList(), "130");
    EXPECT_EQ(a->FailedDriveList(), "129");
    EXPECT_EQ(Controller()->getValueFor("PhysicalDrivesUnassigned"), "131");
}

TEST_F(ArrayDiscoveryTest, ALogicalDriveThatDoesNotAnswerIsPassedOver) {
    UseController(0x0F);
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 0, 0, 1000, 2000});
    AddLogicalDrive(1, {Mask({2, 3}), 0, 2, 0, 0, 1000, 2000});
    AddLogicalDrive(2, {Mask({2, 3}), 0, 2, 0, 1000, 1000, 2000});
    Inject(Failing(0x50, 0));
    Inject(Failing(0x12, 1));
    Reenumerate();
    EXPECT_EQ(Letters(), (std::vector<std::string>{"A:2"}));
    EXPECT_EQ(Controller()->getValueFor("PhysicalDrivesUnassigned"), "0*-*1");
}

// A new array takes the lowest letter no array of the controller holds; one found again keeps
// its own, so two arrays never share a name.
TEST_F(ArrayDiscoveryTest, ArraysKeepTheirLettersAndNewOnesTakeTheLowestFree) {
    UseController(0xFF);
    AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 0, 0, 1000, 2000});
    AddLogicalDrive(1, {Mask({2, 3}), 0, 2, 0, 0, 1000, 2000});
    Reenumerate();
    EXPECT_EQ(Letters(), (std::vector<std::string>{"A:0", "B:1"}));
    auto b = ArrayLettered("B");

    // Array A goes, a new array comes: B keeps its letter and device, the new one takes A.
    RemoveConfiguration(0);
    AddLogicalDrive(2, {Mask({4, 5}), 0, 2, 0, 0, 1000, 2000});
    Reenumerate();
    EXPECT_EQ(Letters(), (std::vector<std::string>{"B:1", "A:2"}));
    EXPECT_EQ(ArrayLettered("B"), b);
    EXPECT_EQ(b->getValueFor("ArrayLetter"), "B");

    // Another new array, numbered first by its logical drive, takes C: A and B are held.
    AddLogicalDrive(0, {Mask({6, 7}), 0, 2, 0, 0, 1000, 2000});
    Reenumerate();
    EXPECT_EQ(Letters(), (std::vector<std::string>{"B:1", "A:2", "C:0"}));
    std::set<std::string> ids;
    for (auto& a : Arrays()) ids.insert(a->getValueFor("UniqueID"));
    EXPECT_EQ(ids.size(), 3u);

    // Discovery performed on its own (no re-enumeration marking children stale) changes nothing.
    auto op = Controller()->getOperation("OperationDiscoverArrays");
    ASSERT_TRUE(op);
    EXPECT_EQ(Controller()->perform(op)->getValue(), 1);
    EXPECT_EQ(Letters(), (std::vector<std::string>{"B:1", "A:2", "C:0"}));
}
