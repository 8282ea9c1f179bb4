// Every operation that writes to a controller or a switch, swept: each controller and SCSI
// command of its run failed in turn, each request answered silently, and each data-in request
// answered with a lie. After every faulted run the Status tells the truth, the hardware holds
// the old or the new state, no record whose read failed is written, no data drive lost its
// place, and the re-enumerated tree is the tree the hardware gives.
#include "AccessHost.h"
#include "DriveHost.h"
#include "FaultSweep.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using SweepTest::FaultKind;
using Arguments = std::vector<std::pair<std::string, std::string>>;

enum class Host {
    Drives,         // DriveTest::kHost: controller c0 (RC-5300) with arrays A and B, drives 6 and 7 free
    ExpandFailed,   // the same, its logical drive 1 held after a failed expansion
    MediumReady,    // the same, its logical drive 1 waiting for an exchanged medium
    Default,        // the configured default host: embedded-0 (RC5300S0001), the switches
    Access,         // AccessTest::HostJson with access control on in both enclosures
    AccessOff,      // AccessTest::HostJson with access control off
};

// The ctest entry a row runs in, with each kind of fault: the rows on the default host, whose
// every fault is followed by reading a large tree twice, in two parts.
enum class Part { Small, Geometry, Settings };

// The device a row runs on: a controller by serial number or model name (none: the whole
// host), then below it the first device of that type with that attribute value.
struct Target {
    const char* controller;
    const char* type = nullptr;
    const char* attribute = nullptr;
    const char* value = nullptr;
};

// A second operation of the swept run, on another device.
struct Then {
    Target device;
    const char* operation = nullptr;
};

struct Row {
    const char* name;
    Part part;
    Host host;
    Target device;
    const char* operation;
    Arguments arguments;
    // Performed on the device, without arguments, before the swept run.
    const char* first = nullptr;
    // Names the fifth judge leaves out: attributes only the operation itself sets.
    std::vector<std::string> unread = {};
    // Controller commands whose all-zero answer is a true one in this run (see emptyIsTrue).
    std::vector<uint8_t> emptyIsTrue = {};
    Then then = {};
};

const char* kFirstGenerationOn = R"(, "accessControlEnabled": true, "accessList": [{"wwn": "50060B0000112233"}])";
const char* kLoggedIn = R"(, "loggedIn": [{"wwn": "500508B200712345"}, {"wwn": "50060B0000112233"}])";

std::string DrivesHostWith(const std::string& flag) {
    std::string text = DriveTest::kHost;
    const std::string at = "\"headerBlock\": 196";
    text.replace(text.find(at), at.size(), at + ", \"" + flag + "\": true");
    return text;
}

const std::string kOwn = AccessTest::kOwnPort, kPeer = AccessTest::kPeerPort;
// The lock is the controller's, held for this host: no read of the tree can tell it.
const std::vector<std::string> kLockState = {"ControllerLockState", "OperationUnlockController"};
// A new logical drive's record starts from the one sensed for its number, which is all zero for
// a free number; a controller without a cache board answers a cache record of zeros.
const std::vector<uint8_t> kNewDrive = {0x50, 0xC1};
// A deletion writes the sensed record back with its data drives cleared whatever came back.
const std::vector<uint8_t> kDeletion = {0x50};
// "ContainsData", once a signature was read, stays on the drive, its array and its controller
// after the signatures are wiped: no later read removes it.
const std::vector<std::string> kOnceData = {"ContainsData"};
// An array found again keeps its letter, so the arrays after a deleted one keep theirs where a
// fresh tree letters them from A.
const std::vector<std::string> kLettersKept = {"ContainsData", "ArrayLetter"};
// A blink merged into the current state reads a record of zeros while no light blinks.
const std::vector<uint8_t> kNoLightOn = {0x17};

// One row per operation that writes to a controller or a switch.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // Configuration records.
        {"CreateLogicalDrive", Part::Small, Host::Drives, {"RC-5300", "array", "ArrayLetter", "B"},
         "OperationCreateLogicalDrive", {}, nullptr, {}, kNewDrive},
        // An array holds nothing until its first logical drive is made.
        {"CreateArray", Part::Small, Host::Drives, {"RC-5300"}, "OperationCreateArray", {{"DataDriveList", "6*-*7"}},
         nullptr, {}, kNewDrive, {{"RC-5300", "array", "ArrayLetter", "C"}, "OperationCreateLogicalDrive"}},
        {"ManageSpareDrive", Part::Small, Host::Drives, {"RC-5300", "array", "ArrayLetter", "A"},
         "OperationManageSpareDrive", {{"Add", "6"}}},
        {"DeleteLogicalDrive", Part::Small, Host::Drives, {"RC-5300", "logicaldrive", "DriveNumber", "1"},
         "OperationDeleteLogicalDrive", {}, nullptr, kOnceData, kDeletion},
        {"DeleteArray", Part::Small, Host::Drives, {"RC-5300", "array", "ArrayLetter", "A"}, "OperationDeleteArray", {},
         nullptr, kLettersKept, kDeletion},
        {"ClearConfiguration", Part::Small, Host::Drives, {"RC-5300"}, "OperationClearConfiguration", {}, nullptr,
         kLettersKept, kDeletion},
        {"ExtendLogicalDrive", Part::Geometry, Host::Default, {"RC5300S0001", "logicaldrive", "DriveNumber", "0"},
         "OperationExtendLogicalDrive", {{"UseableBlocks", "8160000"}}},
        {"MigrateLogicalDrive", Part::Geometry, Host::Default, {"RC5300S0001", "logicaldrive", "DriveNumber", "0"},
         "OperationMigrateLogicalDrive", {{"RaidLevel", "raid0"}, {"StripeSize", "128"}}},
        {"ExpandArray", Part::Geometry, Host::Default, {"RC5300S0001", "array", "ArrayLetter", "A"},
         "OperationExpandArray", {{"DataDriveList", "6"}}},
        {"ReenableAfterFailedExpansion", Part::Small, Host::ExpandFailed,
         {"RC-5300", "logicaldrive", "DriveNumber", "1"}, "OperationReenableLogicalDrive", {}},
        {"ReenableExchangedMedium", Part::Small, Host::MediumReady, {"RC-5300", "logicaldrive", "DriveNumber", "1"},
         "OperationReenableLogicalDrive", {}},
        // Controller parameters and cache settings.
        {"SetRebuildPriority", Part::Geometry, Host::Default, {"RC5300S0001"}, "OperationSetRebuildPriority",
         {{"RebuildPriority", "Low"}}},
        {"SetExpandPriority", Part::Geometry, Host::Default, {"RC5300S0001"}, "OperationSetExpandPriority",
         {{"ExpandPriority", "High"}}},
        {"SetSurfaceDelay", Part::Settings, Host::Default, {"RC5300S0001"}, "OperationSetSurfaceDelay",
         {{"SurfaceAnalysisDelay", "1"}}},
        {"SetHardwareName", Part::Small, Host::Access, {"EB8500S0007"}, "OperationSetHardwareName",
         {{"Boxname", "NEW"}}},
        {"SetCacheRatio", Part::Settings, Host::Default, {"RC5300S0001"}, "OperationSetCacheRatio",
         {{"CacheRatio", "0/100"}}},
        {"ManageArrayAccelerator", Part::Settings, Host::Default, {"RC5300S0001"}, "OperationManageArrayAccelerator",
         {{"ArrayAccelerator", "Disabled"}}},
        // The lock of a shared controller.
        {"LockController", Part::Small, Host::Access, {"EB8500S0007"}, "OperationLockController", {}, nullptr,
         kLockState},
        {"UnlockController", Part::Small, Host::Access, {"EB8500S0007"}, "OperationUnlockController", {},
         "OperationLockController", kLockState},
        // Access control, connection names and host modes.
        {"SetLMKACLOnAController", Part::Small, Host::Access, {"EB8500S0007"}, "OperationSetLMKACL",
         {{"Add", "21000000C9ABCDEF"}}},
        {"SetLMKACLOnALogicalDrive", Part::Small, Host::Access, {"EB8500S0007", "logicaldrive", "DriveNumber", "1"},
         "OperationSetLMKACL", {{"Add", kOwn}}},
        {"SetLMKACLFirstGeneration", Part::Small, Host::Access, {"EB7000S0001", "logicaldrive", "DriveNumber", "0"},
         "OperationSetLMKACL", {{"Add", kPeer}}},
        {"SetLMKStateOff", Part::Small, Host::Access, {"EB8500S0007"}, "OperationSetLMKState",
         {{"LMKAccessControlState", "disabled"}}},
        {"SetLMKStateOn", Part::Small, Host::AccessOff, {"EB8500S0007"}, "OperationSetLMKState",
         {{"LMKAccessControlState", "enabled"}}},
        {"SetLMKStateOffFirstGeneration", Part::Small, Host::Access,
         {"EB7000S0001", "logicaldrive", "DriveNumber", "0"}, "OperationSetLMKState",
         {{"LMKAccessControlState", "disabled"}}},
        {"SetLMKStateOnFirstGeneration", Part::Small, Host::AccessOff,
         {"EB7000S0001", "logicaldrive", "DriveNumber", "0"}, "OperationSetLMKState",
         {{"LMKAccessControlState", "enabled"}}},
        {"SetConnectionNames", Part::Small, Host::Access, {"EB8500S0007"}, "OperationSetConnectionNames",
         {{"Add", kOwn + "*-*Host A"}}},
        {"ManageHostModes", Part::Small, Host::Access, {"EB8500S0007"}, "OperationManageHostModes",
         {{"Manage", kPeer + "*-*Cluster"}}},
        // Fibre switch settings.
        {"UpdateFibreSwitchSettings", Part::Settings, Host::Default,
         {nullptr, "fibreswitch", "FibreSwitchName", "managed"}, "OperationUpdateFibreSwitchSettings",
         {{"IPAddress", "10*-*0*-*0*-*254"}}},
        // Maintenance blink on each device class.
        {"BlinkController", Part::Small, Host::Drives, {"RC-5300"}, "OperationMaintenanceBlink", {{"Duration", "60"}}},
        {"BlinkArray", Part::Small, Host::Drives, {"RC-5300", "array", "ArrayLetter", "A"}, "OperationMaintenanceBlink",
         {{"Duration", "60"}, {"Concatenate", "true"}}, nullptr, {}, kNoLightOn},
        {"BlinkLogicalDrive", Part::Small, Host::Drives, {"RC-5300", "logicaldrive", "DriveNumber", "2"},
         "OperationMaintenanceBlink", {{"Duration", "60"}}},
        {"BlinkPhysicalDrive", Part::Small, Host::Drives, {"RC-5300", "physicaldrive", "DriveNumber", "5"},
         "OperationMaintenanceBlink", {{"Duration", "60"}, {"Concatenate", "true"}}, nullptr, {}, kNoLightOn},
        {"BlinkFibreSwitch", Part::Settings, Host::Default, {nullptr, "fibreswitch", "FibreSwitchName", "managed"},
         "OperationMaintenanceBlink", {{"Duration", "60"}}},
    };
    return rows;
}

// No wait of an operation sleeps: a switch polled again after a fault answers at once.
class NoSleep : public Platform::ClockHooks {
public:
    Platform::LocalTime Now() override { return Platform::LocalTime{2004, 7, 3, 9, 7, 5}; }
    uint64_t Monotonic() override { return slept; }
    void Sleep(uint32_t milliseconds) override { slept += milliseconds; }
    uint64_t slept = 0;
};

class ConfigurationSweepTest : public ::testing::TestWithParam<std::tuple<std::size_t, FaultKind>> {
protected:
    void SetUp() override {
        Core::InitializeModule();
        Sim::Control::Reset();
        Schema::ArrayController::SetAllowedControllers("Disable", "");
        Platform::SetClockHooks(&clock);
    }
    void TearDown() override {
        Platform::SetClockHooks(nullptr);
        Core::TheStorageRoot.reset();
        Sim::Control::Reset();
    }

    static std::string HostText(Host host) {
        switch (host) {
        case Host::Drives: return DriveTest::kHost;
        case Host::ExpandFailed: return DrivesHostWith("expandFailed");
        case Host::MediumReady: return DrivesHostWith("mediaExchangeReady");
        case Host::Access: return AccessTest::HostJson(AccessTest::kEnabledLists, kFirstGenerationOn);
        case Host::AccessOff: return AccessTest::HostJson(kLoggedIn);
        case Host::Default: break;
        }
        return std::string();
    }
    // A fresh tree over the hardware as it is, read once.
    void NewTree() {
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
        Core::TheStorageRoot = system;
        system->Reenumerate(Core::Device::ReenumerateFull);
    }
    static void All(const Core::DevicePtr& top, Core::DeviceList& out) {
        if (!top->IsStale()) out.push_back(top);
        for (const Core::DevicePtr& child : top->Children()) All(child, out);
    }
    Core::DevicePtr Find(const Target& t) {
        Core::DeviceList all;
        All(system, all);
        Core::DevicePtr top = system;
        if (t.controller) {
            top = nullptr;
            for (const Core::DevicePtr& d : all)
                if (d->getValueFor("Type") == "arraycontroller" &&
                    (d->getValueFor("SerialNumber") == t.controller ||
                     d->getValueFor("ControllerName") == t.controller))
                    top = d;
            if (!top || !t.type) return top;
        }
        const std::string wanted = std::string(t.value ? t.value : "") == "managed"
                                       ? Core::Settings::Get().Models().managedSwitchModel
                                       : std::string(t.value ? t.value : "");
        Core::DeviceList below;
        All(top, below);
        for (const Core::DevicePtr& d : below)
            if (d->getValueFor("Type") == t.type && d->getValueFor(t.attribute) == wanted) return d;
        return nullptr;
    }
    Core::StatusPtr Perform(const Target& target, const char* operation, const Arguments& arguments) {
        const Core::DevicePtr device = Find(target);
        Core::OperationPtr op = device ? device->getOperation(operation) : nullptr;
        if (!op) return nullptr;
        for (const auto& a : arguments) op->SetArgument(a.first, a.second);
        return device->perform(op);
    }

    SweepTest::ConfigurationSweep Sweep(const Row& row) {
        SweepTest::ConfigurationSweep sweep;
        sweep.start = [this, &row] {
            const std::string text = HostText(row.host);
            std::string error;
            if (!text.empty() && !Sim::Control::LoadHostText(text, row.name, error)) ADD_FAILURE() << error;
            NewTree();
            if (row.first) Perform(row.device, row.first, {});
        };
        sweep.work = [this, &row] {
            Core::StatusPtr status = Perform(row.device, row.operation, row.arguments);
            if (status && status->getValue() == 1 && row.then.operation)
                status = Perform(row.then.device, row.then.operation, {});
            return status;
        };
        sweep.reenumerate = [this] { system->Reenumerate(Core::Device::ReenumerateFull); };
        sweep.rebuild = [this] { NewTree(); };
        sweep.tree = [this] { return SweepTest::TreeImage(system); };
        sweep.unread = row.unread;
        sweep.emptyIsTrue = [&row](const Sim::RequestLogEntry& e) {
            const std::vector<uint8_t>& opcodes = row.emptyIsTrue;
            return e.commandBlock.empty() && std::find(opcodes.begin(), opcodes.end(), e.opcode) != opcodes.end();
        };
        return sweep;
    }

    NoSleep clock;
    boost::shared_ptr<Schema::ModRoot> root;
    boost::shared_ptr<Schema::System> system;
};

TEST_P(ConfigurationSweepTest, EveryFaultLeavesTheTruth) {
    const Row& row = Rows().at(std::get<0>(GetParam()));
    const FaultKind kind = std::get<1>(GetParam());
    std::string failures;
    for (const std::string& f : Sweep(row).Run(kind)) failures += f;
    EXPECT_TRUE(failures.empty()) << row.name << " (" << SweepTest::KindName(kind) << "):\n" << failures;
}

std::vector<std::size_t> RowsOf(Part part) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < Rows().size(); ++i)
        if (Rows()[i].part == part) out.push_back(i);
    return out;
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<std::size_t, FaultKind>>& info) {
    return std::string(Rows().at(std::get<0>(info.param)).name) + "_" + SweepTest::KindName(std::get<1>(info.param));
}

const auto kKinds = ::testing::Values(FaultKind::Failing, FaultKind::Silent, FaultKind::Lying);
INSTANTIATE_TEST_SUITE_P(Small, ConfigurationSweepTest,
                         ::testing::Combine(::testing::ValuesIn(RowsOf(Part::Small)), kKinds), RowName);
INSTANTIATE_TEST_SUITE_P(Geometry, ConfigurationSweepTest,
                         ::testing::Combine(::testing::ValuesIn(RowsOf(Part::Geometry)), kKinds), RowName);
INSTANTIATE_TEST_SUITE_P(Settings, ConfigurationSweepTest,
                         ::testing::Combine(::testing::ValuesIn(RowsOf(Part::Settings)), kKinds), RowName);

}  // namespace
