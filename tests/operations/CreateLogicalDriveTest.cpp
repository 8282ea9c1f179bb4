// Creating a logical drive on an array of the simulated controller: the offered tree, the
// record written, the accelerator, the rescan and re-read, and every refusal with nothing
// written.
#include "core/CapabilityStack.h"
#include "operations/config/CreateLogicalDrive.h"
#include "operations/discovery/ControllerCacheStatus.h"
#include "ArrayHost.h"
#include "core/TextFormat.h"

#include <algorithm>

using namespace ArrayTest;
using Sim::LoadLE;

namespace {

// Ten million blocks a drive, 2,048 of them the controller's own.
constexpr uint32_t kDriveBlocks = 10000000;
constexpr uint32_t kRis = 2048;

class CreateLogicalDriveTest : public ArrayHostTest {
protected:
    // Array A: logical drive 0 (raid1, 100,000 blocks a drive) on drives 0 and 1 with spare 7.
    void SetUpArray(const std::string& model = "RC-3100", uint32_t driveBlocks = kDriveBlocks) {
        UseController(0xFF, model, IdentifyController(0xFF, 1), driveBlocks);
        AddLogicalDrive(0, {Mask({0, 1}), Mask({7}), 2, 2, 0, 100000, 100000});
        blocks = driveBlocks;
        Reenumerate();
    }
    void Reenumerate() {
        Sim::Control::ClearFaults();
        Answers();
        system->Reenumerate(1);
    }
    // What the model does not answer yet, answered the same every time.
    void Answers() {
        Inject(Answer(0x15, PhysicalDrive(blocks, kRis)));
        Inject(Answer(0x12, Bytes(1024, 0)));
    }
    boost::shared_ptr<Schema::Array> A() { return ArrayLettered("A"); }
    Core::OperationPtr Create(const Core::DevicePtr& array) { return array->getOperation("OperationCreateLogicalDrive"); }
    static Core::CapabilityStack& Tree(const Core::OperationPtr& op) { return dynamic_cast<Core::CapabilityStack&>(*op); }

    struct Request {
        uint8_t opcode;
        uint8_t unit;
    };
    std::vector<Request> Controls() {
        std::vector<Request> out;
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && e.commandBlock.empty()) out.push_back({e.opcode, e.unit});
        return out;
    }
    bool Sent(uint8_t opcode) {
        auto c = Controls();
        return std::any_of(c.begin(), c.end(), [&](const Request& s) { return s.opcode == opcode; });
    }
    uint32_t Rescans() {
        uint32_t n = 0;
        Sim::Control::WithHost([&](Sim::Host& host) { n = host.Rescans()[controllerHandle]; });
        return n;
    }
    // Request numbers of the first rescan and of the last controller identify.
    std::pair<uint64_t, uint64_t> RescanAndLastIdentify() {
        uint64_t rescan = 0, identify = 0;
        for (const auto& e : Sim::Control::RequestLog()) {
            if (e.call == Sim::Call::SetObjectInfo && e.code == 0x6001 && rescan == 0) rescan = e.number;
            if (e.call == Sim::Call::ControlObject && e.opcode == 0x11) identify = e.number;
        }
        return {rescan, identify};
    }

    uint32_t blocks = kDriveBlocks;
};

// The record a create of raid1, stripe 256, 32 sectors and `size` blocks writes for array A.
Bytes ExpectedRaid1Record(const Bytes& written, uint16_t cylinders) {
    Bytes r(512, 0);
    std::copy(written.begin(), written.begin() + 4, r.begin());  // the signature: from the clock
    Put(r, 4, 2, 2);
    r[6] = 2;
    Put(r, 8, 2, 8);
    Put(r, 10, 2, 2);
    Put(r, 12, 2, 2);
    Put(r, 24, 2, 512);
    Put(r, 30, 2, cylinders);
    r[32] = 255;
    Put(r, 35, 2, 0xFFFF);
    r[38] = 8;
    Put(r, 42, 2, cylinders);
    r[44] = 32;
    uint8_t sum = 0;
    for (int i = 30; i < 45; ++i) sum = static_cast<uint8_t>(sum + r[i]);
    r[45] = static_cast<uint8_t>(0x100 - sum);
    Put(r, 46, 4, Mask({0, 1}));
    Put(r, 50, 2, 256);
    Put(r, 52, 4, Mask({7}));
    Put(r, 62, 2, 0xFD00);
    Put(r, 66, 4, 100000);
    r[72] = 4;
    r[82] = 4;
    r[86] = 8;
    // Fields the controller derives itself.
    std::copy(written.begin() + 74, written.begin() + 82, r.begin() + 74);
    return r;
}

}  // namespace

TEST_F(CreateLogicalDriveTest, OffersWhatTheArrayCanTake) {
    SetUpArray();
    auto a = A();
    ASSERT_TRUE(a);
    ASSERT_EQ(a->getValueFor("FreeBlocks"), "19795904");
    auto op = Create(a);
    ASSERT_TRUE(op);
    Core::CapabilityStack& tree = Tree(op);
    EXPECT_EQ(tree.getValueFor("RaidLevel"), "raid0*-*raid1");
    EXPECT_EQ(tree.getValueFor("DefaultRaidLevel"), "raid1");
    op->SetArgument("RaidLevel", "raid1");
    EXPECT_EQ(tree.getValueFor("StripeSize"), "16*-*32*-*64*-*128*-*256*-*512");
    EXPECT_EQ(tree.getValueFor("DefaultStripeSize"), "256");
    op->SetArgument("StripeSize", "256");
    EXPECT_EQ(tree.getValueFor("Sectors"), "63*-*32");
    EXPECT_EQ(tree.getValueFor("DefaultSectors"), "32");
    op->SetArgument("Sectors", "32");
    EXPECT_EQ(tree.getValueFor("BlockSize"), "512");
    EXPECT_EQ(tree.getValueFor("MaxSizeBlocks"), "9889920");  // 9,897,952 in whole cylinders
    EXPECT_EQ(tree.getValueFor("DefaultSizeBlocks"), "9889920");
    EXPECT_EQ(tree.getValueFor("MinSizeBlocks"), "32640");
    op->ClearArgumentList();
    EXPECT_EQ(tree.getValueFor("DefaultRaidLevel"), "raid1");

    // Three data drives: raid1 is out (odd count), raid5 is in and the default.
    Sim::Control::Reset();
    UseController(0xFF, "RC-3100", IdentifyController(0xFF, 1));
    AddLogicalDrive(0, {Mask({0, 1, 2}), 0, 3, 3, 0, 100000, 200000});
    Reenumerate();
    auto three = Create(A());
    ASSERT_TRUE(three);
    EXPECT_EQ(Tree(three).getValueFor("RaidLevel"), "raid0*-*raid5");
    EXPECT_EQ(Tree(three).getValueFor("DefaultRaidLevel"), "raid5");
}

// The controller's bound level table may be in a caller's hands: the create never reads it.
TEST_F(CreateLogicalDriveTest, ReadsTheLevelTableWithoutTheBoundInstance) {
    SetUpArray();
    auto table = Controller()->getOperation("OperationReadExtraControllerInfo");
    ASSERT_TRUE(table);
    table->SetArgument("RaidLevel", "raid0");
    Core::CapabilityStack& browsed = Tree(table);
    ASSERT_EQ(browsed.getValueFor("DefaultStripeSize"), "256");

    auto op = Create(A());
    ASSERT_TRUE(op);
    EXPECT_EQ(Tree(op).getValueFor("RaidLevel"), "raid0*-*raid1");
    op->SetArgument("RaidLevel", "raid1");
    EXPECT_EQ(Tree(op).getValueFor("StripeSize"), "16*-*32*-*64*-*128*-*256*-*512");
    ASSERT_EQ(browsed.Applied().size(), 1u);
    EXPECT_EQ(browsed.Applied()[0], Core::Choice("RaidLevel", "raid0"));
}

TEST_F(CreateLogicalDriveTest, CreatesWithThePublishedDefaults) {
    SetUpArray();
    Sim::Control::ClearRequestLog();
    Answers();
    const uint32_t rescansBefore = Rescans();
    auto status = A()->perform(Create(A()));
    EXPECT_EQ(status->getValue(), 1);
    EXPECT_EQ(status->getDescription(), "OperationCreateLogicalDrive");

    const Bytes written = ConfigOf(1);
    EXPECT_EQ(written[3] >> 4, 0xA);
    EXPECT_EQ(written, ExpectedRaid1Record(written, 9889920 / 8160));

    // Rescanned once, and the controller read again after it.
    EXPECT_EQ(Rescans(), rescansBefore + 1);
    auto order = RescanAndLastIdentify();
    EXPECT_NE(order.first, 0u);
    EXPECT_GT(order.second, order.first);

    // The new drive is a child of its array, with its object and its attributes.
    auto a = A();
    EXPECT_EQ(a->getValueFor("LogicalDriveList"), "0*-*1");
    std::vector<std::string> names;
    for (auto& d : LogicalDrives(a)) names.push_back(d->Name());
    ASSERT_EQ(names, (std::vector<std::string>{"LD0", "LD1"}));
    auto created = LogicalDrives(a)[1];
    EXPECT_NE(created->Handle(), 0u);
    const Core::AttributeMap expected = {
        {"RaidLevel", "raid1"},  {"StripeSize", "256"},     {"Sectors", "32"},
        {"Cylinders", "1212"},   {"UseableBlocks", "9889920"}, {"DataOffset", "100000"},
        {"ArrayAccelerator", "Enabled"},
    };
    for (const auto& kv : expected) EXPECT_EQ(created->getValueFor(kv.first), kv.second) << kv.first;
    EXPECT_EQ(created->getValueFor("VolumeUniqueID").size(), 32u);
    EXPECT_EQ(a->getValueFor("NextDataOffset"), std::to_string(100000 + 9889920));
}

TEST_F(CreateLogicalDriveTest, CreatesWithGivenArgumentsAndTheAccelerator) {
    SetUpArray();
    auto op = Create(A());
    ASSERT_TRUE(op);
    op->SetArgument("RaidLevel", "raid0");
    op->SetArgument("StripeSize", "64");
    op->SetArgument("Sectors", "63");
    const uint64_t max = FromString<int64_t>(Tree(op).getValueFor("MaxSizeBlocks"));
    ASSERT_EQ(max, 19795904u / 16065 * 16065);
    op->SetArgument("UseableBlocks", std::to_string(max - 100));  // the same 1 MiB unit: raised to the max
    op->SetArgument("ArrayAccelerator", "Disabled");
    op->SetArgument("SupressReenumerate", "");
    Bytes cache(512, 0);
    Put(cache, 0, 4, ~Mask({0}));  // only drive 0 has it on
    Inject(Answer(0xC1, cache));
    Sim::Control::ClearRequestLog();
    const uint32_t rescansBefore = Rescans();
    EXPECT_EQ(A()->perform(op)->getValue(), 1);

    const Bytes written = ConfigOf(1);
    EXPECT_EQ(LoadLE(written.data() + 12, 2), 0u);
    EXPECT_EQ(LoadLE(written.data() + 50, 2), 64u);
    EXPECT_EQ(LoadLE(written.data() + 52, 4), 0u);  // no spares on a drive without redundancy
    EXPECT_EQ(LoadLE(written.data() + 62, 2), 0xFE00u);
    EXPECT_EQ(LoadLE(written.data() + 30, 2), max / 16065);
    EXPECT_EQ(written[44], 63);
    EXPECT_TRUE(Sent(0xC0));
    // Suppressed: no rescan and no re-read.
    EXPECT_EQ(Rescans(), rescansBefore);
    EXPECT_FALSE(Sent(0x11));
    EXPECT_EQ(ArrayLettered("A")->getValueFor("LogicalDriveList"), "0");
}

TEST_F(CreateLogicalDriveTest, TakesTheLowestFreeNumber) {
    UseController(0xFF, "RC-3100", IdentifyController(0xFF, 3));
    // Laid out without gaps, which would disable the controller.
    uint32_t offset = 0;
    for (uint8_t n : {0, 1, 3}) {
        AddLogicalDrive(n, {Mask({0, 1}), 0, 2, 2, offset, 100000, 100000});
        offset += 100000;
    }
    Reenumerate();
    ASSERT_EQ(A()->getValueFor("LogicalDriveList"), "0*-*1*-*3");
    Sim::Control::ClearRequestLog();
    Answers();
    auto op = Create(A());
    ASSERT_TRUE(op);
    op->SetArgument("SupressReenumerate", "");
    EXPECT_EQ(A()->perform(op)->getValue(), 1);
    std::vector<uint8_t> units;
    for (const auto& s : Controls())
        if (s.opcode == 0x51) units.push_back(s.unit);
    EXPECT_EQ(units, std::vector<uint8_t>{2});
    EXPECT_EQ(LoadLE(ConfigOf(2).data() + 66, 4), 300000u);  // behind logical drive 3
}

TEST_F(CreateLogicalDriveTest, RefusesWhatItDoesNotOfferAndWritesNothing) {
    SetUpArray();
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> arguments;
        const char* says;
    };
    const Row rows[] = {
        {"level not offered", {{"RaidLevel", "raid5"}}, "RaidLevel"},
        {"unknown level", {{"RaidLevel", "raid7"}}, "RaidLevel"},
        {"stripe not offered", {{"StripeSize", "48"}}, "StripeSize"},
        {"stripe of another level only", {{"RaidLevel", "raid1"}, {"StripeSize", "1024"}}, "StripeSize"},
        {"sectors 0", {{"Sectors", "0"}}, "Sectors"},
        {"sectors 31", {{"Sectors", "31"}}, "Sectors"},
        {"size not a number", {{"UseableBlocks", "12x"}}, "UseableBlocks"},
        {"size negative", {{"UseableBlocks", "-5"}}, "UseableBlocks"},
        {"size empty", {{"UseableBlocks", ""}}, "UseableBlocks"},
        {"size beyond the max", {{"UseableBlocks", "9999999"}}, "UseableBlocks"},
        {"size below the min", {{"UseableBlocks", "1000"}}, "UseableBlocks"},
        {"size of 65 digits", {{"UseableBlocks", std::string(65, '9')}}, "UseableBlocks"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto op = Create(A());
        ASSERT_TRUE(op);
        for (const auto& kv : r.arguments) op->SetArgument(kv.first, kv.second);
        Sim::Control::ClearRequestLog();
        const uint32_t rescansBefore = Rescans();
        auto status = A()->perform(op);
        EXPECT_EQ(status->getValue(), 0);
        EXPECT_NE(status->getDescription().find(r.says), std::string::npos) << status->getDescription();
        EXPECT_FALSE(Sent(0x50));
        EXPECT_FALSE(Sent(0x51));
        EXPECT_EQ(Rescans(), rescansBefore);
        EXPECT_FALSE(op->hasArgument("RaidLevel"));  // cleared after the run
    }
    EXPECT_EQ(LoadLE(ConfigOf(1).data() + 10, 2), 0u);
}

TEST_F(CreateLogicalDriveTest, RefusesAtTheController) {
    struct Row {
        const char* what;
        Sim::Fault fault;
        int status;
        const char* says;
    };
    Sim::Fault writeFails = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    writeFails.command = 0x51;
    const Row rows[] = {
        {"number in use", Sim::Fault(), 0, "Logical Drive Already Exists"},
        {"number not readable", Failing(0x50, 1), 0, "could not be read"},
        {"write refused", writeFails, 5, "OperationCreateLogicalDrive"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Sim::Control::Reset();
        SetUpArray();
        if (std::string(r.what) == "number in use")
            EditConfig(1, [](Bytes& b) { Put(b, 10, 2, 2); });  // configured, but no object yet
        else
            Inject(r.fault);
        Sim::Control::ClearRequestLog();
        const uint32_t rescansBefore = Rescans();
        auto status = A()->perform(Create(A()));
        EXPECT_EQ(status->getValue(), r.status);
        EXPECT_NE(status->getDescription().find(r.says), std::string::npos) << status->getDescription();
        EXPECT_EQ(Sent(0x51), r.status != 0);
        EXPECT_FALSE(Sent(0xC1));
        EXPECT_FALSE(Sent(0xC0));
        EXPECT_FALSE(Sent(0x11));
        EXPECT_EQ(Rescans(), rescansBefore);
    }
}

// A cache record that did not come back is not written back; the create still succeeded.
TEST_F(CreateLogicalDriveTest, AnUnreadCacheRecordIsNotWrittenBack) {
    SetUpArray();
    auto op = Create(A());
    op->SetArgument("SupressReenumerate", "");
    Inject(Failing(0xC1));
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(A()->perform(op)->getValue(), 1);
    EXPECT_TRUE(Sent(0x51));
    EXPECT_TRUE(Sent(0xC1));
    EXPECT_FALSE(Sent(0xC0));
}

// A cache sense that "succeeds" with nothing in it is no record to build on: the controller's
// cache split and the other drives' accelerators stay as they were.
TEST_F(CreateLogicalDriveTest, ASilentCacheSenseIsNotWrittenBack) {
    UseController(0xFF, "RC-3100", IdentifyController(0xFF, 1));
    AddLogicalDrive(0, {Mask({0, 1}), Mask({7}), 2, 2, 0, 100000, 100000});
    Sim::Control::WithHost([](Sim::Host& host) {
        Sim::CacheState& k = host.FindController(kId)->cache;
        k.boardPresent = true;
        k.flags = 1;
        k.totalUnits = 8;
        k.readUnits = 2;
        k.writeUnits = 6;
        k.acceleratorOffMap = Mask({0});  // drive 0 has it off
    });
    Reenumerate();
    ASSERT_EQ(Controller()->getValueFor("CacheBoardPresent"), "True");
    ASSERT_EQ(Drive(0)->getValueFor("ArrayAccelerator"), "Disabled");

    auto op = Create(A());
    ASSERT_TRUE(op);
    op->SetArgument("UseableBlocks", "2000000");  // room for another
    Sim::Fault silent;
    silent.call = Sim::Call::ControlObject;
    silent.action = Sim::Fault::Action::Silent;
    silent.command = 0xC1;
    silent.times = 1;
    Inject(silent);
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(A()->perform(op)->getValue(), 1);
    EXPECT_TRUE(Sent(0x51));
    EXPECT_FALSE(Sent(0xC0));
    Sim::Control::WithHost([](Sim::Host& host) {
        const Sim::CacheState& k = host.FindController(kId)->cache;
        EXPECT_EQ(k.readUnits, 2);
        EXPECT_EQ(k.writeUnits, 6);
        EXPECT_EQ(k.acceleratorOffMap, Mask({0}));
        EXPECT_FALSE(k.acceleratorOff);
    });

    // Answered, the same step switches the next drive's accelerator and keeps the rest.
    ASSERT_EQ(A()->getValueFor("LogicalDriveList"), "0*-*1");
    op = Create(A());
    ASSERT_TRUE(op);
    op->SetArgument("SupressReenumerate", "");
    op->SetArgument("ArrayAccelerator", "Disabled");
    EXPECT_EQ(A()->perform(op)->getValue(), 1);
    Sim::Control::WithHost([](Sim::Host& host) {
        const Sim::CacheState& k = host.FindController(kId)->cache;
        EXPECT_EQ(k.readUnits, 2);
        EXPECT_EQ(k.writeUnits, 6);
        EXPECT_EQ(k.acceleratorOffMap, Mask({0, 2}));
    });
}

// A drive whose rescan failed after its create is on the controller but not in the library: the
// next discovery asks for one rescan, and the pass after it finds the drive.
TEST_F(CreateLogicalDriveTest, ADriveHiddenByAFailedRescanAppearsAtTheNextPass) {
    SetUpArray();
    // The controller counts its logical drives itself from now on.
    Sim::Control::WithHost([](Sim::Host& host) { host.FindController(kId)->records.erase("IdentifyController"); });
    Reenumerate();
    ASSERT_EQ(Controller()->getValueFor("LogicalDriveCount"), "1");
    const uint32_t rescansBefore = Rescans();

    Sim::Fault rescanFails = Sim::Fault::Code(Sim::Call::SetObjectInfo, 7);
    rescanFails.code = 0x6001;
    rescanFails.times = 1;
    Inject(rescanFails);
    EXPECT_EQ(A()->perform(Create(A()))->getValue(), 1);
    EXPECT_EQ(A()->getValueFor("LogicalDriveList"), "0");
    EXPECT_EQ(Controller()->getValueFor("LogicalDriveCount"), "2");
    EXPECT_EQ(Rescans(), rescansBefore + 1);  // the re-read after the create asked again

    Reenumerate();
    EXPECT_EQ(A()->getValueFor("LogicalDriveList"), "0*-*1");
    ASSERT_TRUE(Drive(1));
    EXPECT_NE(Drive(1)->Handle(), 0u);
    EXPECT_EQ(Rescans(), rescansBefore + 1);  // nothing hidden: no more rescans

    // A rescan that keeps failing is asked for once a pass, not more.
    Sim::Control::WithHost([](Sim::Host& host) {
        Bytes& config = host.FindController(kId)->drives[2].config;
        config = Config{Mask({0, 1}), 0, 2, 2, 200000, 1000, 1000}.Record();
        host.FindController(kId)->drives[2].number = 2;
        host.FindController(kId)->drives[2].configured = true;
    });
    rescanFails.times = -1;
    Inject(rescanFails);
    for (int pass = 1; pass <= 2; ++pass) {
        Sim::Control::ClearRequestLog();
        system->Reenumerate(1);
        std::size_t asked = 0;
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::SetObjectInfo && e.code == 0x6001) ++asked;
        EXPECT_EQ(asked, 1u) << pass;
    }
}

TEST_F(CreateLogicalDriveTest, RefusesWithoutAFreeNumberOrAnOffer) {
    SetUpArray();
    auto a = A();
    for (uint8_t n = 1; n < 32; ++n) {
        auto d = boost::make_shared<Schema::LogicalDrive>(0, n);
        d->SetAttribute("Type", "logicaldrive");
        d->SetAttribute("DriveNumber", std::to_string(n));
        a->AddChild(d);
    }
    Sim::Control::ClearRequestLog();
    auto status = a->perform(Create(a));
    EXPECT_EQ(status->getValue(), 0);
    EXPECT_NE(status->getDescription().find("no free logical drive number"), std::string::npos);
    EXPECT_FALSE(Sent(0x51));

    // No space, nothing offered: no default, no record.
    a->SetAttribute("FreeBlocks", "0");
    auto empty = boost::make_shared<Operations::CreateLogicalDrive>();
    empty->BindDevice(*a);
    EXPECT_FALSE(empty->hasAttribute("RaidLevel"));
    status = a->perform(empty);
    EXPECT_EQ(status->getValue(), 0);
    EXPECT_NE(status->getDescription().find("RaidLevel"), std::string::npos);
    EXPECT_FALSE(Sent(0x51));
}

TEST_F(CreateLogicalDriveTest, BigDrivesOnlyWhereTheControllerHasThem) {
    SetUpArray("RC-3100", 0x7FFFFFFF);  // 2^31 - 1 blocks a drive
    auto op = Create(A());
    ASSERT_TRUE(op);
    op->SetArgument("RaidLevel", "raid0");
    op->SetArgument("StripeSize", "64");
    op->SetArgument("Sectors", "63");
    op->SetArgument("UseableBlocks", "2000000000");
    op->SetArgument("SupressReenumerate", "");
    EXPECT_EQ(A()->perform(op)->getValue(), 1);
    const Bytes written = ConfigOf(1);
    EXPECT_EQ(written[87] & 1, 1);
    EXPECT_EQ(LoadLE(written.data() + 16, 8), 2000000000u);
    EXPECT_EQ(LoadLE(written.data() + 30, 2), 65535u);
    EXPECT_EQ(written[82], 5);

    // A model without big logical drives offers at most 65535 cylinders and refuses more.
    Sim::Control::Reset();
    SetUpArray("RC-1600", 0x7FFFFFFF);
    op = Create(A());
    ASSERT_TRUE(op);
    op->SetArgument("RaidLevel", "raid0");
    op->SetArgument("StripeSize", "64");
    op->SetArgument("Sectors", "63");
    EXPECT_EQ(Tree(op).getValueFor("MaxSizeBlocks"), "1052819775");
    op->SetArgument("UseableBlocks", "2000000000");
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(A()->perform(op)->getValue(), 0);
    EXPECT_FALSE(Sent(0x51));
}

// Without a known place for the next drive the operation is not offered at all.
TEST_F(CreateLogicalDriveTest, NotBoundWhereTheSpaceIsUnknown) {
    SetUpArray();
    ASSERT_TRUE(A()->hasOperation("OperationCreateLogicalDrive"));
    Sim::Control::ClearFaults();
    // Every identify fails: the unassigned drives are asked before the array's.
    Inject(Failing(0x15));
    Answers();
    system->Reenumerate(1);
    ASSERT_FALSE(A()->hasAttribute("NextDataOffset"));
    EXPECT_FALSE(A()->hasOperation("OperationCreateLogicalDrive"));
}

// What the create writes into the cache record reads back through the controller read as meant.
TEST(CreateLogicalDriveAccelerator, AgreesWithTheControllerRead) {
    struct Row {
        const char* what;
        uint8_t allOff;
        uint32_t offMap;
        uint32_t number;
        bool on;
        uint8_t byte8;
        uint32_t map;
        const char* controller;
        const char* enabledList;  // null: absent
    };
    const Row rows[] = {
        {"off with no other drive on", 0, ~Mask({1}), 1, false, 1, 0xFFFFFFFFu, "Disabled", nullptr},
        {"off beside drive 0", 0, ~Mask({0, 1}), 1, false, 0, ~Mask({0}), "Enabled", "0"},
        {"on beside drive 0", 0, ~Mask({0}), 2, true, 0, ~Mask({0, 2}), "Enabled", "0*-*2"},
        {"on when all were off", 1, 0, 3, true, 0, ~Mask({3}), "Enabled", "3"},
        {"any non-zero byte 8 is all off", 2, 0, 3, false, 1, 0xFFFFFFFFu, "Disabled", nullptr},
        {"every bit set is all off", 0, 0xFFFFFFFFu, 4, true, 0, ~Mask({4}), "Enabled", "4"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        _CACHE_CONFIG_STATUS cache;
        cache.SetU8(8, r.allOff);
        cache.SetU32(0, r.offMap);
        cache.SetU8(100, 0x5A);  // the rest of the record is kept
        Operations::CreateLogicalDrive::SwitchAccelerator(cache, r.number, r.on);
        EXPECT_EQ(cache.U8(8), r.byte8);
        EXPECT_EQ(cache.U32(0), r.map);
        EXPECT_EQ(cache.U8(100), 0x5A);
        auto c = boost::make_shared<Schema::ArrayController>(1, 0);
        Operations::ApplyCacheStatus(*c, cache);
        EXPECT_EQ(c->getValueFor("ArrayAccelerator"), r.controller);
        if (r.enabledList)
            EXPECT_EQ(c->getValueFor("EnabledAcceleratorList"), r.enabledList);
        else
            EXPECT_FALSE(c->hasAttribute("EnabledAcceleratorList"));
    }
}

// On the default host: the tree of controllers, arrays and logical drives, a create with no
// arguments on each array with room, and the new drives found again; a second pass keeps
// every device.
TEST_F(CreateLogicalDriveTest, OnTheDefaultHostCreatedDrivesAreFoundAgain) {
    system->Reenumerate(1);  // the fixture's reset serves the configured (default) host

    auto arraysOf = [](const Core::DevicePtr& d) {
        std::vector<Core::DevicePtr> out;
        for (auto& c : d->Children())
            if (c->getValueFor("Type") == "arraycontroller")
                for (auto& a : c->Children())
                    if (a->getValueFor("Type") == "array") out.push_back(a);
        return out;
    };
    auto before = arraysOf(system);
    ASSERT_GE(before.size(), 4u);
    std::size_t drivesBefore = 0;
    for (auto& a : before) {
        EXPECT_TRUE(a->hasAttribute("FreeBlocks")) << a->getValueFor("UniqueID");
        for (auto& d : a->Children()) {
            if (d->getValueFor("Type") != "logicaldrive") continue;
            ++drivesBefore;
            EXPECT_TRUE(d->hasAttribute("RaidLevel")) << d->getValueFor("UniqueID");
            EXPECT_TRUE(d->hasAttribute("VolumeUniqueID")) << d->getValueFor("UniqueID");
            EXPECT_EQ(d->getValueFor("Status"), "Ok") << d->getValueFor("UniqueID");
        }
    }

    std::size_t created = 0;
    for (auto& a : before) {
        Core::OperationPtr op = a->getOperation("OperationCreateLogicalDrive");
        if (!op) continue;
        const std::size_t children = a->ChildCount();
        auto status = a->perform(op);
        EXPECT_EQ(status->getValue(), 1) << a->getValueFor("UniqueID") << ": " << status->getDescription();
        EXPECT_EQ(a->ChildCount(), children + 1) << a->getValueFor("UniqueID");
        ++created;
    }
    EXPECT_GE(created, 2u);

    auto keep = arraysOf(system);
    std::vector<Core::DevicePtr> drives;
    for (auto& a : keep)
        for (auto& d : a->Children())
            if (d->getValueFor("Type") == "logicaldrive") drives.push_back(d);
    EXPECT_EQ(drives.size(), drivesBefore + created);
    system->Reenumerate(1);
    EXPECT_EQ(arraysOf(system), keep);
    std::vector<Core::DevicePtr> again;
    for (auto& a : arraysOf(system))
        for (auto& d : a->Children())
            if (d->getValueFor("Type") == "logicaldrive") again.push_back(d);
    EXPECT_EQ(again, drives);
    for (auto& d : drives) EXPECT_FALSE(d->IsStale());
}

// The operation is bound exactly where its tree offers a level: at the free-space edges where
// the sizes of both sectors choices pass or fail their minimums, and at other drive counts.
TEST_F(CreateLogicalDriveTest, BoundExactlyWhereTheTreeOffersALevel) {
    SetUpArray();
    auto a = A();
    ASSERT_TRUE(a);
    const struct {
        const char* freeBlocks;
        const char* dataDrives;
        bool offered;
    } rows[] = {
        // raid0 on two drives: five 32-sector cylinders (40,800 blocks) are the least it offers.
        {"0", "0*-*1", false},
        {"1", "0*-*1", false},
        {"40799", "0*-*1", false},
        {"40800", "0*-*1", true},
        {"19795904", "0*-*1", true},
        {"19795904", "0", true},
        {"19795904", "", false},
        {"40799", "0*-*1*-*2", false},
        {"41000", "0*-*1*-*2", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.freeBlocks) + " on " + r.dataDrives);
        a->SetAttribute("FreeBlocks", r.freeBlocks);
        a->SetAttribute("DataDriveList", r.dataDrives);
        Operations::CreateLogicalDrive probe;
        probe.BindDevice(*a);
        const bool treeOffers = probe.hasAttribute("RaidLevel");
        EXPECT_EQ(Operations::CreateLogicalDrive::CreateableLogicalDriveFilter().Accept(*a), treeOffers);
        EXPECT_EQ(treeOffers, r.offered) << probe.getValueFor("RaidLevel");
    }
}
