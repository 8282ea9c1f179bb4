// Planning an array from unassigned drives and creating its first logical drive on the simulated
// controller, with the 32-bit and the 16-byte drive maps; what is refused changes nothing.
#include "operations/config/CreateArray.h"
#include "DriveHost.h"
#include "core/DeviceFinder.h"
#include "core/GenericDevice.h"
#include "core/StringList.h"

using namespace DriveTest;

namespace {

class CreateArrayTest : public DriveHostTest {
protected:
    Core::StatusPtr Plan(const std::string& drives) {
        return Perform(Controller(), "OperationCreateArray", {{"DataDriveList", drives}});
    }
    std::vector<std::string> Children(const Core::DevicePtr& device, const std::string& type) {
        std::vector<std::string> out;
        for (auto& d : device->Children())
            if (d->getValueFor("Type") == type) out.push_back(d->getValueFor(type == "array" ? "ArrayLetter" : "DriveNumber"));
        return out;
    }
    static std::string Replace(std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    }
};

}  // namespace

// The main road: a planned array of drives 6 and 7, then its first logical drive, which reaches
// the controller with the drives in its map and stays after the controller is read again.
TEST_F(CreateArrayTest, PlannedArrayReachesTheControllerWithItsFirstDrive) {
    const struct {
        const char* what;
        std::string host;
        const char* drives;
        Bytes mask;    // bytes 46-49
        Bytes bitmap;  // bytes 98-113
        const char* unassigned;
    } rows[] = {
        {"32-bit map", kHost, "6*-*7", {0xC0, 0, 0, 0}, Bytes(16, 0), "6*-*7"},
        {"16-byte map", BigMapHost(), "134*-*135", {0, 0, 0, 0}, With(Bytes(16, 0), 0, {0xC0}), "134*-*135"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Sim::Control::Reset();
        Load(row.host);
        auto create = Controller()->getOperation("OperationCreateArray");
        ASSERT_TRUE(create);
        auto* capabilities = dynamic_cast<Core::CapabilitySource*>(create.get());
        ASSERT_TRUE(capabilities);
        EXPECT_EQ(capabilities->getValueFor("UnassignedSASDrives"), row.unassigned);
        EXPECT_FALSE(capabilities->hasAttribute("UnassignedSATADrives"));

        auto status = Plan(row.drives);
        ASSERT_EQ(status->getValue(), 1) << status->getDescription();
        EXPECT_TRUE(Sent(0x51).empty());  // nothing reaches the controller yet
        auto planned = ArrayLettered("C");
        ASSERT_TRUE(planned);
        EXPECT_EQ(planned->getValueFor("DataDriveList"), row.drives);
        const StringList drives(row.drives, true);
        EXPECT_EQ(Children(planned, "physicaldrive"), drives.items());
        EXPECT_TRUE(Children(Controller(), "physicaldrive").empty());
        EXPECT_FALSE(Controller()->hasAttribute("PhysicalDrivesUnassigned"));
        EXPECT_FALSE(Controller()->hasOperation("OperationCreateArray"));  // no drive left to plan with

        status = Perform(planned, "OperationCreateLogicalDrive");
        ASSERT_EQ(status->getValue(), 1) << status->getDescription();
        const auto sets = Sent(0x51);
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].unit, 3);  // the lowest free number
        const Bytes& r = sets[0].dataOut;
        EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 12), (Bytes{2, 0}));
        EXPECT_EQ(Bytes(r.begin() + 46, r.begin() + 50), row.mask);
        EXPECT_EQ(Bytes(r.begin() + 98, r.begin() + 114), row.bitmap);
        EXPECT_EQ(Bytes(r.begin() + 66, r.begin() + 70), (Bytes{0, 0, 0, 0}));  // the array's first drive

        system->Reenumerate(1);
        planned = ArrayLettered("C");
        ASSERT_TRUE(planned);
        EXPECT_EQ(Children(planned, "logicaldrive"), (std::vector<std::string>{"3"}));
        EXPECT_EQ(Configuration().size(), 4u);
    }
}

// A planned array takes the lowest letter no array holds, whatever the count of arrays.
TEST_F(CreateArrayTest, TheLowestFreeLetter) {
    Load();
    ASSERT_EQ(Perform(ArrayLettered("A"), "OperationDeleteArray")->getValue(), 1);
    ASSERT_FALSE(ArrayLettered("A"));
    ASSERT_TRUE(ArrayLettered("B"));
    ASSERT_EQ(Plan("6*-*7")->getValue(), 1);
    auto planned = ArrayLettered("A");
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->getValueFor("DataDriveList"), "6*-*7");
    EXPECT_EQ(ArrayLettered("B")->getValueFor("DataDriveList"), "2*-*3*-*4");
}

TEST_F(CreateArrayTest, WhatIsRefusedChangesNothing) {
    Load(Replace(kHost, R"("interface": "SAS"}])",
                 R"("interface": "SAS"}, {"number": 8, "blocks": 2000000, "interface": "SATA"}])"));
    const auto treeBefore = Controller()->toXML();
    const char* refused[] = {"", "6*-*6", "0", "5", "9", "x", "6*-*8", "06", "-6"};
    for (const char* drives : refused) {
        auto status = Plan(drives);
        EXPECT_EQ(status->getValue(), 0) << drives;
        EXPECT_FALSE(status->getDescription().empty()) << drives;
        EXPECT_EQ(Arrays().size(), 2u) << drives;
        EXPECT_EQ(Children(Controller(), "physicaldrive"), (std::vector<std::string>{"6", "7", "8"})) << drives;
        EXPECT_EQ(Controller()->getValueFor("PhysicalDrivesUnassigned"), "6*-*7*-*8") << drives;
    }
    EXPECT_EQ(Controller()->toXML(), treeBefore);
}

TEST_F(CreateArrayTest, NotOfferedWithoutDrivesOfAKnownInterface) {
    Load(Replace(kHost, R"("interface": "SAS"}])", R"("interface": "Unknown"}])"));
    EXPECT_FALSE(Controller()->hasOperation("OperationCreateArray"));
}

// The operation is bound exactly where its tree offers a list of drives: fewer arrays than a
// controller holds and an unassigned drive of a known interface, down to drives without a
// number, whose list has text only when another drive joins it.
TEST_F(CreateArrayTest, BoundExactlyWhereTheTreeOffersDrives) {
    struct Change {
        const char* drive;  // its number as read
        const char* name;
        const char* value;  // null removes it
    };
    const struct {
        const char* what;
        std::vector<Change> changes;
        int addedArrays;  // arrays added to the controller's two
        bool offered;     // by the tree
        bool full = false;  // the controller holds all the arrays it can: refused whatever the tree offers
    } rows[] = {
        {"as read", {}, 0, true},
        {"no interface known", {{"6", "DriveInterface", "Unknown"}, {"7", "DriveInterface", "Unknown"}}, 0, false},
        {"one drive of a known interface", {{"6", "DriveInterface", "Unknown"}, {"7", "DriveInterface", "SATA"}}, 0, true},
        {"none unassigned", {{"6", "DriveType", "sparedrive"}, {"7", "DriveType", "sparedrive"}}, 0, false},
        {"an unassigned drive below an array", {{"6", "DriveType", "sparedrive"}, {"7", "DriveType", "sparedrive"},
                                                {"5", "DriveType", "unassigned"}}, 0, true},
        {"the one drive of its interface without a number",
         {{"6", "DriveNumber", nullptr}, {"7", "DriveInterface", "Unknown"}}, 0, false},
        {"the one drive of its interface with an empty number",
         {{"6", "DriveNumber", ""}, {"7", "DriveInterface", "Unknown"}}, 0, false},
        {"two drives of one interface without numbers", {{"6", "DriveNumber", ""}, {"7", "DriveNumber", nullptr}}, 0, true},
        {"a drive without a number beside one of another interface",
         {{"6", "DriveNumber", ""}, {"7", "DriveInterface", "SATA"}}, 0, true},
        {"31 arrays", {}, 29, true},
        {"32 arrays", {}, 30, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Sim::Control::Reset();
        Load();
        const auto controller = Controller();
        ASSERT_TRUE(controller);
        std::map<std::string, Core::DevicePtr> drives;
        for (const auto& d : FindAllWith(controller, {Core::Attribute("Type", "physicaldrive")}))
            drives[d->getValueFor("DriveNumber")] = d;
        for (const Change& c : row.changes) {
            ASSERT_TRUE(drives.count(c.drive));
            ArrayTest::SetOrRemove(*drives[c.drive], c.name, c.value);
        }
        for (int i = 0; i < row.addedArrays; ++i) controller->AddChild(boost::make_shared<Schema::GenericDevice>("array"));
        if (row.full) {
            Operations::CreateArray probe;
            probe.BindDevice(*controller);
            EXPECT_EQ(probe.hasAttribute("UnassignedSASDrives"), row.offered);
            EXPECT_FALSE(Operations::CreateArray::CreateableArrayFilter().Accept(*controller));
            continue;
        }
        EXPECT_EQ(ArrayTest::FilterAnswersAsTree<Operations::CreateArray>(
                      *controller, {Operations::CreateArray::kInterfaceLists[0], Operations::CreateArray::kInterfaceLists[1],
                                    Operations::CreateArray::kInterfaceLists[2], Operations::CreateArray::kInterfaceLists[3],
                                    Operations::CreateArray::kInterfaceLists[4]}),
                  row.offered);
    }
}
