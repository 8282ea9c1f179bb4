// Internal controller discovery, the controller read with its cache and check steps, and the
// controller capabilities, against the simulated library answering byte-exact records.
#include "access/BmicPayloads.h"
#include "core/CapabilityStack.h"
#include "core/GenericDevice.h"
#include "core/Settings.h"
#include "operations/discovery/ControllerCacheStatus.h"
#include "operations/discovery/ControllerReadChecks.h"
#include "operations/discovery/ReadExpansionAbility.h"
#include "operations/discovery/ReadExtraControllerInfo.h"
#include "operations/discovery/ReadExtraControllerInfoPost.h"
#include "schema/ArrayController.h"
#include "schema/Roots.h"
#include "ArrayHost.h"

using ArrayTest::Answer;
using ArrayTest::Put;
using ArrayTest::PutText;
using Sim::Bytes;

namespace {

// Model names come from the settings, so the tests follow the configured names where a rule hangs
// on a particular model.
const Core::ControllerModels& M() { return Core::Settings::Get().Models(); }

// An identify answer with an empty drive map. The revision letter matters to the tests: it is
// published as "Rev C" by default.
Bytes Identify(uint8_t logicalDrives, const char* firmware, uint8_t revision = 'C') {
    return ArrayTest::IdentifyController(0, logicalDrives, firmware, revision);
}

using ControllerRoad = ArrayTest::ArrayHostTest;

}  // namespace

// Seven boards are offered and four become controllers, in board order: "slotted", "variant",
// "kept" and "eisa". The unknown id, the ISA board and the one that fails the keep rule are passed
// over without disturbing the others.
TEST_F(ControllerRoad, DiscoveryNamesKeepsAndSkipsControllers) {
    // The two records differ only in byte 107, so the keep rule alone decides between them.
    Bytes rejected = Identify(0, "1.00");
    rejected[106] = 1;  // keep rule fails: byte 107 bit 2 clear
    Bytes accepted = Identify(0, "1.00");
    accepted[106] = 1;
    accepted[107] = 0x04;
    // Each row gives the simulated id, the bus kind, the board id, the slot and the identify
    // answer. The results below show bus kind 2 as "pci" and 1 as "eisa".
    UseBoards({
        {"slotted", 2, M().PciIdOf(M().sharedSlotControllerModel), 3, Identify(2, "2.50")},
        {"variant", 2, M().PciIdOf(M().sharedPciIdModel), 4, Identify(0, "1.42", 'B')},
        {"unknown-id", 2, 0x12345678, 5, Identify(0, "1.00")},
        {"isa", 0, M().PciIdOf("RC-1100"), 6, Identify(0, "1.00")},
        {"rejected", 2, M().PciIdOf("RC-2100"), 7, rejected},
        {"kept", 2, M().PciIdOf("RC-2300"), 255, accepted},
        {"eisa", 1, 0x1C7A4001, 8, Identify(1, "0.90")},
    });
    system->Reenumerate(1);
    auto controllers = Controllers();
    ASSERT_EQ(controllers.size(), 4u);
    auto c = controllers[0];
    EXPECT_EQ(c->getValueFor("Type"), "arraycontroller");
    EXPECT_EQ(c->getValueFor("Location"), "local");
    EXPECT_EQ(c->getValueFor("BusType"), "pci");
    // The board id is published as decimal text, hence std::to_string and not a hex form.
    EXPECT_EQ(c->getValueFor("SubsystemID"), std::to_string(M().PciIdOf(M().sharedSlotControllerModel)));
    EXPECT_EQ(c->getValueFor("ControllerName"), M().sharedSlotControllerModel);
    // For this model the slot number gets a "b" suffix, so slot 3 reads "3b". Code that compares
    // slots must expect text, not a number.
    EXPECT_EQ(c->getValueFor("Slot"), "3b");
    EXPECT_EQ(c->getValueFor("LogicalDriveCount"), "2");
    EXPECT_EQ(c->getValueFor("FirmwareVersion"), "2.50");
    EXPECT_EQ(controllers[1]->getValueFor("ControllerName"), M().sharedPciIdVariantModel);
    // Slot 255 means that the slot is not known and must not be shown as a number.
    EXPECT_EQ(controllers[2]->getValueFor("Slot"), "Unknown");
    EXPECT_EQ(controllers[3]->getValueFor("ControllerName"), M().eisaControllerModel);
    EXPECT_EQ(controllers[3]->getValueFor("BusType"), "eisa");

    // A second pass merges into the same controllers, although the read added serial numbers.
    Sim::Control::InjectFault([] {
        Bytes s(512, 0);
        PutText(s, 44, "SER-1");
        PutText(s, 76, "CACHE-1");
        return Answer(0x66, s);
    }());
    // This pass finds the controllers as before and then reads the serial numbers into them. The
    // next pass therefore has to match devices that carry a serial number against newly found ones
    // that do not have one yet.
    system->Reenumerate(1);
    EXPECT_TRUE(controllers[0]->hasAttribute("SerialNumber"));
    system->Reenumerate(1);
    auto again = Controllers();
    ASSERT_EQ(again.size(), 4u);
    // Compares pointers, not values: a merge has to keep the device objects, since callers may
    // hold on to them.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(again[i], controllers[i]) << i;
    EXPECT_EQ(controllers[0]->getValueFor("SerialNumber"), "SER-1");

    // With the filter switched on, the next pass gives no controllers. The pointers held here keep
    // the dropped devices alive, so their stale state can still be asked for.
    Schema::ArrayController::SetAllowedControllers("Enable", "");
    system->Reenumerate(1);
    EXPECT_TRUE(Controllers().empty());
    EXPECT_TRUE(controllers[0]->IsStale());
}

// A controller that stops answering keeps what its identify said before: discovery publishes
// nothing of a failed identify, and the read reports the failure. A controller first found so
// lacks those values.
TEST_F(ControllerRoad, AFailedIdentifyOverwritesNothing) {
    // The variant shares its board id with another model, so its name depends on the identify
    // answer. That makes the name a good witness: naming it again from the board alone would
    // change it.
    UseBoards({{"variant", 2, M().PciIdOf(M().sharedPciIdModel), 4, Identify(2, "1.42", 'B')}});
    system->Reenumerate(1);
    auto c = Controllers().at(0);
    ASSERT_EQ(c->getValueFor("ControllerName"), M().sharedPciIdVariantModel);
    ASSERT_EQ(c->getValueFor("LogicalDriveCount"), "2");
    ASSERT_EQ(c->getValueFor("FirmwareVersion"), "1.42");

    // Both requests fail: 0x11 is the identify that discovery sends, and 0x64 is the parameter
    // read that gives the controller its status.
    Sim::Control::InjectFault(ArrayTest::Failing(0x11));
    Sim::Control::InjectFault(ArrayTest::Failing(0x64));
    system->Reenumerate(1);
    ASSERT_EQ(Controllers().size(), 1u);
    // The failed pass must merge into the same device, not put a new one without values in its
    // place.
    EXPECT_EQ(Controllers()[0], c);
    EXPECT_EQ(c->getValueFor("ControllerName"), M().sharedPciIdVariantModel);
    EXPECT_EQ(c->getValueFor("LogicalDriveCount"), "2");
    EXPECT_EQ(c->getValueFor("FirmwareVersion"), "1.42");
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Failed");
    EXPECT_EQ(c->getValueFor("ControllerMessages"), "CommunicationError");

    // Answering again, it reads as before.
    Sim::Control::ClearFaults();
    system->Reenumerate(1);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Ok");
    EXPECT_EQ(c->getValueFor("FirmwareVersion"), "1.42");

    // Found while its identify fails: kept, named by its board, without the identify's values.
    Sim::Control::Reset();
    UseBoards({{"new", 2, M().PciIdOf("RC-3100"), 6, Identify(1, "3.00")}});
    // Only the identify fails here. Nothing was read earlier, so the values missing below show
    // that a failed answer is not published as zeros or empty text.
    Sim::Control::InjectFault(ArrayTest::Failing(0x11));
    system->Reenumerate(1);
    auto fresh = Controllers().at(0);
    EXPECT_EQ(fresh->getValueFor("ControllerName"), "RC-3100");
    EXPECT_EQ(fresh->getValueFor("Slot"), "6");
    EXPECT_FALSE(fresh->hasAttribute("LogicalDriveCount"));
    EXPECT_FALSE(fresh->hasAttribute("FirmwareVersion"));
}

// The cabinet form of the library's controller record: the cabinet fields and the slot become
// attributes, they tell controllers apart, and a second pass merges into the same devices.
TEST_F(ControllerRoad, CabinetLocationForm) {
    // Controllers "a" and "b" differ in the cell alone, so they stay two devices only if the cell
    // counts towards identity. "shared" leaves out most cabinet fields, which then read as "0",
    // while "slotted" has no cabinet location and must get none of these attributes.
    std::string error;
    ASSERT_TRUE(Sim::Control::LoadHostText(R"({"controllers": [
        {"id": "a", "model": "RC-3100", "cabinetLocation": {"cabinet": 1, "cell": 2, "ioCabinet": 3, "ioBay": 4, "ioChassis": 5, "slot": 6}},
        {"id": "b", "model": "RC-3100", "cabinetLocation": {"cabinet": 1, "cell": 7, "ioCabinet": 3, "ioBay": 4, "ioChassis": 5, "slot": 6}},
        {"id": "shared", "model": "RC-5300", "cabinetLocation": {"cabinet": 2, "slot": 9}},
        {"id": "slotted", "model": "RC-3100", "slot": 6}]})",
                                           "cabinet host", error))
        << error;
    system->Reenumerate(1);
    auto controllers = Controllers();
    ASSERT_EQ(controllers.size(), 4u);
    // One row per controller in the order of the host text. The full name holds the model and the
    // slot but no cabinet, so the first two rows have equal names.
    struct Row {
        const char* cabinet;  // null: no cabinet attributes
        const char* cell;
        const char* slot;
        const char* fullName;
    } rows[] = {
        {"1", "2", "6", "RC-3100 in Slot 6"},
        {"1", "7", "6", "RC-3100 in Slot 6"},
        {"2", "0", "9b", "RC-5300 in Slot 9b"},
        {nullptr, nullptr, "6", "RC-3100 in Slot 6"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        auto c = controllers[i];
        EXPECT_EQ(c->getValueFor("Slot"), r.slot);
        EXPECT_EQ(c->getValueFor("FullName"), r.fullName);
        if (!r.cabinet) {
            for (const char* absent : {"Cabinet", "Cell", "IOCabinet", "IOBay", "IOChassis"}) EXPECT_FALSE(c->hasAttribute(absent));
            continue;
        }
        EXPECT_EQ(c->getValueFor("Cabinet"), r.cabinet);
        EXPECT_EQ(c->getValueFor("Cell"), r.cell);
        // The first two controllers give these three fields; the third leaves them out and reads
        // "0".
        EXPECT_EQ(c->getValueFor("IOCabinet"), i < 2 ? "3" : "0");
        EXPECT_EQ(c->getValueFor("IOBay"), i < 2 ? "4" : "0");
        EXPECT_EQ(c->getValueFor("IOChassis"), i < 2 ? "5" : "0");
    }
    system->Reenumerate(1);
    // Compares the lists of pointers, so the second pass must give the same devices in the same
    // order.
    EXPECT_EQ(Controllers(), controllers);
}

// Sets chosen bytes in four records (identify, controller parameters, subsystem and surface
// analysis) and checks the attributes made from them. Bytes that are not set stay 0, which is why
// some attributes must be missing.
TEST_F(ControllerRoad, ControllerReadWritesItsAttributes) {
    Bytes identify = Identify(3, "3.10", 'D');
    // 0x0B is binary 1011, so bits 0, 1 and 3 give the list "0*-*1*-*3" and a drive count of 3.
    Put(identify, 18, 4, 0x0000000Bu);  // drives 0, 1, 3
    Put(identify, 31, 4, 0x00000004u);  // non-disk device 2
    identify[41] = 0x20;                // snapshots, small maps
    identify[44] = 2;
    identify[53] = 8;
    identify[112] = 2;
    identify[117] = 0xC3;
    // The double parity attribute depends on the board id as well as on the identify byte. This id
    // is high enough; the next test uses one that is too low.
    const uint32_t newer = M().PciIdOf("RC-6100");
    UseBoards({{"c", 2, newer, 3, identify}});
    // The parameter record is changed in the simulated host itself, while the subsystem and
    // surface records are replaced by injected answers.
    Sim::Control::WithHost([](Sim::Host& host) {
        Bytes& p = host.FindController("c")->Record("ControllerParameters");
        p[14] = 0x75;
        p[15] = 0x76;
        PutText(p, 140, "host-side");
        // The text at this offset would be the hardware name. The check for absent attributes
        // below proves that an internal controller does not publish it.
        PutText(p, 82, "ignored for internal");
    });
    Bytes subsystem(512, 0);
    PutText(subsystem, 4, "CHASSIS");
    PutText(subsystem, 44, "SERIAL");
    // Bytes 108 to 115 hold an eight-byte port name. Setting just the first and the last gives
    // "500000000000000B", which also proves the byte order and that the zeros between are kept.
    subsystem[108] = 0x50;
    subsystem[115] = 0x0B;
    PutText(subsystem, 116, "PARTNER");
    Sim::Control::InjectFault(Answer(0x66, subsystem));
    Bytes surface(1536, 0);
    // 159 is published as "15": the division by ten drops the remainder, where rounding 15.9 would
    // give 16.
    Put(surface, 100, 2, 159);
    Sim::Control::InjectFault(Answer(0x70, surface));

    system->Reenumerate(1);
    auto controllers = Controllers();
    ASSERT_EQ(controllers.size(), 1u);
    auto c = controllers[0];
    const Core::AttributeMap expected = {
        {"RebuildPriority", "Medium"},
        {"ExpandPriority", "High"},
        {"AccessID", "host-side"},
        {"ControllerStatus", "Ok"},
        {"UsingBigDriveMap", "False"},
        {"IsSnapshotSupported", "True"},
        {"PhysicalDrivesAttached", "0*-*1*-*3"},
        {"NonDiskMap", "2"},
        {"PhysicalDriveCount", "3"},
        {"HardwareRevision", "Rev D"},
        {"LogicalDriveCount", "3"},
        {"DrivesPerPort", "8"},
        {"FirmwareVersion", "3.10"},
        {"Ports", "2"},
        {"IsXDPSupported", "True"},
        {"FibreChipCount", "2"},
        {"ChassisSerialNumber", "CHASSIS"},
        {"SerialNumber", "SERIAL"},
        {"LinkedControllerPortName", "500000000000000B"},
        {"LinkedControllerSerialNumber", "PARTNER"},
        {"SurfaceAnalysisDelay", "15"},
        {"FullName", "RC-6100 in Slot 3"},
        {"SupportBigLogicalDrive", "True"},
    };
    // Goes through the whole map without stopping, and the key in the message tells which
    // attribute is wrong.
    for (const auto& kv : expected) EXPECT_EQ(c->getValueFor(kv.first), kv.second) << kv.first;
    // Absent attributes are checked with hasAttribute, because getValueFor gives an empty string
    // for them and could not tell missing from empty.
    for (const char* absent : {"HardwareName", "CacheSerialNumber", "SubsystemNodeName", "ControllerMessages", "FibreSwitchList"})
        EXPECT_FALSE(c->hasAttribute(absent)) << absent;
}

// With bit 0x80 in byte 41 the drives from 128 up are read from further maps. The small map at
// byte 18 stays empty here, so the listed drives can come only from the big one.
TEST_F(ControllerRoad, BigMapsAndTheDoubleParityBound) {
    Bytes identify = Identify(0, "1.00");
    identify[41] = 0x80;
    // Bits 0 and 2 of the first byte of the upper map give 128 + 0 and 128 + 2.
    identify[54] = 0x05;  // drives 128 and 130
    // Byte 15, bit 7 of the map at 86 is position 15 * 8 + 7 = 127. That map also starts at drive
    // 128, so the device is 128 + 127 = 255, the highest number it can name.
    identify[86 + 15] = 0x80;
    identify[117] = 0xC0;
    UseBoards({{"old", 2, M().PciIdOf("RC-2100"), 1, identify}});
    system->Reenumerate(1);
    auto c = Controllers().at(0);
    EXPECT_EQ(c->getValueFor("UsingBigDriveMap"), "True");
    EXPECT_EQ(c->getValueFor("PhysicalDrivesAttached"), "128*-*130");
    EXPECT_EQ(c->getValueFor("NonDiskMap"), "255");
    EXPECT_FALSE(c->hasAttribute("IsXDPSupported"));  // below the subsystem-id bound
    EXPECT_FALSE(c->hasAttribute("IsSnapshotSupported"));
    EXPECT_EQ(c->getValueFor("HardwareRevision"), "Rev C");
}

// The identify still answers, so the controller is discovered and only its own read fails. It must
// stay in the tree as "Failed", with the reason, and without values from the failed record.
TEST_F(ControllerRoad, AFailedParameterReadFailsTheController) {
    UseBoards({{"c", 2, M().PciIdOf("RC-3100"), 2, Identify(0, "1.00")}});
    Sim::Fault f = Sim::Fault::Check(0x0E, 2, 5, 0x24, 0);
    // Limits the fault to the parameter read; the other requests are answered as usual.
    f.command = 0x64;
    Sim::Control::InjectFault(f);
    system->Reenumerate(1);
    auto c = Controllers().at(0);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Failed");
    EXPECT_EQ(c->getValueFor("ControllerMessages"), "CommunicationError");
    EXPECT_FALSE(c->hasAttribute("RebuildPriority"));
    // each operation is bound once although the read rebuilt the lists during the re-enumeration
    std::vector<std::string> names;
    for (auto& op : c->Operations()) names.push_back(op->Name());
    // The sorted copy puts equal names side by side for adjacent_find. The original order is still
    // needed, because the controller read must come first in the list.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(names.front(), "OperationReadControllerInfo");
}

namespace {
// One cache record and what it must lead to. The cache status and the controller status are
// separate columns, because a disabled cache does not always disable the controller.
struct CacheRow {
    const char* what;
    uint32_t flags;
    uint16_t reason;
    const char* cacheStatus;  // null: absent
    const char* messages;
    const char* controllerStatus;
};
}  // namespace

// Bit 0x01 alone means configured, and bit 0x02 beside it changes nothing. Without 0x01, bit 0x02
// gives "Disabled" and the reason picks the message: 2 asks for a reboot, 17 is a read error and 4
// falls to the general message. Bits 0x08, 0x10 and 0x20 disable the cache even when it is
// configured.
TEST(ControllerCache, StatusTable) {
    const CacheRow rows[] = {
        {"configured, disabled bits ignored", 0x03, 0, "Ok", "", "Ok"},
        {"not configured", 0x00, 0, "NotConfigured", "", "Ok"},
        {"disabled, other reason", 0x06, 4, "Disabled", "CacheDisabledRunRDX", "Ok"},
        {"disabled, read error", 0x06, 17, "Disabled", "ErrorReadingCacheBoard", "Disabled"},
        {"disabled, reboot", 0x02, 2, "Disabled", "RequiresRebootToEnableCache", "Ok"},
        {"valid data", 0x09, 0, "Disabled", "ValidDataInCacheBoard", "Ok"},
        {"low batteries", 0x11, 0, "Disabled", "CacheDisabledLowBatteries", "Disabled"},
        {"other condition", 0x21, 0, "Disabled", "CacheDisabledRunRDX", "Ok"},
    };
    for (const CacheRow& r : rows) {
        // A new controller for each row, since messages and a lowered status from one row would
        // spoil the next.
        auto c = boost::make_shared<Schema::ArrayController>(1, 0);
        c->SetAttribute("ControllerStatus", "Ok");
        _CACHE_CONFIG_STATUS record;
        record.SetU32(32, r.flags);
        record.SetU16(36, r.reason);
        // Marks the cache board as present. Without this byte no cache status is published,
        // whatever the flags say.
        record.SetU8(210, 1);
        Operations::ApplyCacheStatus(*c, record);
        EXPECT_EQ(c->getValueFor("CacheStatus"), r.cacheStatus) << r.what;
        EXPECT_EQ(c->getValueFor("ControllerMessages"), r.messages) << r.what;
        EXPECT_EQ(c->getValueFor("ControllerStatus"), r.controllerStatus) << r.what;
    }
}

// Covers the arithmetic on the cache record, then applies three records in turn to one controller
// to show which attributes are taken away again.
TEST(ControllerCache, AcceleratorSizesRatiosAndBattery) {
    struct Row {
        const char* what;
        const char* location;
        uint16_t read, write, total, unbacked;
        uint8_t readShare, writeShare;
        const char* ratio;
    };
    // Percent bytes in the record are used as they are: 75/25, although equal sizes would give
    // 50/50. Otherwise the sizes decide. Locally 2 of 3 is 66 percent, rounded to 65, and the
    // other side is the rest, 35. Remotely the steps are ten: 33 goes down to 30 and 66 goes up to
    // 70. With no sizes at all the answer is 100/0.
    const Row rows[] = {
        {"percent bytes win", "local", 1, 1, 4, 0, 75, 25, "75/25"},
        {"local shares", "local", 3, 1, 4, 0, 0, 0, "75/25"},
        {"local rounding", "local", 2, 1, 3, 0, 0, 0, "65/35"},
        {"remote floors and ceils", "remote", 1, 2, 3, 0, 0, 0, "30/70"},
        {"nothing split", "local", 0, 0, 4, 0, 0, 0, "100/0"},
        {"a total of 0 does not divide by zero", "local", 3, 1, 0, 0, 0, 0, "75/25"},
    };
    for (const Row& r : rows) {
        auto c = boost::make_shared<Schema::ArrayController>(1, 0);
        c->SetAttribute("Location", r.location);
        _CACHE_CONFIG_STATUS record;
        // A clear bit means on. The last hex digit 2 is binary 0010, so only drive 1 among the
        // first four is off, and the F digits switch off drives 4 to 31.
        record.SetU32(0, 0xFFFFFFF2u);  // drives 0, 2 and 3 on
        record.SetU16(4, r.read);
        record.SetU16(6, r.write);
        record.SetU16(38, r.total);
        record.SetU16(218, r.unbacked);
        record.SetU8(217, 1);
        record.SetU8(224, r.readShare);
        record.SetU8(225, r.writeShare);
        record.SetU32(32, 1);
        record.SetU8(210, 1);
        Operations::ApplyCacheStatus(*c, record);
        EXPECT_EQ(c->getValueFor("CacheRatio"), r.ratio) << r.what;
        EXPECT_EQ(c->getValueFor("EnabledAcceleratorList"), "0*-*2*-*3") << r.what;
        // The record counts in units that are doubled for the attribute, so a read size of 3 is
        // published as 6.
        EXPECT_EQ(c->getValueFor("CacheSizeRead"), std::to_string(r.read << 1)) << r.what;
    }

    // This controller is used for the remaining records without a reset, so anything an earlier
    // record set must be removed by a later one that no longer supports it.
    auto c = boost::make_shared<Schema::ArrayController>(1, 0);
    _CACHE_CONFIG_STATUS record;
    // The switch for the whole controller. The drive bits are all 0 here, which would mean on for
    // each drive, yet no list may be published: this switch wins.
    record.SetU8(8, 1);
    record.SetU16(38, 4);
    // 4 - 6 in unsigned 16-bit arithmetic would be 65534. The result must stop at 0, and with
    // nothing backed the cache also counts as having no battery backing.
    record.SetU16(218, 6);  // more unbacked than there is: nothing is backed, no wrap
    record.SetU16(40, 2);
    record.SetU16(208, 1);
    record.SetU8(210, 1);
    record.SetU32(32, 1);
    Operations::ApplyCacheStatus(*c, record);
    EXPECT_EQ(c->getValueFor("ArrayAccelerator"), "Disabled");
    EXPECT_FALSE(c->hasAttribute("EnabledAcceleratorList"));
    // Off for every drive by its bit is off for the controller as well.
    record.SetU8(8, 0);
    // Each bit set means each drive off. The switch at byte 8 has just been cleared, so "Disabled"
    // must now come from the drive bits.
    record.SetU32(0, 0xFFFFFFFFu);
    Operations::ApplyCacheStatus(*c, record);
    EXPECT_EQ(c->getValueFor("ArrayAccelerator"), "Disabled");
    EXPECT_FALSE(c->hasAttribute("EnabledAcceleratorList"));
    EXPECT_EQ(c->getValueFor("CacheSizeTotalBBWC"), "0");
    EXPECT_EQ(c->getValueFor("CacheHasBBWC"), "False");
    EXPECT_EQ(c->getValueFor("BatteryPackCount"), "2");
    EXPECT_EQ(c->getValueFor("BatteryStatus"), "Failed");

    // the board goes away: sizes, battery and values only ever set are gone, no "CacheStatus"
    _CACHE_CONFIG_STATUS none;
    // The flag says configured, but byte 210 stays 0, so there is no board. The missing board must
    // outweigh the flag.
    none.SetU32(32, 1);
    Operations::ApplyCacheStatus(*c, none);
    EXPECT_EQ(c->getValueFor("CacheBoardPresent"), "False");
    for (const char* gone : {"CacheStatus", "CacheSizeTotal", "BatteryStatus", "BatteryPackCount", "CacheHasBBWC",
                             "TransformationCacheSize", "CacheRatio"})
        EXPECT_FALSE(c->hasAttribute(gone)) << gone;
    // The helper goes to the nearer multiple of five: 66 is one above 65, and 68 is two below 70.
    EXPECT_EQ(Operations::RoundToNearestFive(66), 65);
    EXPECT_EQ(Operations::RoundToNearestFive(68), 70);
}

// The first table holds two conditions that must both be met: firmware older than the bound and a
// cache of at least 16384. Each of the other rows breaks one of them, and the last shows that a
// missing cache size does not count as a large one.
TEST(ControllerChecks, CacheSizeFirmwareAndAdapter) {
    struct Row {
        const char* firmware;
        const char* cacheTotal;
        bool disabled;
    } rows[] = {{"1.42", "16384", true}, {"1.42", "16383", false}, {"1.50", "16384", false}, {"1.42", nullptr, false}};
    for (const Row& r : rows) {
        auto c = boost::make_shared<Schema::ArrayController>(1, 0);
        c->SetAttribute("ControllerStatus", "Ok");
        c->SetAttribute("ControllerName", M().sharedPciIdModel);
        c->SetAttribute("FirmwareVersion", r.firmware);
        if (r.cacheTotal) c->SetAttribute("CacheSizeTotal", r.cacheTotal);
        Operations::RunControllerReadChecks(*c);
        // Compares a yes/no result, so a row fails both when the controller is disabled without
        // cause and when it is left "Ok" in spite of the rule.
        EXPECT_EQ(c->getValueFor("ControllerStatus") == "Disabled", r.disabled) << r.firmware;
    }
    // the variant model gets none of the model checks
    auto variant = boost::make_shared<Schema::ArrayController>(1, 0);
    // Old firmware and a very large cache together would disable the model that shares its board
    // id. The check must therefore go by the name and not by the board.
    variant->SetAttribute("ControllerStatus", "Ok");
    variant->SetAttribute("ControllerName", M().sharedPciIdVariantModel);
    variant->SetAttribute("FirmwareVersion", "1.0");
    variant->SetAttribute("CacheSizeTotal", "99999");
    Operations::RunControllerReadChecks(*variant);
    EXPECT_EQ(variant->getValueFor("ControllerStatus"), "Ok");

    // The SCSI controller hangs below an adapter that has no attributes of its own. That is enough
    // for the message about the adapter.
    auto adapter = boost::make_shared<Schema::GenericDevice>("hostbusadapter");
    auto scsi = boost::make_shared<Schema::ArrayController>(2, 0);
    scsi->SetAttribute("ControllerStatus", "Ok");
    scsi->SetAttribute("BusType", "scsi");
    adapter->AddChild(scsi);
    Operations::RunControllerReadChecks(*scsi);
    EXPECT_EQ(scsi->getValueFor("ControllerMessages"), "InvalidHBAForThisController");
}

// Two nodes of one external controller, one below each adapter: a node becomes the shadow of a
// working twin only, and the twin that is not the shadow stays as it is.
TEST(ControllerChecks, ShadowOfAWorkingTwinOnly) {
    // The tree has one controller twice, below two adapters. The checks are run on single nodes in
    // a chosen order, because the result depends on what the twin's status is at that moment.
    auto system = boost::make_shared<Schema::GenericDevice>("System");
    std::vector<boost::shared_ptr<Schema::ArrayController>> nodes;
    for (int path = 0; path < 2; ++path) {
        auto adapter = boost::make_shared<Schema::GenericDevice>("hostbusadapter");
        // Access id and slot differ for each adapter, so the nodes below get different unique ids.
        // They remain two devices in the tree although they stand for one controller.
        adapter->SetAttribute("AccessID", "adapter-" + std::to_string(path));
        adapter->SetAttribute("Slot", std::to_string(path));
        system->AddChild(adapter);
        auto node = boost::make_shared<Schema::ArrayController>(0x100 + path, Schema::ArrayController::External);
        node->SetAttribute("Type", "arraycontroller");
        // The WWN is the same in both nodes and is what makes them twins; the last step of the
        // test changes it and nothing else.
        node->SetAttribute("WWN", "500508B200A1B2C3");
        node->SetAttribute("FullName", "EB-9000 at BOX-1");
        adapter->AddChild(node);
        nodes.push_back(node);
    }
    ASSERT_NE(nodes[0]->getValueFor("UniqueID"), nodes[1]->getValueFor("UniqueID"));
    // The check is handed a single node, and the global root gives it the tree in which the twin
    // is found. A plain TEST has no fixture to clean up, so the root is reset at the end.
    Core::TheStorageRoot = system;

    // Only a twin that is "Ok" turns the node into a shadow. If a failed, disabled or shadow twin
    // did so too, both paths could be out of use with no working node left.
    struct Row {
        const char* what;
        const char* twin;
        const char* status;
        const char* messages;
    } rows[] = {
        {"failed twin", "Failed", "Ok", ""},
        {"disabled twin", "Disabled", "Ok", ""},
        {"twin that is a shadow", "Shadow", "Ok", ""},
        {"working twin", "Ok", "Shadow", "ControllerIsAShadow"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Puts node 0 back as a good read would leave it, since the row before may have made it a
        // shadow.
        nodes[0]->SetAttribute("ControllerStatus", "Ok");
        nodes[0]->RemoveAttribute("ControllerMessages");
        nodes[1]->SetAttribute("ControllerStatus", r.twin);
        Operations::RunControllerReadChecks(*nodes[0]);
        EXPECT_EQ(nodes[0]->getValueFor("ControllerStatus"), r.status);
        EXPECT_EQ(nodes[0]->getValueFor("ControllerMessages"), r.messages);
    }
    // At the next reads the shadow finds its twin again, and the twin keeps its status.
    for (int read = 0; read < 2; ++read) {
        // Node 0 goes first and sees a working twin, so it becomes the shadow. Node 1 then finds a
        // shadow, not a working twin, and stays "Ok". In the second round node 0 is "Ok" again
        // before its check, yet the same roles must result; they may not swap or spread to both.
        for (auto& node : nodes) {
            node->SetAttribute("ControllerStatus", "Ok");  // as the read sets it before its checks
            node->RemoveAttribute("ControllerMessages");
            Operations::RunControllerReadChecks(*node);
        }
        EXPECT_EQ(nodes[0]->getValueFor("ControllerStatus"), "Shadow") << read;
        EXPECT_EQ(nodes[1]->getValueFor("ControllerStatus"), "Ok") << read;
    }
    // A node of another controller is nobody's twin.
    nodes[1]->SetAttribute("WWN", "500508B200FFFFFF");
    // Node 1 is still "Ok" and keeps the same full name, so the changed WWN is the only reason why
    // node 0 must not become a shadow now.
    nodes[0]->SetAttribute("ControllerStatus", "Ok");
    Operations::RunControllerReadChecks(*nodes[0]);
    EXPECT_EQ(nodes[0]->getValueFor("ControllerStatus"), "Ok");
    Core::TheStorageRoot.reset();
}

// The power-supply check reads the subsystem record of the box's own model only.
TEST_F(ControllerRoad, PowerSupplyCheck) {
    // The mark is looked for in both power supply serials. The byte pair must match in full, and
    // the model must be the right one, before the controller is disabled.
    struct Row {
        const char* what;
        std::string model;
        int supply;      // which serial field carries the bytes; -1: none
        uint8_t second;  // the byte after 0x06
        bool disabled;
    };
    const Row rows[] = {
        {"first supply", M().legacyBoxModel, 0, 0x13, true},
        {"second supply", M().legacyBoxModel, 1, 0x13, true},
        {"other bytes", M().legacyBoxModel, 1, 0x12, false},
        {"no mark", M().legacyBoxModel, -1, 0x13, false},
        {"another model", "EB-9000", 1, 0x13, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row needs a new host; a marked serial left from the row before would disable the
        // next box as well.
        Sim::Control::Reset();
        UseBoards({{"box", 2, M().PciIdOf("RC-3100"), 1, Identify(0, "1.00")}});
        uint32_t handle = 0;
        Sim::Control::WithHost([&](Sim::Host& host) {
            Sim::Controller& c = *host.FindController("box");
            // The handle is taken out of the simulated host so that the device built below sends
            // its requests to this very controller.
            handle = c.handle;
            c.identity.powerSupplySerial[0] = "PS0-SERIAL";
            c.identity.powerSupplySerial[1] = "PS1-SERIAL";
            // The two bytes of the mark follow 26 filler characters, at offsets 26 and 27 of the
            // serial. The rest of the text does not matter.
            if (r.supply >= 0) c.identity.powerSupplySerial[r.supply] = std::string(26, 'S') + '\x06' + char(r.second);
        });
        // Built by hand and not discovered, so the test can choose the model name freely, apart
        // from the board behind the handle.
        Schema::ArrayController box(handle, Schema::ArrayController::External);
        box.SetAttribute("ControllerStatus", "Ok");
        box.SetAttribute("ControllerName", r.model);
        Operations::RunControllerReadChecks(box);
        EXPECT_EQ(box.getValueFor("ControllerStatus"), r.disabled ? "Disabled" : "Ok");
        EXPECT_EQ(box.getValueFor("ControllerMessages"), r.disabled ? "InvalidPowerSupplyAttached" : "");
    }
}

// One parameter read that fails: at a refresh the controller reads "Failed" with the reason and
// its subtree loses the operations that need a working controller, children kept; the next
// refresh gives them back. At a re-enumeration its arrays are not found; the next brings them
// back under their names.
TEST_F(ControllerRoad, ATransientParameterReadFailure) {
    UseController(0x0F, "RC-3100", ArrayTest::IdentifyController(0x0F, 1));
    AddLogicalDrive(0, {ArrayTest::Mask({0, 1}), 0, 2, 2, 0, 100000, 100000});
    Inject(Answer(0x15, ArrayTest::PhysicalDrive(10000000, 2048)));
    Reenumerate();
    auto c = Controller();
    auto a = ArrayLettered("A");
    ASSERT_TRUE(c && a);
    auto drive = Drive(0);
    ASSERT_TRUE(drive);
    // Both operations are checked before the fault, so that their absence afterwards can be put
    // down to the failure.
    ASSERT_TRUE(c->hasOperation("OperationDiscoverArrays"));
    ASSERT_TRUE(a->hasOperation("OperationCreateLogicalDrive"));
    const std::string arrayId = a->getValueFor("UniqueID");
    // A refresh of the controller and its children that reads again and rebuilds the operation
    // lists. It does not look for devices anew, which is why the arrays survive the failure here
    // and not in the re-enumeration below.
    const int refresh = Core::Device::RefreshRead | Core::Device::RefreshRebuild | 4 | Core::Device::RefreshChildren;

    // The last argument limits the fault to one request. No ClearFaults is needed before the next
    // refresh, which then succeeds.
    Inject(ArrayTest::Failing(0x64, -1, 1));
    c->Refresh(refresh);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Failed");
    EXPECT_EQ(c->getValueFor("ControllerMessages"), "CommunicationError");
    EXPECT_FALSE(c->hasOperation("OperationDiscoverArrays"));
    // The read itself must stay bound on a failed controller; without it no later refresh could
    // bring the controller back.
    EXPECT_TRUE(c->hasOperation("OperationReadControllerInfo"));
    EXPECT_EQ(ArrayLettered("A"), a);
    EXPECT_EQ(Drive(0), drive);
    // The array was not at fault, but its operations need a working controller. A status change
    // above must therefore reach the operation lists below.
    EXPECT_FALSE(a->hasOperation("OperationCreateLogicalDrive"));
    EXPECT_FALSE(a->IsStale());

    c->Refresh(refresh);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Ok");
    EXPECT_FALSE(c->hasAttribute("ControllerMessages"));
    EXPECT_TRUE(c->hasOperation("OperationDiscoverArrays"));
    EXPECT_TRUE(a->hasOperation("OperationCreateLogicalDrive"));

    // The same single failure, this time during a re-enumeration. With the controller "Failed" its
    // arrays are not searched for, and devices not found again become stale.
    Inject(ArrayTest::Failing(0x64, -1, 1));
    system->Reenumerate(1);
    EXPECT_EQ(Controllers().size(), 1u);
    EXPECT_EQ(Controller(), c);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Failed");
    EXPECT_TRUE(Arrays().empty());
    EXPECT_TRUE(a->IsStale());
    EXPECT_TRUE(drive->IsStale());

    system->Reenumerate(1);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Ok");
    ASSERT_TRUE(ArrayLettered("A"));
    // Compares the unique id, not the pointer: the old array is stale, and what must survive is
    // the name by which callers find it.
    EXPECT_EQ(ArrayLettered("A")->getValueFor("UniqueID"), arrayId);
    EXPECT_TRUE(ArrayLettered("A")->hasOperation("OperationCreateLogicalDrive"));
    EXPECT_TRUE(Drive(0));
}

// The operation works as a tree of choices: picking a level decides which stripe sizes and which
// default are offered next. The rows cover what changes by model and by double parity support.
TEST_F(ControllerRoad, CapabilityTreeByModel) {
    // A null in the xdp column leaves the attribute unset, which must offer no xdp, just as
    // "False" does.
    struct Row {
        std::string model;
        const char* xdp;
        const char* levels;
        const char* raid5Stripes;
        const char* raid5Default;
    };
    const Row rows[] = {
        {"RC-6100", "False", "raid0*-*raid1*-*raid5", "16*-*32*-*64*-*128", "32"},
        {M().sharedPciIdModel, nullptr, "raid0*-*raid1*-*raid4*-*raid5", "16*-*32*-*64*-*128", "32"},
        {M().wideStripeBoxModel, "True", "raid0*-*raid1*-*raid5*-*xdp", "16*-*32*-*64*-*128*-*256*-*512", "256"},
        {M().sharedSlotControllerModel, "True", "raid0*-*raid1*-*raid5*-*xdp", "16*-*32*-*64*-*128*-*256*-*512", "128"},
        {M().wideStripeXdpBoxModel, "True", "raid0*-*raid1*-*raid5*-*xdp", "16*-*32*-*64*-*128*-*256*-*512", "128"},
    };
    for (const Row& r : rows) {
        auto c = boost::make_shared<Schema::ArrayController>(1, 0);
        c->SetAttribute("ControllerName", r.model);
        if (r.xdp) c->SetAttribute("IsXDPSupported", r.xdp);
        // Name and support are set first, because the operations are bound from the controller's
        // state at this point.
        c->RebuildOperations();
        auto op = boost::dynamic_pointer_cast<Operations::ReadExtraControllerInfo>(
            c->getOperation("OperationReadExtraControllerInfo"));
        ASSERT_TRUE(op) << r.model;
        EXPECT_EQ(op->getValueFor("RaidLevel"), r.levels) << r.model;
        // Picking a level must narrow the offered stripe sizes at once, without another rebuild.
        op->SetArgument("RaidLevel", "raid5");
        EXPECT_EQ(op->getValueFor("StripeSize"), r.raid5Stripes) << r.model;
        EXPECT_EQ(op->getValueFor("DefaultStripeSize"), r.raid5Default) << r.model;
        // The new level replaces the earlier choice of raid5. Its stripe sizes and default are the
        // same for each model in the table.
        op->SetArgument("RaidLevel", "raid0");
        EXPECT_EQ(op->getValueFor("StripeSize"), "16*-*32*-*64*-*128*-*256*-*512");
        EXPECT_EQ(op->getValueFor("DefaultStripeSize"), "256");
        // Clearing the arguments drops the choice made but must keep the list of levels on offer.
        op->ClearArgumentList();
        EXPECT_TRUE(op->hasAttribute("RaidLevel"));
    }
    auto wideXdp = boost::make_shared<Schema::ArrayController>(1, 0);
    wideXdp->SetAttribute("ControllerName", M().wideStripeBoxModel);
    wideXdp->SetAttribute("IsXDPSupported", "True");
    wideXdp->RebuildOperations();
    // Goes through the base class to push a choice directly, the other way to descend in the tree
    // besides SetArgument.
    auto op = boost::dynamic_pointer_cast<Core::CapabilityStack>(wideXdp->getOperation("OperationReadExtraControllerInfo"));
    ASSERT_TRUE(op);
    op->Push(Core::Choice("RaidLevel", "xdp"));
    EXPECT_EQ(op->getValueFor("StripeSize"), "16*-*32*-*64*-*128*-*256*-*512");
    EXPECT_EQ(op->getValueFor("DefaultStripeSize"), "256");
    // The other wide box widens xdp too, but keeps its default; a wide controller keeps xdp narrow.
    const struct {
        // Range and default are separate rules: one row offers stripes up to 512 and still keeps
        // 32 as the default.
        std::string model;
        const char* stripes;
        const char* defaultStripe;
    } xdpRows[] = {{M().wideStripeXdpBoxModel, "16*-*32*-*64*-*128*-*256*-*512", "32"},
                   {M().sharedSlotControllerModel, "16*-*32*-*64*-*128", "32"}};
    for (const auto& r : xdpRows) {
        auto c = boost::make_shared<Schema::ArrayController>(1, 0);
        c->SetAttribute("ControllerName", r.model);
        c->SetAttribute("IsXDPSupported", "True");
        c->RebuildOperations();
        auto xdp = boost::dynamic_pointer_cast<Core::CapabilityStack>(c->getOperation("OperationReadExtraControllerInfo"));
        ASSERT_TRUE(xdp) << r.model;
        xdp->Push(Core::Choice("RaidLevel", "xdp"));
        EXPECT_EQ(xdp->getValueFor("StripeSize"), r.stripes) << r.model;
        EXPECT_EQ(xdp->getValueFor("DefaultStripeSize"), r.defaultStripe) << r.model;
    }
}

// The table is picked afresh from the controller at each call: a change of its model or of
// its xdp support shows at the next, and a table already handed out stays as it was.
TEST(ControllerLevelTable, FollowsTheControllerAsItChanges) {
    // Writes each level as name, slash, number of stripe sizes and, with no space, the default. So
    // "raid0/6256" is six sizes with default 256, and "raid5/432" is four sizes with default 32.
    const auto names = [](const std::vector<Operations::ReadExtraControllerInfo::OfferedLevel>& table) {
        std::string out;
        for (const auto& level : table) out += level.name + "/" + std::to_string(level.stripes.size()) + level.defaultStripe + " ";
        return out;
    };
    Schema::ArrayController c(1, 0);
    c.SetAttribute("ControllerName", "RC-6100");
    c.SetAttribute("IsXDPSupported", "False");
    // Held by reference to the end of the test, where it is compared again. Later calls for other
    // models may neither change this table nor end its life.
    const auto& narrow = Operations::ReadExtraControllerInfo::LevelTable(c);
    EXPECT_EQ(names(narrow), "raid0/6256 raid1/6256 raid5/432 ");
    c.SetAttribute("IsXDPSupported", "True");
    // Support for xdp adds one level at the end and leaves the entries before it as they were.
    EXPECT_EQ(names(Operations::ReadExtraControllerInfo::LevelTable(c)), "raid0/6256 raid1/6256 raid5/432 xdp/432 ");
    c.SetAttribute("ControllerName", M().wideStripeBoxModel);
    EXPECT_EQ(names(Operations::ReadExtraControllerInfo::LevelTable(c)), "raid0/6256 raid1/6256 raid5/6256 xdp/6256 ");
    c.SetAttribute("ControllerName", M().sharedPciIdModel);
    c.RemoveAttribute("IsXDPSupported");
    // With support removed xdp is gone again, and this model brings raid4 in its place in the
    // order, before raid5.
    EXPECT_EQ(names(Operations::ReadExtraControllerInfo::LevelTable(c)), "raid0/6256 raid1/6256 raid4/432 raid5/432 ");
    EXPECT_EQ(names(narrow), "raid0/6256 raid1/6256 raid5/432 ");
}

// Two separate rules: the check on the format version of the logical drives after the read, and
// the filter that decides which controllers may be asked about expansion.
TEST(ControllerPostRead, NewerConfigurationFormatsAndExpansionFilter) {
    auto c = boost::make_shared<Schema::ArrayController>(1, 0);
    c->SetAttribute("ControllerStatus", "Ok");
    auto ld = boost::make_shared<Schema::GenericDevice>("logicaldrive");
    ld->SetAttribute("ConfigModMajorVersion", "8");
    c->AddChild(ld);
    // One operation object is performed twice, so its second result must not depend on the first.
    auto post = boost::make_shared<Operations::ReadExtraControllerInfoPost>();
    c->perform(post);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Ok");
    // Version 8 is still accepted and 9 is the first one too new. A single such logical drive is
    // enough to disable the whole controller.
    ld->SetAttribute("ConfigModMajorVersion", "9");
    c->perform(post);
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Disabled");
    EXPECT_EQ(c->getValueFor("ControllerMessages"), "NeedUpdatedConfigModVersion");

    Operations::ReadExpansionAbility::ReadExpansionAbilityFilter filter;
    Schema::ArrayController integrated(1, 0);
    integrated.SetAttribute("ControllerName", M().integratedControllerModel);
    // For the integrated model the firmware must be recent enough: 1.10 is refused and 1.12
    // accepted, so the bound lies between them.
    integrated.SetAttribute("FirmwareVersion", "1.10");
    EXPECT_FALSE(filter.Accept(integrated));
    integrated.SetAttribute("FirmwareVersion", "1.12");
    EXPECT_TRUE(filter.Accept(integrated));
    integrated.SetAttribute("ControllerName", M().sharedSlotControllerModel);
    EXPECT_TRUE(filter.Accept(integrated));
    // Without a firmware version the filter refuses, even for a model it accepted a moment ago. An
    // unknown version does not count as a new one.
    integrated.RemoveAttribute("FirmwareVersion");
    EXPECT_FALSE(filter.Accept(integrated));
}
