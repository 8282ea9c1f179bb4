// Array geometry on the default simulated host: extend, migrate and expand through the array's
// plan, committed and staged, with the records the controller receives compared byte for byte,
// the re-read after every commit, the refusals that send nothing, and the plan cache.
#include "ArrayHost.h"
#include "FaultSweep.h"
#include "core/CapabilityStack.h"
#include "operations/config/ExpandArray.h"
#include "operations/config/GeometryOperation.h"
#include "operations/config/ExtendLogicalDrive.h"
#include "operations/config/MigrateLogicalDrive.h"
#include "operations/config/VirtualArray.h"
#include "sim/hardware/LogicalDriveConfig.h"

#include <algorithm>

using namespace ArrayTest;

namespace {

constexpr const char* kEmbedded = "embedded-0";

class GeometryTest : public ArrayHostTest {
protected:
    void SetUp() override {
        ArrayHostTest::SetUp();
        system->Reenumerate(1);
        Sim::Control::ClearRequestLog();
    }
    Core::DevicePtr Embedded() {
        for (auto& c : Controllers())
            if (c->getValueFor("ControllerName") == "RC-5300") return c;
        return nullptr;
    }
    Core::DevicePtr ArrayOf(const std::string& drives) {
        for (auto& d : Embedded()->Children())
            if (d->getValueFor("Type") == "array" && d->getValueFor("DataDriveList") == drives) return d;
        return nullptr;
    }
    Core::DevicePtr DriveOf(const Core::DevicePtr& array, int index = 0) {
        int i = 0;
        for (auto& d : array->Children())
            if (d->getValueFor("Type") == "logicaldrive" && i++ == index) return d;
        return nullptr;
    }
    Bytes Record(uint8_t number) {
        Bytes copy;
        Sim::Control::WithHost([&](Sim::Host& host) { copy = host.FindController(kEmbedded)->Drive(number)->config; });
        return copy;
    }
    // The data of every configuration change the controller received, in order.
    std::vector<Bytes> Changes() {
        std::vector<Bytes> out;
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && e.commandBlock.empty() && e.opcode == 0x54) out.push_back(e.dataOut);
        return out;
    }
    std::vector<uint8_t> ChangedUnits() {
        std::vector<uint8_t> out;
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && e.commandBlock.empty() && e.opcode == 0x54) out.push_back(e.unit);
        return out;
    }
    bool ControllerReadAfterLastChange() {
        uint64_t change = 0, identify = 0;
        for (const auto& e : Sim::Control::RequestLog()) {
            if (e.call != Sim::Call::ControlObject || !e.commandBlock.empty()) continue;
            if (e.opcode == 0x54) change = e.number;
            if (e.opcode == 0x11) identify = e.number;
        }
        return change != 0 && identify > change;
    }
    static Core::StatusPtr Perform(const Core::DevicePtr& device, const std::string& name,
                                   const std::vector<std::pair<std::string, std::string>>& arguments) {
        Core::OperationPtr op = device->getOperation(name);
        if (!op) return Core::MakeStatus(-1, "no " + name);
        for (const auto& a : arguments) op->SetArgument(a.first, a.second);
        return device->perform(op);
    }
    static void SetTable(Bytes& r, uint16_t cylinders) {
        Put(r, 30, 2, cylinders);
        Put(r, 42, 2, cylinders);
        uint8_t sum = 0;
        for (int i = 30; i < 45; ++i) sum = static_cast<uint8_t>(sum + r[i]);
        r[45] = static_cast<uint8_t>(0x100 - sum);
    }
};

}  // namespace

// Array A: raid1 on drives 0 and 1, logical drive 0 of 514 cylinders (32 sectors, stripe 128).
TEST_F(GeometryTest, ExtendCommitsTheGrownRecordAndTheControllerIsReadAgain) {
    auto array = ArrayOf("0*-*1");
    ASSERT_TRUE(array);
    auto drive = DriveOf(array);
    ASSERT_TRUE(drive);
    const Bytes before = Record(0);
    Core::OperationPtr extend = drive->getOperation("OperationExtendLogicalDrive");
    ASSERT_TRUE(extend);
    auto& tree = dynamic_cast<Core::CapabilityStack&>(*extend);
    EXPECT_EQ(tree.getValueFor("MinSizeBlocks"), "4194240");
    EXPECT_EQ(tree.getValueFor("BlockSize"), "512");
    // A mirror grows by the free blocks of one drive: 286,749,480 - 2,048 - 4,194,240 more.
    EXPECT_EQ(tree.getValueFor("MaxSizeBlocks"), "286747432");

    auto status = Perform(drive, "OperationExtendLogicalDrive", {{"UseableBlocks", "8160000"}});
    EXPECT_EQ(status->getValue(), 1) << status->getDescription();
    Bytes expected = before;
    SetTable(expected, 1000);  // 1,000 cylinders of 255 x 32
    const auto changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], expected);
    EXPECT_TRUE(ControllerReadAfterLastChange());

    drive = DriveOf(ArrayOf("0*-*1"));
    EXPECT_EQ(drive->getValueFor("UseableBlocks"), "8160000");
    EXPECT_EQ(drive->getValueFor("Status"), "expanding");
    EXPECT_EQ(drive->getValueFor("ExpandPercentComplete"), "0.000000");
    EXPECT_EQ(ArrayOf("0*-*1")->getValueFor("IsArrayTransforming"), "True");
    EXPECT_FALSE(drive->getOperation("OperationExtendLogicalDrive")) << "not while the array transforms";
    EXPECT_EQ(Operations::VirtualArrayCache::Instance().Size(), 0u);

    Sim::Control::WithHost([](Sim::Host& h) { Sim::ProgressTransformation(*h.FindController(kEmbedded), 2040000); });
    system->Reenumerate(1);
    EXPECT_EQ(DriveOf(ArrayOf("0*-*1"))->getValueFor("ExpandPercentComplete"), "25.000000");
    Sim::Control::WithHost([](Sim::Host& h) { Sim::CompleteTransformations(*h.FindController(kEmbedded)); });
    system->Reenumerate(1);
    EXPECT_EQ(DriveOf(ArrayOf("0*-*1"))->getValueFor("Status"), "Ok");
    EXPECT_TRUE(DriveOf(ArrayOf("0*-*1"))->getOperation("OperationExtendLogicalDrive"));
}

TEST_F(GeometryTest, RefusedExtensionsSendNothing) {
    auto drive = DriveOf(ArrayOf("0*-*1"));
    ASSERT_TRUE(drive);
    for (const char* size : {"4194240", "4000000", "4194241", "4294967296", "12x", ""}) {
        SCOPED_TRACE(size);
        Sim::Control::ClearRequestLog();
        auto status = Perform(drive, "OperationExtendLogicalDrive", {{"UseableBlocks", size}});
        EXPECT_EQ(status->getValue(), 0);
        EXPECT_TRUE(Changes().empty());
        EXPECT_TRUE(Sim::Control::RequestLog().empty()) << "nothing read again either";
    }
    EXPECT_EQ(Operations::VirtualArrayCache::Instance().Size(), 0u);
}

TEST_F(GeometryTest, StagedChangesAreCommittedTogetherByTheNextOperation) {
    auto array = ArrayOf("0*-*1");
    auto drive = DriveOf(array);
    const Bytes before = Record(0);
    auto staged = Perform(drive, "OperationExtendLogicalDrive", {{"UseableBlocks", "8160000"}, {"CommitGeometryChanges", "False"}});
    EXPECT_EQ(staged->getValue(), 1);
    EXPECT_EQ(staged->getDescription(), "OperationExtendLogicalDrive");
    EXPECT_TRUE(Sim::Control::RequestLog().empty()) << "a staged change sends and reads nothing";
    auto& cache = Operations::VirtualArrayCache::Instance();
    ASSERT_EQ(cache.Size(), 1u);
    auto plan = cache.Get(*array);
    EXPECT_EQ(plan, cache.Get(*array)) << "the same plan, staged extension and all";
    EXPECT_EQ(plan->Find(0)->planned.usableBlocks, 8160000u);
    EXPECT_NE(plan, cache.Get(*ArrayOf("2*-*3*-*4"))) << "two arrays never share a plan";

    // Migrating to raid0 keeps the stripe; it commits the extension with it.
    Core::OperationPtr migrate = drive->getOperation("OperationMigrateLogicalDrive");
    ASSERT_TRUE(migrate);
    auto& tree = dynamic_cast<Core::CapabilityStack&>(*migrate);
    EXPECT_EQ(tree.getValueFor("RaidLevel"), "raid0*-*raid1");
    migrate->SetArgument("RaidLevel", "raid0");
    EXPECT_TRUE(StringList(tree.getValueFor("StripeSize"), false).Contains("128"));
    migrate->SetArgument("StripeSize", "128");
    auto status = drive->perform(migrate);
    EXPECT_EQ(status->getValue(), 1) << status->getDescription();
    Bytes expected = before;
    Put(expected, 12, 2, 0);  // raid0
    SetTable(expected, 1000);
    const auto changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], expected);
    EXPECT_TRUE(ControllerReadAfterLastChange());
    drive = DriveOf(ArrayOf("0*-*1"));
    EXPECT_EQ(drive->getValueFor("RaidLevel"), "raid0");
    EXPECT_EQ(drive->getValueFor("UseableBlocks"), "8160000");
    EXPECT_EQ(cache.Size(), 1u) << "only the other array's plan is left";
}

TEST_F(GeometryTest, MigrationArgumentsMustBeOffered) {
    auto drive = DriveOf(ArrayOf("0*-*1"));
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
        {},
        {{"RaidLevel", "raid5"}},
        {{"RaidLevel", "raid7"}},
        {{"RaidLevel", "raid0"}, {"StripeSize", "48"}},
    };
    for (const auto& args : cases) {
        Sim::Control::ClearRequestLog();
        auto status = Perform(drive, "OperationMigrateLogicalDrive", args);
        EXPECT_EQ(status->getValue(), 0) << status->getDescription();
        EXPECT_TRUE(Changes().empty());
    }
}

// Drive 6 is unassigned: a third drive turns the mirror into raid5 with the raid5 default stripe.
TEST_F(GeometryTest, ExpandTakesOfferedDrivesAndRestripesTheMirror) {
    auto array = ArrayOf("0*-*1");
    Core::OperationPtr expand = array->getOperation("OperationExpandArray");
    ASSERT_TRUE(expand);
    EXPECT_EQ(dynamic_cast<Core::CapabilityStack&>(*expand).getValueFor("DataDriveList"), "6*-*7");
    for (const char* refused : {"", "5", "2", "6*-*9"}) {
        Sim::Control::ClearRequestLog();
        auto status = Perform(array, "OperationExpandArray", {{"DataDriveList", refused}});
        EXPECT_EQ(status->getValue(), 0) << refused;
        EXPECT_TRUE(Changes().empty());
    }
    const Bytes before = Record(0);
    Sim::Control::ClearRequestLog();
    auto status = Perform(array, "OperationExpandArray", {{"DataDriveList", "6"}});
    EXPECT_EQ(status->getValue(), 1) << status->getDescription();
    Bytes expected = before;
    Put(expected, 10, 2, 3);
    Put(expected, 12, 2, 3);  // raid5
    Put(expected, 14, 2, 1);
    Put(expected, 46, 4, Mask({0, 1, 6}));
    const auto changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], expected);
    EXPECT_TRUE(ControllerReadAfterLastChange());
    auto grown = ArrayOf("0*-*1*-*6");
    ASSERT_TRUE(grown);
    EXPECT_EQ(DriveOf(grown)->getValueFor("RaidLevel"), "raid5");
    EXPECT_EQ(Embedded()->getValueFor("PhysicalDrivesUnassigned"), "7");
}

// The expansion is bound exactly where its tree offers a drive: an unassigned drive that
// identifies as large as the array's and of its interface, down to lists whose text is empty and
// numbers that do not fit a byte.
TEST_F(GeometryTest, ExpansionBoundExactlyWhereTheTreeOffersADrive) {
    auto controller = Embedded();
    auto array = ArrayOf("0*-*1");
    ASSERT_TRUE(array);
    const std::string unassigned = controller->getValueFor("PhysicalDrivesUnassigned");
    const std::string blocks = array->getValueFor("CommonPhysicalDriveTotalBlocks");
    const std::string interfaceName = array->getValueFor("CommonDriveInterface");
    ASSERT_EQ(unassigned, "6*-*7");
    const char* kAbsent = nullptr;
    const struct {
        const char* what;
        const char* unassigned;  // kAbsent removes it
        std::string blocks, interfaceName;
        const char* failed;   // the array's failed drives
        int failedIdentifies;  // the first identifications the controller refuses
        bool offered;
    } rows[] = {
        {"as read", "6*-*7", blocks, interfaceName, "", 0, true},
        {"no unassigned drive", kAbsent, blocks, interfaceName, "", 0, false},
        {"the unassigned list present but empty", "", blocks, interfaceName, "", 0, false},
        {"an empty item identifies drive 0 yet offers no text", "*-*", blocks, interfaceName, "", 0, false},
        {"an empty item before a drive", "*-*6", blocks, interfaceName, "", 0, true},
        {"a drive listed twice", "7*-*7", blocks, interfaceName, "", 0, true},
        {"numbers past a byte are never identified", "262*-*256", blocks, interfaceName, "", 0, false},
        {"a number below zero is past a byte", "-250", blocks, interfaceName, "", 0, false},
        {"smaller than the array's drives", "6*-*7", "286749481", interfaceName, "", 0, false},
        {"a size below zero asks for more than any drive", "6*-*7", "-5", interfaceName, "", 0, false},
        {"another interface", "6*-*7", blocks, "SATA", "", 0, false},
        {"no drive identifies", "6*-*7", blocks, interfaceName, "", -1, false},
        {"the first drive does not identify", "6*-*7", blocks, interfaceName, "", 1, true},
        {"both drives failed in the array", "6*-*7", blocks, interfaceName, "6*-*7", 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SetOrRemove(*controller, "PhysicalDrivesUnassigned", r.unassigned);
        array->SetAttribute("CommonPhysicalDriveTotalBlocks", r.blocks);
        array->SetAttribute("CommonDriveInterface", r.interfaceName);
        array->SetAttribute("FailedDriveList", r.failed);
        const auto faults = [&] {
            Sim::Control::ClearFaults();
            if (r.failedIdentifies != 0) Sim::Control::InjectFault(Failing(0x15, -1, r.failedIdentifies));
        };
        EXPECT_EQ(FilterAnswersAsTree<Operations::ExpandArray>(*array, {"DataDriveList"}, faults), r.offered);
    }
}

// A plan whose logical drives changed since it was made is rebuilt, never committed blindly.
TEST_F(GeometryTest, APlanOfAChangedArrayIsRebuilt) {
    auto array = ArrayOf("0*-*1");
    auto drive = DriveOf(array);
    auto staged = Perform(drive, "OperationExtendLogicalDrive", {{"UseableBlocks", "8160000"}, {"CommitGeometryChanges", "False"}});
    ASSERT_EQ(staged->getValue(), 1);
    auto& cache = Operations::VirtualArrayCache::Instance();
    auto plan = cache.Get(*array);
    // Meanwhile the drive grows elsewhere.
    Sim::Control::WithHost([&](Sim::Host& h) {
        Bytes& r = h.FindController(kEmbedded)->Drive(0)->config;
        SetTable(r, 600);
        Put(r, 74, 4, 600 * 8160);
        Put(r, 78, 4, 600 * 8160);
    });
    system->Reenumerate(1);
    array = ArrayOf("0*-*1");
    auto fresh = cache.Get(*array);
    EXPECT_NE(fresh, plan);
    EXPECT_EQ(fresh->Find(0)->planned.usableBlocks, 600u * 8160);
    // Gone with its array.
    Embedded()->RemoveChild(array);
    array.reset();
    cache.Purge();
    EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(GeometryTest, PlanningLeavesTheControllersBoundLevelTableAlone) {
    auto table = Embedded()->getOperation("OperationReadExtraControllerInfo");
    table->SetArgument("RaidLevel", "raid0");
    auto& browsed = dynamic_cast<Core::CapabilityStack&>(*table);
    auto plan = Operations::VirtualArrayCache::Instance().Get(*ArrayOf("0*-*1"));
    ASSERT_TRUE(plan);
    auto drive = DriveOf(ArrayOf("0*-*1"));
    EXPECT_FALSE(dynamic_cast<Core::CapabilityStack&>(*drive->getOperation("OperationMigrateLogicalDrive"))
                     .getValueFor("RaidLevel")
                     .empty());
    ASSERT_EQ(browsed.Applied().size(), 1u);
    EXPECT_EQ(browsed.Applied()[0], Core::Choice("RaidLevel", "raid0"));
    // The raid5 default was read from the private copy all the same.
    plan->Expand(StringList("6", false));
    EXPECT_EQ(plan->Find(0)->planned.raidLevel, "raid5");
    EXPECT_EQ(plan->Find(0)->planned.stripeSize, 128);
}

TEST(VirtualArrayArithmetic, BlocksPerDriveRoundsToWholeStripes) {
    const struct {
        uint64_t usable;
        uint16_t stripe;
        uint8_t dataDrives;
        uint64_t perDrive;
        bool defined;
    } cases[] = {
        {1000, 32, 2, 512, true},  // 31 stripes: one more stripe a drive; 1024 usable in an expansion
        {1030, 32, 2, 518, true},  // 32 stripes share out evenly, the 6 left over go on top
        {4194240, 128, 1, 4194240, true},
        {1000, 0, 2, 0, false},
        {1000, 32, 0, 0, false},
    };
    for (const auto& c : cases) {
        uint64_t perDrive = 99;
        EXPECT_EQ(Operations::VirtualArray::BlocksPerDrive(c.usable, c.stripe, c.dataDrives, perDrive), c.defined);
        EXPECT_EQ(perDrive, c.perDrive) << c.usable << "/" << c.stripe << "/" << int(c.dataDrives);
    }
    EXPECT_EQ(Operations::VirtualArray::ExtendedSize(32, 8160001), 8160000u);
    EXPECT_EQ(Operations::VirtualArray::ExtendedSize(32, 600000000), 600000000u) << "above the 32-sector limit";
    EXPECT_EQ(Operations::VirtualArray::ExtendedSize(63, 600000000), 599995620u);
}

// Array A of the second controller: xdp drive 0, then raid5 drive 1 on drives 0 to 5. The
// first grows, so the second moves out of its way first.
TEST_F(GeometryTest, TheNeighbourMovesBeforeTheGrownDrive) {
    Core::DevicePtr array;
    for (auto& c : Controllers())
        if (c->getValueFor("ControllerName") == "RC-6100")
            for (auto& d : c->Children())
                if (d->getValueFor("DataDriveList") == "0*-*1*-*2*-*3*-*4*-*5") array = d;
    ASSERT_TRUE(array);
    Core::DevicePtr first;
    for (auto& d : array->Children())
        if (d->getValueFor("Type") == "logicaldrive" && d->getValueFor("DriveNumber") == "0") first = d;
    ASSERT_TRUE(first);
    Bytes before0, before1;
    Sim::Control::WithHost([&](Sim::Host& h) {
        before0 = h.FindController("array-4")->Drive(0)->config;
        before1 = h.FindController("array-4")->Drive(1)->config;
    });
    ASSERT_EQ(Sim::LoadLE(before1.data() + 66, 4), 160650000u);

    // 50,000 cylinders of 255 x 63; xdp on six drives carries data on four.
    auto status = Perform(first, "OperationExtendLogicalDrive", {{"UseableBlocks", "803250000"}});
    EXPECT_EQ(status->getValue(), 1) << status->getDescription();
    EXPECT_EQ(ChangedUnits(), (std::vector<uint8_t>{1, 0}));
    const auto changes = Changes();
    ASSERT_EQ(changes.size(), 2u);
    Bytes moved = before1;
    Put(moved, 66, 4, 200812544);  // (803,250,000 / 256 + 1) x 64 blocks a drive further on
    EXPECT_EQ(changes[0], moved);
    Bytes grown = before0;
    SetTable(grown, 50000);
    EXPECT_EQ(changes[1], grown);
}

// Past 65535 cylinders the drive becomes big: its count, its flag and a full table, checksum
// and all; without big-drive support that is refused with nothing sent. Drive 2 of the second
// controller: raid1 on drives 6 to 9, 20,000 cylinders of 32 sectors.
TEST_F(GeometryTest, AnExtensionPastTheCylinderLimitMakesABigDrive) {
    Core::DevicePtr controller, array;
    for (auto& c : Controllers())
        if (c->getValueFor("ControllerName") == "RC-6100") controller = c;
    ASSERT_TRUE(controller);
    for (auto& d : controller->Children())
        if (d->getValueFor("DataDriveList") == "6*-*7*-*8*-*9") array = d;
    ASSERT_TRUE(array);
    auto drive = DriveOf(array);
    Bytes before;
    Sim::Control::WithHost([&](Sim::Host& h) { before = h.FindController("array-4")->Drive(2)->config; });
    controller->SetAttribute("SupportBigLogicalDrive", "False");
    auto refused = Perform(drive, "OperationExtendLogicalDrive", {{"UseableBlocks", "600000000"}});
    EXPECT_EQ(refused->getValue(), 0);
    EXPECT_NE(refused->getDescription().find("big logical drives"), std::string::npos) << refused->getDescription();
    EXPECT_TRUE(Sim::Control::RequestLog().empty());
    controller->SetAttribute("SupportBigLogicalDrive", "True");

    auto status = Perform(drive, "OperationExtendLogicalDrive", {{"UseableBlocks", "600000000"}});
    EXPECT_EQ(status->getValue(), 1) << status->getDescription();
    const auto changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    Bytes expected = before;
    Put(expected, 16, 8, 600000000);
    SetTable(expected, 65535);
    expected[82] = 8;  // 32 sectors, 65535 cylinders and a big count
    expected[87] |= 1;
    EXPECT_EQ(changes[0], expected);
    drive = DriveOf(array);
    EXPECT_EQ(drive->getValueFor("UseableBlocks"), "600000000");
    EXPECT_EQ(drive->getValueFor("IsBigLogicalDrive"), "True");
}

// Array B's drive 1 is big though below 65535 cylinders (268,435,456 blocks at 63 sectors):
// cut back to whole cylinders it would lose blocks, so it stays big.
TEST_F(GeometryTest, ABigDriveStaysBig) {
    auto array = ArrayOf("2*-*3*-*4");
    auto drive = DriveOf(array);
    ASSERT_EQ(drive->getValueFor("IsBigLogicalDrive"), "True");
    const Bytes before = Record(1);
    auto status = Perform(drive, "OperationMigrateLogicalDrive", {{"RaidLevel", "raid0"}, {"StripeSize", "64"}});
    EXPECT_EQ(status->getValue(), 1) << status->getDescription();
    const auto changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    Bytes expected = before;
    Put(expected, 12, 2, 0);
    Put(expected, 52, 4, 0);  // raid0 keeps no spare
    expected[82] = 5;         // one spare no more: the big count decides
    EXPECT_EQ(changes[0], expected);
    EXPECT_EQ(DriveOf(ArrayOf("2*-*3*-*4"))->getValueFor("UseableBlocks"), "268435456");
}

// The record a change is built on is the one the controller gave: a failed sense stops the
// commit before anything is written.
TEST_F(GeometryTest, ACommitNeverBuildsOnAFailedSense) {
    auto drive = DriveOf(ArrayOf("0*-*1"));
    Sim::Fault f = Failing(0x50, 0, 1);
    Sim::Control::WithHost([&](Sim::Host& h) { f.handle = h.FindController(kEmbedded)->handle; });
    Sim::Control::InjectFault(f);
    auto status = Perform(drive, "OperationExtendLogicalDrive", {{"UseableBlocks", "8160000"}});
    EXPECT_EQ(status->getValue(), 0);
    EXPECT_EQ(status->getDescription(), "Failed to save configuration.");
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(Operations::VirtualArrayCache::Instance().Size(), 0u) << "dropped all the same";
    EXPECT_EQ(DriveOf(ArrayOf("0*-*1"))->getValueFor("UseableBlocks"), "4194240");
}

// An unknown level carries no data: it offers nothing and plans nothing to divide by.
TEST_F(GeometryTest, AnUnknownLevelIsNeverPlanned) {
    auto array = ArrayOf("0*-*1");
    auto plan = Operations::VirtualArrayCache::Instance().Get(*array);
    ASSERT_TRUE(plan);
    plan->Migrate(0, "raid9", 128);
    EXPECT_EQ(plan->Find(0)->planned.blocksPerDrive, 0u);
    EXPECT_FALSE(plan->IsValid());
    auto status = plan->Commit();
    EXPECT_EQ(status->getValue(), 0);
    EXPECT_EQ(status->getDescription(), "Not a valid configuration.");
    EXPECT_TRUE(Sim::Control::RequestLog().empty());
    Operations::VirtualArrayCache::Instance().Erase(plan);

    auto drive = DriveOf(array);
    drive->SetAttribute("RaidLevel", "raid9");
    auto extend = drive->getOperation("OperationExtendLogicalDrive")->Create();
    dynamic_cast<Core::CapabilitySink&>(*extend).BindDevice(*drive);
    EXPECT_FALSE(dynamic_cast<Core::CapabilityStack&>(*extend).hasAttribute("MaxSizeBlocks"));
}

// A plan is found by the full identity of its array: another array object under the same name
// and drives never takes over the staged plan of one that was removed.
TEST_F(GeometryTest, APlanBelongsToItsArrayObject) {
    auto array = ArrayOf("0*-*1");
    auto staged = Perform(DriveOf(array), "OperationExtendLogicalDrive",
                          {{"UseableBlocks", "8160000"}, {"CommitGeometryChanges", "False"}});
    ASSERT_EQ(staged->getValue(), 1);
    auto& cache = Operations::VirtualArrayCache::Instance();
    auto plan = cache.Get(*array);
    Embedded()->RemoveChild(array);
    system->Reenumerate(1);
    auto again = ArrayOf("0*-*1");
    ASSERT_TRUE(again);
    ASSERT_NE(again.get(), array.get());
    auto fresh = cache.Get(*again);
    EXPECT_NE(fresh, plan);
    EXPECT_EQ(fresh->Find(0)->planned.usableBlocks, 4194240u);
    EXPECT_EQ(cache.Size(), 1u) << "the removed array's plan is purged";
    cache.Erase(fresh);
}

// The models the settings exclude: no expansion on two, no extension or migration on five.
TEST_F(GeometryTest, ExcludedModelsOfferNoGeometryChange) {
    const auto& m = Core::Settings::Get().Models();
    auto controller = Embedded();
    auto array = ArrayOf("0*-*1");
    auto drive = DriveOf(array);
    const struct {
        std::string model;
        bool expand, transform;
    } cases[] = {
        {"RC-5300", true, true},
        {m.expansionExcludedModels[0], false, false},
        {m.sharedPciIdModel, true, false},
        {m.eisaControllerModel, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        controller->SetAttribute("ControllerName", c.model);
        EXPECT_EQ(Operations::FilterExpansionMarketingFeature().Accept(*array), c.expand);
        EXPECT_EQ(Operations::FilterExtensionMarketingFeature().Accept(*drive), c.transform);
        EXPECT_EQ(Operations::FilterMigrationMarketingFeature().Accept(*drive), c.transform);
        EXPECT_EQ(Operations::ExpandArray::ExpandableArrayFilter().Accept(*array), c.expand);
        EXPECT_EQ(Operations::MigrateLogicalDrive::MigrateLogicalDriveFilter().Accept(*drive), c.transform);
    }
}

// A mirror that grows to an odd drive count needs parity: xdp where the controller has it and
// there are at least four drives, raid5 otherwise; an even count stays a mirror.
TEST_F(GeometryTest, AnExpandedMirrorTakesTheLevelItsDriveCountAllows) {
    auto& cache = Operations::VirtualArrayCache::Instance();
    auto even = Operations::VirtualArray::Build(*ArrayOf("0*-*1"));
    ASSERT_TRUE(even);
    even->Expand(StringList("6*-*7", false));
    EXPECT_EQ(even->Find(0)->planned.raidLevel, "raid1");
    EXPECT_EQ(even->Find(0)->planned.usableBlocks, 4194304u) << "two data drives of 2,097,152 blocks";

    Core::DevicePtr wide;
    for (auto& c : Controllers())
        if (c->getValueFor("ControllerName") == "RC-6100")
            for (auto& d : c->Children())
                if (d->getValueFor("DataDriveList") == "6*-*7*-*8*-*9") wide = d;
    ASSERT_TRUE(wide);
    auto five = Operations::VirtualArray::Build(*wide);
    five->Expand(StringList("11", false));
    const auto* d = five->Find(2);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->planned.raidLevel, "xdp");
    EXPECT_EQ(d->planned.stripeSize, 32) << "the xdp default";
    EXPECT_EQ(d->planned.faultToleranceDrives, 2);
    EXPECT_EQ(cache.Size(), 0u) << "plans built on their own stay out of the cache";

    // Only "False" stages: any other value commits.
    auto status = Perform(DriveOf(ArrayOf("0*-*1")), "OperationExtendLogicalDrive",
                          {{"UseableBlocks", "8160000"}, {"CommitGeometryChanges", "false"}});
    EXPECT_EQ(status->getValue(), 1) << status->getDescription();
    EXPECT_EQ(Changes().size(), 1u);
}

// The migration is bound exactly where its tree offers a level: where a stripe fits the space
// and the transformation buffer, and nowhere else.
TEST_F(GeometryTest, MigrationBoundExactlyWhereTheTreeOffersALevel) {
    auto controller = Embedded();
    auto drive = DriveOf(ArrayOf("0*-*1"));
    ASSERT_TRUE(drive);
    const std::string useable = drive->getValueFor("UseableBlocks");
    const std::string stripe = drive->getValueFor("StripeSize");
    const std::string cache = controller->getValueFor("TransformationCacheSize");
    const struct {
        const char* what;
        std::string useableBlocks, stripeSize, cacheSize;
        bool offered;
        const char* raid0Stripes;  // offered below raid0, when it is
    } rows[] = {
        {"as read", useable, stripe, cache, true, nullptr},
        {"no buffer: only the drive's own stripe", useable, stripe, "0", true, "128"},
        {"no buffer, no stripe of its own", useable, "0", "0", false, nullptr},
        {"larger than the array can hold at any level", "1000000000000", stripe, cache, false, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        drive->SetAttribute("UseableBlocks", r.useableBlocks);
        drive->SetAttribute("StripeSize", r.stripeSize);
        controller->SetAttribute("TransformationCacheSize", r.cacheSize);
        EXPECT_EQ(TreeOffersAndFilterAgrees<Operations::MigrateLogicalDrive>(*drive, "RaidLevel"), r.offered);
        if (r.raid0Stripes) {
            Operations::MigrateLogicalDrive probe;
            probe.BindDevice(*drive);
            probe.SetArgument("RaidLevel", "raid0");
            EXPECT_EQ(probe.getValueFor("StripeSize"), r.raid0Stripes);
        }
    }
}

// The extension is bound exactly where its tree offers a size: where the array's free space
// grows the drive by at least one block.
TEST_F(GeometryTest, ExtensionBoundExactlyWhereTheTreeOffersASize) {
    auto array = ArrayOf("0*-*1");
    auto drive = DriveOf(array);
    ASSERT_TRUE(drive);
    const std::string free = array->getValueFor("FreeBlocks");
    const struct {
        const char* what;
        std::string freeBlocks, raidLevel;
        bool offered;
    } rows[] = {
        {"as read", free, "raid1", true},
        {"no free space", "0", "raid1", false},
        {"less than a stripe on each drive", "2", "raid1", true},  // the remainder still grows it
        {"a level unknown here", free, "raid9", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        array->SetAttribute("FreeBlocks", r.freeBlocks);
        drive->SetAttribute("RaidLevel", r.raidLevel);
        EXPECT_EQ(TreeOffersAndFilterAgrees<Operations::ExtendLogicalDrive>(*drive, "MaxSizeBlocks"), r.offered);
    }
}

// A count that is there but empty reads as 0 and still counts as there; one that is absent
// offers nothing to grow from.
TEST_F(GeometryTest, AnEmptyUseableBlocksIsThereAndAnAbsentOneIsNot) {
    auto drive = DriveOf(ArrayOf("0*-*1"));
    ASSERT_TRUE(drive);
    const std::string useable = drive->getValueFor("UseableBlocks");
    const struct {
        const char* what;
        const char* useableBlocks;  // null: absent
        bool offered;
    } rows[] = {{"as read", useable.c_str(), true}, {"absent", nullptr, false}, {"empty", "", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SetOrRemove(*drive, "UseableBlocks", r.useableBlocks);
        EXPECT_EQ(TreeOffersAndFilterAgrees<Operations::ExtendLogicalDrive>(*drive, "MaxSizeBlocks"), r.offered);
    }
    Operations::ExtendLogicalDrive probe;
    probe.BindDevice(*drive);
    EXPECT_EQ(probe.getValueFor("MinSizeBlocks"), "0") << "an empty count is no blocks";
}

// Extend and migrate share what their filters read while a drive binds; each is bound exactly
// where its own filter, asked alone, accepts the drive as it is at that binding.
TEST_F(GeometryTest, ExtendAndMigrateBoundAsTheirFiltersAloneAnswerAtEachBinding) {
    auto controller = Embedded();
    auto array = ArrayOf("0*-*1");
    auto drive = DriveOf(array);
    ASSERT_TRUE(drive);
    const std::string free = array->getValueFor("FreeBlocks");
    const std::string useable = drive->getValueFor("UseableBlocks");
    const struct {
        const char* what;
        std::string freeBlocks, useableBlocks, cacheStatus;
        bool extend, migrate;
    } rows[] = {
        {"as read", free, useable, "Ok", true, true},
        {"no free space", "0", useable, "Ok", false, true},
        {"larger than the array can hold", free, "1000000000000", "Ok", false, false},
        {"as read again", free, useable, "Ok", true, true},
        {"the cache is not ok", free, useable, "Failed", false, false},
        {"no free space again", "0", useable, "Ok", false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        array->SetAttribute("FreeBlocks", r.freeBlocks);
        drive->SetAttribute("UseableBlocks", r.useableBlocks);
        controller->SetAttribute("CacheStatus", r.cacheStatus);
        drive->RebuildOperations();
        EXPECT_EQ(Operations::ExtendLogicalDrive().GetFilter()->Accept(*drive), r.extend);
        EXPECT_EQ(Operations::MigrateLogicalDrive().GetFilter()->Accept(*drive), r.migrate);
        EXPECT_EQ(drive->hasOperation("OperationExtendLogicalDrive"), r.extend);
        EXPECT_EQ(drive->hasOperation("OperationMigrateLogicalDrive"), r.migrate);
    }
}
