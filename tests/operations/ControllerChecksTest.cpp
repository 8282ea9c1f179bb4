// The consistency checks after a controller's children are read: on hand-built trees for every
// rule, and on the simulated host, where a refresh after the fix clears what no longer holds.
#include "ArrayHost.h"
#include "core/GenericDevice.h"
#include "operations/discovery/ReadControllerStatusPost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One logical drive's place on its array, as attribute text. An empty string means the attribute
// is left unset, which differs from "0".
struct Span {
    std::string offset;
    std::string perDrive;
};

class ControllerChecks : public ::testing::Test {
protected:
    // Also called by hand inside the table loops to start each case on a new controller; marks,
    // messages and a lowered status would otherwise carry over. The status starts at "Ok" because
    // the tests look for the checks to lower it or leave it alone.
    void SetUp() override {
        controller = boost::make_shared<Schema::ArrayController>(0, Schema::ArrayController::Internal);
        controller->SetAttribute("ControllerStatus", "Ok");
    }
    // Hangs the array below the controller and one logical drive per span below the array, in the
    // order given. That order is the child order, not the order of the offsets, and Drive(array,
    // i) indexes by it.
    Core::DevicePtr AddArray(const std::vector<Span>& drives) {
        auto array = boost::make_shared<Schema::GenericDevice>("array");
        controller->AddChild(array);
        for (const Span& d : drives) {
            auto drive = boost::make_shared<Schema::GenericDevice>("logicaldrive");
            array->AddChild(drive);
            if (!d.offset.empty()) drive->SetAttribute("DataOffset", d.offset);
            if (!d.perDrive.empty()) drive->SetAttribute("BlocksPerDrive", d.perDrive);
        }
        return array;
    }
    // Uses at(), so a wrong index throws and fails the test instead of reading past the children.
    Core::DevicePtr Drive(const Core::DevicePtr& array, std::size_t i) { return array->Children().at(i); }
    // Visits the controller directly, without a controller read before it, so the checks see just
    // the attributes a test has set.
    void Check() { Operations::ReadControllerStatusPost().Visit(*controller); }
    std::string Messages() { return controller->getValueFor("ControllerMessages"); }
    std::string Status() { return controller->getValueFor("ControllerStatus"); }

    boost::shared_ptr<Schema::ArrayController> controller;
};

// An array has no gap when its logical drives, sorted by offset, start at 0 and each begins where
// the one before ends. With offsets 0 and 1200 and a size of 1000, the first ends at 1000 and
// blocks 1000 to 1199 are a gap.
TEST_F(ControllerChecks, GapsInTheOrderOfTheDataOffsets) {
    struct Case {
        const char* what;
        std::vector<Span> drives;
        bool gap;
    };
    // In the last case 4294967296 is 2^32, whose low 32 bits are 0. With full 64-bit values the
    // drive at 0 ends at 4294967296, exactly where the other one starts, so there is no gap.
    const std::vector<Case> cases = {
        {"adjoining", {{"0", "1000"}, {"1000", "1000"}}, false},
        {"adjoining, listed out of order", {{"1000", "1000"}, {"0", "1000"}}, false},
        {"space between", {{"0", "1000"}, {"1200", "1000"}}, true},
        {"first not at 0", {{"10", "1000"}}, true},
        {"no logical drives", {}, false},
        {"no offset or size reads as 0", {{"", ""}, {"", "5"}}, false},
        // Past 2^32 blocks: ordered by the low 32 bits, the second would seem to come first.
        {"beyond 32 bits", {{"4294967296", "100"}, {"0", "4294967296"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Core::DevicePtr array = AddArray(c.drives);
        Check();
        // One gap must show in three places: the mark on the array, the status and the message of
        // the controller.
        EXPECT_EQ(array->hasAttributeValue("ArrayHasGaps", "True"), c.gap);
        EXPECT_EQ(Status(), c.gap ? "Disabled" : "Ok");
        EXPECT_EQ(Messages(), c.gap ? "ArrayHasGaps" : "");
    }
}

// The first array starts at block 5 and the third leaves block 1 free, so two arrays are marked.
// The message on the controller must still appear once and not be joined to itself.
TEST_F(ControllerChecks, TwoArraysWithGapsGiveOneMessageAndBothMarks) {
    Core::DevicePtr first = AddArray({{"5", "1"}});
    Core::DevicePtr whole = AddArray({{"0", "1"}});
    Core::DevicePtr second = AddArray({{"0", "1"}, {"2", "1"}});
    Check();
    EXPECT_EQ(first->getValueFor("ArrayHasGaps"), "True");
    EXPECT_FALSE(whole->hasAttribute("ArrayHasGaps"));
    EXPECT_EQ(second->getValueFor("ArrayHasGaps"), "True");
    EXPECT_EQ(Messages(), "ArrayHasGaps");
}

// A controller without the support attribute is treated like one that says "False". The empty
// string in the loop stands for the missing attribute.
TEST_F(ControllerChecks, BigLogicalDrivesNeedSupport) {
    for (const char* support : {"True", "False", ""}) {
        SCOPED_TRACE(support);
        SetUp();
        if (*support) controller->SetAttribute("SupportBigLogicalDrive", support);
        Core::DevicePtr array = AddArray({{"0", "10"}, {"10", "10"}});
        Drive(array, 1)->SetAttribute("IsBigLogicalDrive", "True");
        // Set to "False" instead of left out, so a check that only asked whether the attribute
        // exists would mark this drive wrongly.
        Drive(array, 0)->SetAttribute("IsBigLogicalDrive", "False");
        Check();
        const bool supported = std::string(support) == "True";
        EXPECT_EQ(Status(), supported ? "Ok" : "Disabled");
        EXPECT_EQ(Messages(), supported ? "" : "BigLogicalDriveOnUnsupportedController");
        EXPECT_EQ(Drive(array, 1)->hasAttribute("BigLogicalDriveOnUnsupportedController"), !supported);
        EXPECT_FALSE(Drive(array, 0)->hasAttribute("BigLogicalDriveOnUnsupportedController"));
    }
}

// Unlike a gap or a big logical drive, this finding leaves the status at "Ok" and only adds the
// message and the mark on the drive.
TEST_F(ControllerChecks, AResourceVolumeWithoutSnapshotsIsOnlyReported) {
    Core::DevicePtr array = AddArray({{"0", "10"}});
    Drive(array, 0)->SetAttribute("ResourceVolume", "True");
    Check();
    EXPECT_EQ(Status(), "Ok");
    EXPECT_EQ(Messages(), "ResourceVolumeOnUnsupportedController");
    EXPECT_EQ(Drive(array, 0)->getValueFor("ResourceVolumeOnUnsupportedController"), "True");

    // Starts the second pass without messages, so the empty text expected below proves that this
    // pass added none. The mark on the drive is left in place, because the pass itself has to
    // remove it.
    controller->RemoveAttribute("ControllerMessages");
    controller->SetAttribute("IsSnapshotSupported", "True");
    Check();
    EXPECT_EQ(Messages(), "");
    EXPECT_FALSE(Drive(array, 0)->hasAttribute("ResourceVolumeOnUnsupportedController"));
}

// One tree breaks three rules at once, then each cause is taken away. The marks sit on the array
// and the drives, so the checks must remove them as well as set them.
TEST_F(ControllerChecks, MarksThatNoLongerHoldAreRemoved) {
    Core::DevicePtr array = AddArray({{"0", "10"}, {"20", "10"}});
    Drive(array, 0)->SetAttribute("IsBigLogicalDrive", "True");
    Drive(array, 1)->SetAttribute("ResourceVolume", "True");
    Check();
    ASSERT_EQ(array->getValueFor("ArrayHasGaps"), "True");
    ASSERT_TRUE(Drive(array, 0)->hasAttribute("BigLogicalDriveOnUnsupportedController"));
    ASSERT_TRUE(Drive(array, 1)->hasAttribute("ResourceVolumeOnUnsupportedController"));

    // The next read found everything in order.
    controller->SetAttribute("ControllerStatus", "Ok");
    controller->RemoveAttribute("ControllerMessages");
    // Drive 0 covers blocks 0 to 9, so moving drive 1 from 20 to 10 closes the gap.
    Drive(array, 1)->SetAttribute("DataOffset", "10");
    Drive(array, 0)->RemoveAttribute("IsBigLogicalDrive");
    Drive(array, 1)->RemoveAttribute("ResourceVolume");
    Check();
    EXPECT_FALSE(array->hasAttribute("ArrayHasGaps"));
    EXPECT_FALSE(Drive(array, 0)->hasAttribute("BigLogicalDriveOnUnsupportedController"));
    EXPECT_FALSE(Drive(array, 1)->hasAttribute("ResourceVolumeOnUnsupportedController"));
    EXPECT_EQ(Status(), "Ok");
    EXPECT_EQ(Messages(), "");
}

class ControllerChecksOnTheHost : public ArrayTest::ArrayHostTest {};

TEST_F(ControllerChecksOnTheHost, AGapDisablesTheControllerUntilARereadFindsItClosed) {
    UseController(ArrayTest::Mask({0, 1}));
    AddLogicalDrive(0, {ArrayTest::Mask({0, 1}), 0, 2, 0, 0, 1000, 2000});
    // Drive 0 ends at block 1000 and this one starts at 1200. Both use the same two physical
    // drives, so they land in a single array, with 200 free blocks on each drive between them.
    AddLogicalDrive(1, {ArrayTest::Mask({0, 1}), 0, 2, 0, 1200, 1000, 2000});
    system->Reenumerate(Core::Device::ReenumerateFull);
    auto controller = Controller();
    ASSERT_TRUE(controller);
    ASSERT_EQ(Arrays().size(), 1u);
    EXPECT_EQ(Arrays()[0]->getValueFor("ArrayHasGaps"), "True");
    EXPECT_EQ(controller->getValueFor("ControllerStatus"), "Disabled");
    EXPECT_EQ(controller->getValueFor("ControllerMessages"), "ArrayHasGaps");
    // The checks must be bound to the controller as an operation; otherwise a re-enumeration would
    // not run them.
    EXPECT_TRUE(controller->hasOperation("OperationReadControllerStatusPost"));

    // Moves the start of logical drive 1 from 1200 to 1000 in the simulated hardware only. The
    // tree keeps its old values until the next read.
    EditConfig(1, [](ArrayTest::Bytes& r) { ArrayTest::Put(r, 66, 4, 1000); });
    controller->Reenumerate(Core::Device::ReenumerateFull);
    EXPECT_FALSE(Arrays()[0]->hasAttribute("ArrayHasGaps"));
    EXPECT_EQ(controller->getValueFor("ControllerStatus"), "Ok");
    // After the clean read the attribute must be gone, not just empty.
    EXPECT_FALSE(controller->hasAttribute("ControllerMessages"));
}

}  // namespace
