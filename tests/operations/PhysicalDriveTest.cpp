// Physical drives over the simulated controller: the data, spare and unassigned drives found,
// the identify record read into each, and the surface status spread over the tree.
#include "operations/discovery/PhysicalDriveDiscovery.h"
#include "operations/discovery/ReadPhysicalDriveInfo.h"
#include "ArrayHost.h"

using namespace ArrayTest;

namespace {

// The tests set up a simulated controller, run a re-enumeration and compare the attributes of the
// resulting tree with what was put in. EditPhysical and EditLogical change only the simulated
// host, so the tree shows an edit only after the next Reenumerate or a read performed on the
// drive. Drive and DriveNumbers look among the direct children of an array or of the controller,
// which is how the tests tell owned drives from unassigned ones. IdentifyParameters checks the
// other side, the requests as they were sent, and covers whatever the log has gathered since it
// was last cleared.
class PhysicalDriveTest : public ArrayHostTest {
protected:
    // The controller must already be in the host, since the result of the lookup is dereferenced
    // directly.
    void EditPhysical(uint8_t number, const std::function<void(Sim::PhysicalDrive&)>& edit) {
        Sim::Control::WithHost([&](Sim::Host& host) { edit(host.FindController(kId)->physicalDrives[number]); });
    }
    void EditLogical(uint8_t number, const std::function<void(Sim::LogicalDrive&)>& edit) {
        Sim::Control::WithHost([&](Sim::Host& host) { edit(host.FindController(kId)->drives[number]); });
    }
    // Numbers are compared as text. A missing drive gives null, so a test that can meet one
    // asserts on the result before using it.
    Core::DevicePtr Drive(const Core::DevicePtr& parent, const std::string& number) {
        for (auto& d : parent->Children())
            if (d->getValueFor("Type") == "physicaldrive" && d->getValueFor("DriveNumber") == number) return d;
        return nullptr;
    }
    // The numbers come out in child order, not sorted.
    std::vector<std::string> DriveNumbers(const Core::DevicePtr& parent, const std::string& driveType) {
        std::vector<std::string> out;
        for (auto& d : parent->Children())
            if (d->getValueFor("Type") == "physicaldrive" && d->getValueFor("DriveType") == driveType)
                out.push_back(d->getValueFor("DriveNumber"));
        return out;
    }
    // Gives the raw parameter words of opcode 0x15 in sending order, undecoded, because how the
    // drive number is packed into the word is itself under test.
    std::vector<uint32_t> IdentifyParameters() {
        std::vector<uint32_t> out;
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && e.opcode == 0x15 && e.handle == controllerHandle)
                out.push_back(e.parameter);
        return out;
    }
};

}  // namespace

TEST_F(PhysicalDriveTest, DataSpareAndUnassignedDrivesEachUnderTheirOwner) {
    UseController(Mask({0, 1, 2, 3, 4, 5, 7}));
    // Drives 0 to 2 hold data and 5 is the spare. Of the seven present that leaves 3, 4 and 7,
    // with 6 missing so that the numbers have a gap.
    AddLogicalDrive(0, {Mask({0, 1, 2}), Mask({5}), 3, 3, 0, 100000, 200000});
    // A failed drive that belongs to an array stays in the tree with status Failed, unlike the
    // unassigned drive 4 further down, which vanishes.
    EditPhysical(1, [](Sim::PhysicalDrive& p) { p.failed = true; });
    system->Reenumerate(1);
    auto a = ArrayLettered("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(DriveNumbers(a, "datadrive"), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(DriveNumbers(a, "sparedrive"), (std::vector<std::string>{"5"}));
    EXPECT_EQ(DriveNumbers(Controller(), "unassigned"), (std::vector<std::string>{"3", "4", "7"}));
    EXPECT_EQ(Drive(a, "1")->getValueFor("Status"), "Failed");
    for (const char* ok : {"0", "2"}) EXPECT_EQ(Drive(a, ok)->getValueFor("Status"), "Ok") << ok;
    EXPECT_EQ(Drive(a, "5")->getValueFor("Status"), "Ok");

    // A local controller carries the drive number in the top byte of the parameter word.
    const auto sent = IdentifyParameters();
    // Drive 7 is sent as 0x07000000, and the plain 7 must not appear. Drive 0 could not show the
    // difference, since both forms are 0 for it.
    EXPECT_NE(std::find(sent.begin(), sent.end(), 7u << 24), sent.end());
    EXPECT_EQ(std::find(sent.begin(), sent.end(), 7u), sent.end());

    // An unassigned drive that stops answering is gone after the next pass, and comes back.
    EditPhysical(4, [](Sim::PhysicalDrive& p) { p.failed = true; });
    system->Reenumerate(1);
    EXPECT_EQ(DriveNumbers(Controller(), "unassigned"), (std::vector<std::string>{"3", "7"}));
    EditPhysical(4, [](Sim::PhysicalDrive& p) { p.failed = false; });
    system->Reenumerate(1);
    auto back = DriveNumbers(Controller(), "unassigned");
    // The drive that returns need not take its old place among the children, so only the set is
    // compared.
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, (std::vector<std::string>{"3", "4", "7"}));
}

// A spare shared by two arrays and in use by one of them is marked on both, whichever array the
// controller lists first.
TEST_F(PhysicalDriveTest, ASpareInUseIsMarkedUnderEveryArray) {
    for (int activeOn : {0, 1}) {
        SCOPED_TRACE(activeOn);
        // Each round starts from an empty host, or the second would inherit the logical drives and
        // the active spare of the first.
        Sim::Control::Reset();
        UseController(Mask({0, 1, 2, 3, 5}));
        AddLogicalDrive(0, {Mask({0, 1}), Mask({5}), 2, 2, 0, 100000, 100000});
        AddLogicalDrive(1, {Mask({2, 3}), Mask({5}), 2, 2, 0, 100000, 100000});
        EditLogical(static_cast<uint8_t>(activeOn), [](Sim::LogicalDrive& d) { d.activeSpares = {5}; });
        system->Reenumerate(1);
        // Without this check the loop below would pass on an empty list of arrays.
        ASSERT_EQ(Arrays().size(), 2u);
        for (auto& a : Arrays()) {
            auto spare = Drive(a, "5");
            ASSERT_TRUE(spare) << a->Letter();
            EXPECT_EQ(spare->getValueFor("ActiveSpareFor"), "FailedDrive") << a->Letter();
        }
        // Once the spare is no longer in use the mark goes from both.
        EditLogical(static_cast<uint8_t>(activeOn), [](Sim::LogicalDrive& d) { d.activeSpares.clear(); });
        system->Reenumerate(1);
        for (auto& a : Arrays()) EXPECT_FALSE(Drive(a, "5")->hasAttribute("ActiveSpareFor")) << a->Letter();
    }
}

TEST_F(PhysicalDriveTest, IdentifyRecordReadIntoTheDrive) {
    UseController(Mask({0, 1, 2, 9}));
    EditPhysical(0, [](Sim::PhysicalDrive& p) {
        // Drive 0 would be at bus 0, target 0 by its number, so bus 1 and target 4 prove that the
        // place comes from the record. The logical bus is expected one higher, as 2.
        p.bus = 1;
        p.target = 4;
        // 286749480 blocks of 512 bytes are 146815733760 bytes, shown as 146.8 GB in decimal
        // units.
        p.blocks = 286749480;
        p.risBlocks = 2048;
        // Vendor and product are expected padded with blanks to 8 and 16 characters, serial and
        // firmware without padding.
        p.vendor = "ACME";
        p.product = "DK146";
        p.serial = "SN0001";
        p.firmware = "KD04";
        p.interfaceCode = 0;
        // Speeds are expected to the nearest hundred: 10025 becomes 10000, and 7250 on drive 1
        // goes up to 7300.
        p.rpm = 10025;
        p.transferLow = 0xCC;
        p.transferHigh = 0x09;
    });
    EditPhysical(1, [](Sim::PhysicalDrive& p) {
        p.interfaceCode = 2;
        p.rpm = 7250;
        // These are the same transfer bytes as on drive 0, yet no rate or mode is expected,
        // because the interface here is SAS and not parallel.
        p.transferLow = 0xCC;
        p.transferHigh = 0x09;
        p.stamped = false;
    });
    EditPhysical(9, [](Sim::PhysicalDrive& p) { p.failed = true; });
    system->Reenumerate(1);
    auto c = Controller();
    ASSERT_TRUE(c);
    const Core::AttributeMap expected = {
        {"Type", "physicaldrive"},
        {"DriveNumber", "0"},
        {"DriveType", "unassigned"},
        {"Status", "Ok"},
        {"DriveInterface", "Parallel"},
        {"SCSIBus", "1"},
        {"SCSIBusLogical", "2"},
        {"SCSIID", "4"},
        {"TotalBlocks", "286749480"},
        {"RISBlocks", "2048"},
        {"BlockSize", "512"},
        {"Size", "146.8 GB"},
        {"VendorID", "ACME    "},
        {"ProductID", "DK146           "},
        {"SerialNumber", "SN0001"},
        {"FirmwareRevision", "KD04"},
        {"Stamped", "yes"},
        {"DriveRotationalSpeed", "10000"},
        {"DriveTransferRate", "320 MB/Sec"},
        {"DriveTransferMode", "Ultra 320 Wide"},
    };
    auto d0 = Drive(c, "0");
    ASSERT_TRUE(d0);
    for (const auto& kv : expected) EXPECT_EQ(d0->getValueFor(kv.first), kv.second) << kv.first;

    auto d1 = Drive(c, "1");
    ASSERT_TRUE(d1);
    EXPECT_EQ(d1->getValueFor("DriveInterface"), "SAS");
    EXPECT_EQ(d1->getValueFor("DriveRotationalSpeed"), "7300");
    EXPECT_EQ(d1->getValueFor("Stamped"), "no");
    EXPECT_FALSE(d1->hasAttribute("DriveTransferRate"));
    EXPECT_FALSE(d1->hasAttribute("DriveTransferMode"));

    // What a drive stops reporting is gone after the next read.
    EditPhysical(0, [](Sim::PhysicalDrive& p) {
        p.rpm = 0;
        // The transfer bytes stay as they were, so it is the change of interface alone that must
        // remove the rate and the mode.
        p.interfaceCode = 1;
    });
    system->Reenumerate(1);
    // The drive is looked up again, so the checks hold whether or not the pass kept the old
    // object.
    d0 = Drive(Controller(), "0");
    EXPECT_EQ(d0->getValueFor("DriveInterface"), "SATA");
    for (const char* gone : {"DriveRotationalSpeed", "DriveTransferRate", "DriveTransferMode"})
        EXPECT_FALSE(d0->hasAttribute(gone)) << gone;
}

// A drive the controller does not identify: failed, its place from its number, and no
// interface made up from the zeros of an answer that never came.
TEST_F(PhysicalDriveTest, ADriveThatDoesNotIdentify) {
    UseController(Mask({0, 1, 9}));
    // Drive 9 is a member of the array, which keeps it in the tree although it fails to identify.
    AddLogicalDrive(0, {Mask({0, 9}), 0, 2, 0, 0, 100000, 200000});
    EditPhysical(9, [](Sim::PhysicalDrive& p) { p.failed = true; });
    system->Reenumerate(1);
    auto a = ArrayLettered("A");
    ASSERT_TRUE(a);
    auto d9 = Drive(a, "9");
    ASSERT_TRUE(d9);
    EXPECT_EQ(d9->getValueFor("Status"), "Failed");
    EXPECT_EQ(d9->getValueFor("Size"), "0 Byte");
    // Bus 1 starts at number 7, so 9 is bus 1, target 9 - 7 = 2, and the logical bus is again one
    // higher.
    EXPECT_EQ(d9->getValueFor("SCSIBus"), "1");
    EXPECT_EQ(d9->getValueFor("SCSIBusLogical"), "2");
    EXPECT_EQ(d9->getValueFor("SCSIID"), "2");
    EXPECT_FALSE(d9->hasAttribute("DriveInterface"));
    for (const char* absent : {"TotalBlocks", "VendorID", "BoxOnBus", "BayInBox"})
        EXPECT_FALSE(d9->hasAttribute(absent)) << absent;
}

// The code is worked out from the record alone, so no host is needed. From 0xC8, 0x01 to 0xCC,
// 0x09 the code rises from 30 to 63: the low bit 0x04 adds 1, as the fourth row shows, and the
// high bit 0x08 the other 32. Code 8 has no name, and both lookups give an empty string.
TEST(PhysicalDriveTransfer, CodeFromTheTwoIdentifyBytes) {
    const struct {
        uint8_t low, high, code;
        const char* rate;
        const char* mode;
    } rows[] = {
        {0xCC, 0x09, 63, "320 MB/Sec", "Ultra 320 Wide"}, {0x00, 0x00, 0, "5 MB/Sec", "Async Narrow"},
        {0xC8, 0x01, 30, "80 MB/Sec", "Ultra 3 Narrow"},  {0x04, 0x00, 1, "10 MB/Sec", "Async Wide"},
        {0x80, 0x00, 8, "", ""},
    };
    for (const auto& r : rows) {
        _PHYSICAL_DRIVE_STATUS id;
        id.SetU8(103, r.low);
        id.SetU8(106, r.high);
        const uint8_t code = Operations::ReadPhysicalDriveInfo::TransferCode(id);
        // The cast makes the byte print as a number and not as a character.
        EXPECT_EQ(code, r.code) << int(r.low);
        EXPECT_EQ(Operations::ReadPhysicalDriveInfo::TransferRateName(code), r.rate) << int(code);
        EXPECT_EQ(Operations::ReadPhysicalDriveInfo::TransferModeName(code), r.mode) << int(code);
    }
}

// In an enclosure of the legacy box model the place is the box and the bay, each only when the
// drive reports one, and never from a drive that did not answer.
TEST_F(PhysicalDriveTest, BoxAndBayOfTheLegacyBox) {
    UseController(Mask({0, 1, 2}));
    AddLogicalDrive(0, {Mask({0, 1, 2}), 0, 3, 3, 0, 100000, 200000});
    EditPhysical(0, [](Sim::PhysicalDrive& p) {
        // 0xFF means that no box is reported. Drive 1 has the reverse case, a box without a bay,
        // so each attribute is tested without the other.
        p.box = 0xFF;
        p.bay = 4;
    });
    EditPhysical(1, [](Sim::PhysicalDrive& p) {
        p.box = 2;
        p.bay = 0xFF;
    });
    EditPhysical(2, [](Sim::PhysicalDrive& p) { p.failed = true; });
    // This pass runs while the controller is still local, to build the array and its drives before
    // the switch.
    system->Reenumerate(1);
    auto a = ArrayLettered("A");
    ASSERT_TRUE(a);
    // The same controller seen as the legacy enclosure: drive numbers go in the low byte.
    Sim::Control::WithHost([](Sim::Host& host) { host.FindController(kId)->remote = true; });
    // The tree must agree with the simulated host about the location, and no further pass is run.
    // The drives are read one by one with perform, against the attributes set here.
    Controller()->SetAttribute("Location", "remote");
    Controller()->SetAttribute("ControllerName", Core::Settings::Get().Models().legacyBoxModel);
    // The pass above sent parameters in the top-byte form, which would otherwise show up in the
    // comparison below.
    Sim::Control::ClearRequestLog();
    for (const char* n : {"0", "1", "2"})
        ASSERT_EQ(Drive(a, n)->perform(boost::make_shared<Operations::ReadPhysicalDriveInfo>())->getValue(), 1) << n;
    // One request goes out for each drive, the failed one included, and its read still returned 1:
    // the missing answer shows in the drive's status, not in the result of the operation.
    EXPECT_EQ(IdentifyParameters(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_FALSE(Drive(a, "0")->hasAttribute("BoxOnBus"));
    EXPECT_EQ(Drive(a, "0")->getValueFor("BayInBox"), "4");
    EXPECT_EQ(Drive(a, "1")->getValueFor("BoxOnBus"), "2");
    EXPECT_FALSE(Drive(a, "1")->hasAttribute("BayInBox"));
    EXPECT_EQ(Drive(a, "2")->getValueFor("Status"), "Failed");
    for (const char* absent : {"BoxOnBus", "BayInBox", "DriveInterface"})
        EXPECT_FALSE(Drive(a, "2")->hasAttribute(absent)) << absent;
}
