// The maintenance blink and the logical-drive re-enable against the simulated controllers of the
// default host: the records the controller receives, byte for byte from its request log.
#include "ArrayHost.h"
#include "core/DeviceFinder.h"
#include "core/Settings.h"
#include "operations/config/MaintenanceBlink.h"

#include <algorithm>

using namespace ArrayTest;

namespace {

// Each test performs an operation on a device of the simulated host and compares the logged
// requests, or the record the controller then holds, with expected bytes. SetUp builds and reads
// the device tree and keeps its first controller, from which ArrayOf and DriveIn walk down. Blink
// clears the log before it performs, so Sent, which picks one controller opcode out of the log,
// shows the latest blink alone. HoldRecord and Record prepare the 512-byte maintenance record. The
// re-enable tests perform their operation directly and clear the log themselves first.
constexpr uint8_t kSetMaint = 0x16, kSenseMaint = 0x17, kBypass = 0x52, kAcceptMedium = 0xE0;

class MaintenanceTest : public ArrayHostTest {
protected:
    void SetUp() override {
        ArrayHostTest::SetUp();
        system->Reenumerate(Core::Device::ReenumerateFull);
        system->Refresh(Core::Device::RefreshRead | Core::Device::RefreshChildren);
        // The first controller listed has to be the one the host calls "embedded-0", since
        // HoldRecord writes by that name while the tests blink through this pointer.
        embedded = Controllers().at(0);
    }
    // Children that are not arrays fail the cast and are skipped. A letter that is not there gives
    // null, so check the result before using it.
    Core::DevicePtr ArrayOf(const Core::DevicePtr& controller, const std::string& letter) {
        for (auto& d : controller->Children())
            if (auto a = boost::dynamic_pointer_cast<Schema::Array>(d))
                if (a->Letter() == letter) return a;
        return nullptr;
    }
    // Takes the first logical drive in child order, so an array with several yields just that one;
    // null when it has none.
    boost::shared_ptr<Schema::LogicalDrive> DriveIn(const Core::DevicePtr& array) {
        for (auto& d : array->Children())
            if (auto l = boost::dynamic_pointer_cast<Schema::LogicalDrive>(d)) return l;
        return nullptr;
    }
    // Performs the blink with the arguments given, on a clean request log.
    Core::StatusPtr Blink(const Core::DevicePtr& device, std::vector<Core::Attribute> arguments) {
        Core::OperationPtr op = device->getOperation("OperationMaintenanceBlink");
        // A device that offers no blink gets one made here, so the operation is performed on it
        // all the same.
        if (!op) op = boost::make_shared<Operations::MaintenanceBlink>();
        for (const auto& a : arguments) op->SetArgument(a);
        // Cleared after the lookup and the arguments and right before perform, so that the log
        // holds only what the operation itself causes.
        Sim::Control::ClearRequestLog();
        return device->perform(op);
    }
    // The controller requests of that opcode in the log, in order.
    static std::vector<Sim::RequestLogEntry> Sent(uint8_t opcode) {
        std::vector<Sim::RequestLogEntry> out;
        // A request with a command block is SCSI and is left out, even if its opcode field happens
        // to match.
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && e.commandBlock.empty() && e.opcode == opcode) out.push_back(e);
        return out;
    }
    // The maintenance record the embedded controller holds now, to set or to read.
    void HoldRecord(const Bytes& record) {
        Sim::Control::WithHost([&](Sim::Host& h) { h.FindController("embedded-0")->Record("Maintenance") = record; });
    }
    // The duration takes the first four bytes, the next four stay zero, and from byte 8 on each
    // drive has one byte. Record(60, {5}) therefore sets byte 13 to 1. Drive numbers must stay
    // below 504, as nothing here checks the index against the 512 bytes.
    static Bytes Record(uint32_t duration, std::initializer_list<int> blinking) {
        Bytes b(512, 0);
        Put(b, 0, 4, duration);
        for (int n : blinking) b[8 + n] = 1;
        return b;
    }
    boost::shared_ptr<Schema::ArrayController> embedded;
};

}  // namespace

TEST_F(MaintenanceTest, APhysicalDriveBlinksAlone) {
    Core::DevicePtr array = ArrayOf(embedded, "B");
    ASSERT_TRUE(array);
    // Made by hand as drive 5 rather than read from the host, then hung under array B so that it
    // has a place in the controller's tree. The other drives of the array must stay dark in the
    // record.
    auto drive = boost::make_shared<Schema::PhysicalDrive>(Schema::PhysicalDrive::Data, 5);
    drive->SetAttribute("Type", "physicaldrive");
    array->AddChild(drive);
    EXPECT_EQ(Blink(drive, {{"Duration", "60"}})->getValue(), 1);
    const auto set = Sent(kSetMaint);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].dataOut, Record(60, {5}));
    EXPECT_EQ(set[0].parameter, 0u);
    // Without Concatenate the current record is not read first; the new one simply replaces it.
    EXPECT_TRUE(Sent(kSenseMaint).empty());
}

TEST_F(MaintenanceTest, DurationZeroOrOneStopsEveryLight) {
    for (const char* d : {"0", "1"}) {
        // Three drives blink beforehand in the held record, and it is set anew for each duration
        // because the previous round has overwritten it.
        HoldRecord(Record(60, {0, 1, 2}));
        EXPECT_EQ(Blink(embedded, {{"Duration", d}})->getValue(), 1);
        const auto set = Sent(kSetMaint);
        ASSERT_EQ(set.size(), 1u) << d;
        // The duration field is zero as well: "1" is not passed on as a duration of 1.
        EXPECT_EQ(set[0].dataOut, Bytes(512, 0)) << d;
        EXPECT_TRUE(Sent(kSenseMaint).empty());
    }
}

TEST_F(MaintenanceTest, TheControllerBlinksEveryAttachedDrive) {
    EXPECT_EQ(Blink(embedded, {{"Duration", "45"}})->getValue(), 1);
    const auto set = Sent(kSetMaint);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].dataOut, Record(45, {0, 1, 2, 3, 4, 5, 6, 7}));
    Bytes held;
    // Reads the record back from the host, which shows that the controller stored what was sent.
    Sim::Control::WithHost([&](Sim::Host& h) { held = h.FindController("embedded-0")->Record("Maintenance"); });
    EXPECT_EQ(held, Record(45, {0, 1, 2, 3, 4, 5, 6, 7}));

    // A remote controller with the big drive map blinks drive 0 as well.
    embedded->SetAttribute("Location", "remote");
    embedded->SetAttribute("UsingBigDriveMap", "True");
    // Items of a list are separated by "*-*", so this names the two drives 130 and 131.
    embedded->SetAttribute("PhysicalDrivesAttached", "130*-*131");
    Blink(embedded, {{"Duration", "45"}});
    ASSERT_EQ(Sent(kSetMaint).size(), 1u);
    // Drive 0 is not in the list and still blinks, so bytes 8, 138 and 139 are set.
    EXPECT_EQ(Sent(kSetMaint)[0].dataOut, Record(45, {0, 130, 131}));

    embedded->RemoveAttribute("PhysicalDrivesAttached");
    Blink(embedded, {{"Duration", "45"}});
    // With no list of attached drives there is no record to send, not even an empty one.
    EXPECT_TRUE(Sent(kSetMaint).empty());
}

TEST_F(MaintenanceTest, ConcatenatingMergesWithTheCurrentRecord) {
    Core::DevicePtr array = ArrayOf(embedded, "B");  // data 2, 3, 4, spare 5
    Bytes current = Record(99, {0});
    // Puts 7 into bytes 4 to 7. The expected record has zero there, so a merge must not carry this
    // field over.
    Put(current, 4, 4, 7);
    current[9] = 0x02;  // drive 1: a flag other than blinking
    HoldRecord(current);
    EXPECT_EQ(Blink(array, {{"Duration", "30"}, {"Concatenate", "true"}})->getValue(), 1);
    ASSERT_EQ(Sent(kSenseMaint).size(), 1u);
    const auto set = Sent(kSetMaint);
    ASSERT_EQ(set.size(), 1u);
    // Drive 0 comes from the current record and 2 to 5 from the array. The duration is the new 30,
    // not the old 99, and drive 1 keeps its other flag.
    Bytes expected = Record(30, {0, 2, 3, 4, 5});
    expected[9] = 0x02;
    EXPECT_EQ(set[0].dataOut, expected);

    // "True" is not "true": the record is replaced.
    HoldRecord(current);
    Blink(array, {{"Duration", "30"}, {"Concatenate", "True"}});
    EXPECT_TRUE(Sent(kSenseMaint).empty());
    // Drive 0 and the flag of drive 1 are gone, since nothing of the held record is taken over.
    EXPECT_EQ(Sent(kSetMaint).at(0).dataOut, Record(30, {2, 3, 4, 5}));
}

TEST_F(MaintenanceTest, StoppingWithTheBigDriveMapClearsTheLowDrivesAndTheListed) {
    embedded->SetAttribute("UsingBigDriveMap", "True");
    embedded->SetAttribute("PhysicalDrivesAttached", "130*-*200");
    // Chosen around the limits: 0, 17 and 127 are low drives outside the list, 130 and 200 are
    // listed, 128 and 201 are neither.
    Bytes current = Record(50, {0, 17, 127, 128, 130, 200, 201});
    current[8 + 130] = 0x03;
    HoldRecord(current);
    Blink(embedded, {{"Duration", "1"}, {"Concatenate", "true"}});
    // The two drives that are neither low nor listed go on blinking, and the duration stays 50 for
    // them instead of becoming 1.
    Bytes expected = Record(50, {128, 201});
    // Stopping clears bit 0x01 alone, so 0x03 becomes 0x02 and the other flag survives.
    expected[8 + 130] = 0x02;
    ASSERT_EQ(Sent(kSetMaint).size(), 1u);
    EXPECT_EQ(Sent(kSetMaint)[0].dataOut, expected);
}

TEST_F(MaintenanceTest, ALogicalDriveBlinksItsArraysDrivesAndSparesUnlessRaid0) {
    Core::DevicePtr array = ArrayOf(embedded, "B");
    auto drive = DriveIn(array);
    ASSERT_TRUE(drive);
    Blink(drive, {{"Duration", "20"}});
    ASSERT_EQ(Sent(kSetMaint).size(), 1u);
    EXPECT_EQ(Sent(kSetMaint)[0].dataOut, Record(20, {2, 3, 4, 5}));
    // Only the level changes; array B still lists spare 5, so its absence below is due to raid0.
    drive->SetAttribute("RaidLevel", "raid0");
    Blink(drive, {{"Duration", "20"}});
    EXPECT_EQ(Sent(kSetMaint).at(0).dataOut, Record(20, {2, 3, 4}));
}

TEST_F(MaintenanceTest, DriveNumbersOutsideTheRangeAreRefusedNotWrapped) {
    Core::DevicePtr array = ArrayOf(embedded, "B");
    // Five items: 2, 256, 260, -1 and x. Cut down to a byte, 256 would light drive 0, 260 drive 4
    // and -1 drive 255.
    array->SetAttribute("DataDriveList", "2*-*256*-*260*-*-1*-*x");
    // Without this, spare 5 would join the record and blur the comparison.
    array->RemoveAttribute("SpareDriveList");
    Blink(array, {{"Duration", "20"}});
    ASSERT_EQ(Sent(kSetMaint).size(), 1u);
    EXPECT_EQ(Sent(kSetMaint)[0].dataOut, Record(20, {2}));
}

TEST_F(MaintenanceTest, WithoutAUsableDurationNothingIsSent) {
    // 4294967296 is 2^32, one more than four bytes hold. Wrapped, it would become 0 and stop the
    // lights instead of being refused.
    for (const char* d : {"", "ten", "4294967296"}) {
        std::vector<Core::Attribute> args;
        // The first entry leaves the argument out altogether, which tests a missing duration.
        if (*d) args.push_back({"Duration", d});
        const auto status = Blink(embedded, args);
        EXPECT_EQ(status->getValue(), 0) << d;
        EXPECT_FALSE(status->getDescription().empty());
        EXPECT_TRUE(Sent(kSetMaint).empty() && Sent(kSenseMaint).empty()) << d;
    }
}

TEST_F(MaintenanceTest, OlderFirmwareOfTwoModelsHasNoBlink) {
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    Operations::MaintenanceBlink::MaintenanceBlinkFilter filter;
    // For the first model the limit lies exactly between 1.49 and 1.50; for the second the cases
    // only place it above 1.20 and no higher than 2.74. A model that is neither is accepted even
    // at 1.00.
    const struct {
        std::string model;
        const char* firmware;
        bool offered;
    } cases[] = {
        {m.eisaControllerModel, "1.49", false}, {m.eisaControllerModel, "1.50", true},
        {m.sharedPciIdModel, "1.20", false},    {m.sharedPciIdModel, "2.74", true},
        {"RC-6100", "1.00", true},
    };
    for (const auto& c : cases) {
        embedded->SetAttribute("ControllerName", c.model);
        embedded->SetAttribute("FirmwareVersion", c.firmware);
        EXPECT_EQ(filter.Accept(*embedded), c.offered) << c.model << " " << c.firmware;
        // The array's own attributes are not touched, so its answer has to come from the
        // controller above it.
        EXPECT_EQ(filter.Accept(*ArrayOf(embedded, "A")), c.offered);
    }
    // An empty name is there and names no model; an absent one offers nothing.
    embedded->SetAttribute("ControllerName", "");
    EXPECT_TRUE(filter.Accept(*embedded));
    embedded->RemoveAttribute("ControllerName");
    EXPECT_FALSE(filter.Accept(*embedded));
    embedded->SetAttribute("ControllerName", "RC-6100");
    embedded->RemoveAttribute("FirmwareVersion");
    EXPECT_FALSE(filter.Accept(*embedded));
    // The filter refuses by now, yet the operation is still there: removing an attribute does not
    // by itself withdraw it.
    EXPECT_TRUE(embedded->hasOperation("OperationMaintenanceBlink"));
}

// Re-enable.

TEST_F(MaintenanceTest, ADriveHeldAfterAFailedExpansionIsBroughtBack) {
    // Both conditions are set at once, so the test also shows which is handled first. The tree
    // learns of them only through the re-enumeration that follows.
    Sim::Control::WithHost([](Sim::Host& h) {
        Sim::LogicalDrive* d = h.FindController("embedded-0")->Drive(1);
        d->expandFailed = true;
        d->mediaExchangeReady = true;
    });
    embedded->Reenumerate(Core::Device::ReenumerateFull);
    auto drive = DriveIn(ArrayOf(embedded, "B"));
    ASSERT_EQ(drive->getValueFor("ExpandFailure"), "True");
    Core::OperationPtr op = drive->getOperation("OperationReenableLogicalDrive");
    ASSERT_TRUE(op);
    Sim::Control::ClearRequestLog();
    const auto status = drive->perform(op);
    EXPECT_EQ(status->getValue(), 1);
    // The failed expansion goes first; the exchanged medium waits for a second perform.
    EXPECT_TRUE(Sent(kAcceptMedium).empty());
    const auto bypass = Sent(kBypass);
    ASSERT_EQ(bypass.size(), 1u);
    EXPECT_EQ(bypass[0].unit, 1);
    EXPECT_EQ(bypass[0].mode, 2u);
    EXPECT_EQ(bypass[0].parameter, 0u);
    EXPECT_EQ(bypass[0].location, 0u);
    EXPECT_EQ(bypass[0].dataOut, Bytes(512, 0));

    // The drive's own bus is rescanned before the controller is read again.
    const auto log = Sim::Control::RequestLog();
    // The handle ties the rescan to this drive, so one for another drive would not count. The
    // search runs on a single copy of the log, whose iterators are used again below.
    auto rescan = std::find_if(log.begin(), log.end(), [&](const Sim::RequestLogEntry& e) {
        return e.call == Sim::Call::SetObjectInfo && e.code == 0x6001 && e.handle == drive->Handle();
    });
    ASSERT_NE(rescan, log.end());
    EXPECT_GT(rescan->number, bypass[0].number);
    // Starts at the rescan, so a 0x11 sent earlier cannot satisfy it.
    EXPECT_TRUE(std::any_of(rescan, log.end(), [](const Sim::RequestLogEntry& e) { return e.opcode == 0x11; }));
    EXPECT_FALSE(drive->hasAttribute("ExpandFailure"));
    EXPECT_EQ(drive->getValueFor("MediaExchangeReady"), "True");

    // Now the exchanged medium is accepted.
    op = drive->getOperation("OperationReenableLogicalDrive");
    ASSERT_TRUE(op);
    Sim::Control::ClearRequestLog();
    drive->perform(op);
    ASSERT_EQ(Sent(kAcceptMedium).size(), 1u);
    EXPECT_EQ(Sent(kAcceptMedium)[0].unit, 1);
    EXPECT_EQ(Sent(kAcceptMedium)[0].dataOut, Bytes(512, 0));
    EXPECT_FALSE(drive->hasAttribute("MediaExchangeReady"));
    // With both attributes gone there is nothing left to bring back, and the operation is no
    // longer offered.
    EXPECT_FALSE(drive->getOperation("OperationReenableLogicalDrive"));
}

TEST_F(MaintenanceTest, PresenceDecidesAndSuppressingSkipsTheReread) {
    auto drive = DriveIn(ArrayOf(embedded, "B"));
    EXPECT_FALSE(drive->getOperation("OperationReenableLogicalDrive"));
    // The value says "False", but the attribute being there is enough for the operation to be
    // offered.
    drive->SetAttribute("ExpandFailure", "False");
    // This refresh must leave the attribute set by hand in place, or the lookup after it would
    // find no operation.
    drive->Refresh(Core::Device::RefreshRebuild);
    Core::OperationPtr op = drive->getOperation("OperationReenableLogicalDrive");
    ASSERT_TRUE(op);
    op->SetArgument("SupressReenumerate", "");
    Sim::Control::ClearRequestLog();
    // The controller refuses: the drive is in no such state, and the visit says so.
    const auto status = drive->perform(op);
    EXPECT_EQ(status->getValue(), 0);
    EXPECT_EQ(status->getDescription(), "The controller refused to bring the logical drive back");
    ASSERT_EQ(Sent(kBypass).size(), 1u);
    // The refused command is the whole log: neither a rescan nor a reread follows it.
    EXPECT_EQ(Sim::Control::RequestLog().size(), 1u);
}

TEST_F(MaintenanceTest, AFibreSwitchTakesItsBlinkTimeInTens) {
    DeviceFinder finder(system);
    finder.Add(Core::Attribute("Type", "fibreswitch"));
    Core::DevicePtr fibreSwitch = finder.findFirst();
    ASSERT_TRUE(fibreSwitch);
    ASSERT_TRUE(fibreSwitch->hasOperation("OperationMaintenanceBlink"));
    Bytes held;
    // Taken before the first blink as the base for each expected write, in which only bytes 16 and
    // 17 may differ.
    Sim::Control::WithHost([&](Sim::Host& h) { held = h.FindSwitch("switch-0")->settings; });
    // The seconds are divided by ten and the remainder dropped: 125 gives 12, or 0x000C, and 65535
    // gives 6553, or 0x1999.
    const struct {
        const char* duration;
        uint8_t first, second;  // the field as the switch receives it, big-endian
    } cases[] = {{"125", 0x00, 0x0C}, {"0", 0, 0}, {"65535", 0x19, 0x99}};
    for (const auto& c : cases) {
        EXPECT_EQ(Blink(fibreSwitch, {{"Duration", c.duration}, {"Concatenate", "true"}})->getValue(), 1);
        std::vector<Sim::RequestLogEntry> scsi;
        for (const auto& e : Sim::Control::RequestLog())
            if (!e.commandBlock.empty()) scsi.push_back(e);
        ASSERT_EQ(scsi.size(), 3u) << c.duration;  // read, write, then the unit-ready poll
        EXPECT_EQ(scsi[0].commandBlock[0], 0x3C);
        EXPECT_EQ(scsi[1].commandBlock[0], 0x3B);
        Bytes expected = held;
        expected[16] = c.first;
        expected[17] = c.second;
        EXPECT_EQ(scsi[1].dataOut, expected) << c.duration;
        // Concatenate makes no difference to a switch: the maintenance commands of the controllers
        // are not used for it.
        EXPECT_TRUE(Sent(kSenseMaint).empty() && Sent(kSetMaint).empty());
    }

    // A duration past 16 bits is refused, and a failed read writes nothing.
    EXPECT_EQ(Blink(fibreSwitch, {{"Duration", "65536"}})->getValue(), 0);
    // The refusal comes before the settings are even read.
    EXPECT_TRUE(Sim::Control::RequestLog().empty());
    Sim::Fault failing = Sim::Fault::Check(0, 2, 5, 0x24, 0);
    // Limits the fault to the read, so a write sent in spite of it would still show up in the log.
    failing.command = 0x3C;
    Sim::Control::InjectFault(failing);
    EXPECT_EQ(Blink(fibreSwitch, {{"Duration", "30"}})->getValue(), 0);
    for (const auto& e : Sim::Control::RequestLog())
        EXPECT_TRUE(e.commandBlock.empty() || e.commandBlock[0] != 0x3B) << "written after a failed read";
}
