#include "sim/hardware/BmicCommands.h"

#include "sim/hardware/AccessControlState.h"
#include "sim/hardware/ControllerRecords.h"
#include "sim/hardware/LogicalDriveConfig.h"

#include <cstring>
#include <vector>

namespace Sim {
namespace {

Outcome InvalidField() { return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::InvalidFieldInCdb); }
Outcome InvalidParameters() { return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::InvalidFieldInParameters); }
Outcome NoSuchUnit() { return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::LunNotSupported); }

Outcome Answer(BmicCall& c, const Bytes& record) {
    if (record.size() < c.length) return InvalidField();
    if (c.length > 0) std::memcpy(c.data, record.data(), c.length);
    return Outcome::Success();
}

// A controller record: sense answers it as the controller has it now; set stores it.
BmicHandler ControllerRecord(const char* name) {
    return [=](BmicCall& c) {
        if (c.mode == 1) return Answer(c, AnswerRecord(c.controller, name));
        Bytes& r = c.controller.Record(name);
        if (r.size() != c.length) return InvalidField();
        std::memcpy(r.data(), c.data, c.length);
        return Outcome::Success();
    };
}

// Commands addressed to a logical-drive number, which need not be configured.
using DriveHandler = Outcome (*)(BmicCall&, LogicalDrive*);
BmicHandler ForDrive(DriveHandler handler) {
    return [=](BmicCall& c) {
        if (c.unit >= kMaxLogicalDrives) return NoSuchUnit();
        return handler(c, c.controller.Drive(c.unit));
    };
}

Outcome SenseConfiguration(BmicCall& c, LogicalDrive* d) { return Answer(c, d ? d->config : Bytes(512, 0)); }
Outcome SenseStatus(BmicCall& c, LogicalDrive* d) { return Answer(c, LogicalDriveStatusRecord(c.controller, d)); }
Outcome IdentifyDrive(BmicCall& c, LogicalDrive* d) { return Answer(c, IdentifyLogicalDriveRecord(c.controller, d)); }

// A logical drive held offline is brought back: past a failed expansion, or with its exchanged
// medium accepted. A drive in neither state is refused.
Outcome BypassVolumeState(BmicCall&, LogicalDrive* d) {
    if (d == nullptr || !IsConfigured(d->config)) return NoSuchUnit();
    if (!d->expandFailed) return InvalidField();
    d->expandFailed = false;
    return Outcome::Success();
}
Outcome AcceptMediaExchange(BmicCall&, LogicalDrive* d) {
    if (d == nullptr || !IsConfigured(d->config)) return NoSuchUnit();
    if (!d->mediaExchangeReady) return InvalidField();
    d->mediaExchangeReady = false;
    return Outcome::Success();
}

// The identity a controller gives a logical drive it creates.
void NameNewDrive(const Controller& controller, LogicalDrive& d) {
    const uint32_t signature = static_cast<uint32_t>(LoadLE(d.config.data() + ConfigField::kSignature, 4));
    d.identity = Id16{0x60, 0x0A, 0x1B, 0x2C};
    StoreBE(d.identity.data() + 4, 4, controller.handle);
    StoreBE(d.identity.data() + 8, 4, signature);
    d.identity[15] = d.number;
    d.shortIdentity = signature;
}

// SetLogDrvConfiguration writes a new or cleared record, ChangeLogDrvConfiguration the changed
// record of a configured drive. A refused record changes nothing.
Outcome WriteConfiguration(BmicCall& c, bool change) {
    if (c.unit >= kMaxLogicalDrives) return NoSuchUnit();
    Controller& ctl = c.controller;
    LogicalDrive* existing = ctl.Drive(c.unit);
    const bool wasConfigured = existing != nullptr && IsConfigured(existing->config);
    Bytes record(c.data, c.data + c.length);
    std::string why;
    if (change && (!wasConfigured || !IsConfigured(record))) why = "no configured logical drive to change";
    if (why.empty() && AcceptConfiguration(ctl, c.unit, record, !change, why) &&
        (!change || AcceptChange(existing->config, record, why))) {
        if (existing == nullptr && !IsConfigured(record)) return Outcome::Success();
        const bool reshaped = change && IsReshaped(existing->config, record);
        LogicalDrive& d = ctl.drives[c.unit];
        d.number = c.unit;
        d.config = record;
        d.configured = true;
        if (IsConfigured(record)) {
            const uint64_t usable = UsableBlocksOf(record);
            if (!wasConfigured) {
                d.blocks = BlockStore(usable);
                NameNewDrive(ctl, d);
            } else if (d.blocks.BlockCount() != usable) {
                d.blocks.Resize(usable);
            }
        }
        if (reshaped) BeginTransformation(ctl, d);
        ctl.lastRejection.clear();
        return Outcome::Success();
    }
    ctl.lastRejection = why;
    return InvalidParameters();
}

Outcome SetConfiguration(BmicCall& c) { return WriteConfiguration(c, false); }
Outcome ChangeConfiguration(BmicCall& c) { return WriteConfiguration(c, true); }

// The drive number rides in the top byte of the parameter for a local controller and in the
// low byte for a remote one.
bool DeviceNumber(const BmicCall& c, uint8_t& number) {
    const uint32_t p = c.parameter;
    if (c.controller.remote ? p > 0xFF : (p & 0x00FFFFFFu) != 0) return false;
    number = static_cast<uint8_t>(c.controller.remote ? p : p >> 24);
    return true;
}

Outcome IdentifyPhysical(BmicCall& c) {
    uint8_t number = 0;
    if (!DeviceNumber(c, number)) return InvalidField();
    const PhysicalDrive* d = c.controller.Physical(number);
    if (d == nullptr) return InvalidField();
    if (d->failed) return Outcome::ControllerCheck(SenseKey::NotReady, Asc::NotReady, 0x03);
    return Answer(c, PhysicalDriveRecord(*d));
}

// The inquiry data of a non-disk device, passed through the controller.
Outcome PassThroughInquiry(BmicCall& c) {
    uint8_t number = 0;
    if (!DeviceNumber(c, number)) return InvalidField();
    auto it = c.controller.nonDiskDevices.find(number);
    if (it == c.controller.nonDiskDevices.end()) return InvalidField();
    return Answer(c, PassThroughInquiryRecord(it->second));
}

Outcome SetCache(BmicCall& c) {
    std::string why;
    return AcceptCacheWrite(c.controller, c.data, why) ? Outcome::Success() : InvalidParameters();
}

Outcome SetSurfaceDelay(BmicCall& c) {
    c.controller.identity.surfaceDelayTenths = static_cast<uint16_t>(LoadLE(c.data, 2));
    return Outcome::Success();
}

// ReadLogDrv and WriteLogDrv: the parameter word is the block number. The location word
// says which side of the controller the host is on: 1 for a controller inside the host, 0 for
// one in an enclosure; any other word is refused.
Outcome Block(BmicCall& c) {
    if (c.location != (c.controller.remote ? 0u : 1u)) return InvalidField();
    LogicalDrive* d = c.controller.Drive(c.unit);
    if (d == nullptr) return NoSuchUnit();
    const bool done = c.mode == 1 ? d->blocks.Read(c.parameter, c.data) : d->blocks.Write(c.parameter, c.data);
    return done ? Outcome::Success() : Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::LbaOutOfRange);
}

// The connection-name table the hosts sharing the controller read and write whole, and the
// ports logged in to it.
Outcome ConnectionNames(BmicCall& c) {
    if (c.mode == 1) return Answer(c, ConnectionNamesRecord(c.controller));
    std::string why;
    return AcceptConnectionNames(c.controller, c.data, why) ? Outcome::Success() : InvalidParameters();
}
Outcome LoggedInDevices(BmicCall& c) { return Answer(c, LoggedInDevicesRecord(c.controller)); }

// The lock of a controller that several hosts share: the parameter word asks to take it
// (0x80002400) or give it back (0x80000000); the answer word says who holds it now: 1 taken or
// released, 8 already held by the asking host, 4 held by another host.
Outcome LockManagement(BmicCall& c) {
    constexpr uint32_t kTake = 0x80002400u, kGive = 0x80000000u;
    if (c.parameter != kTake && c.parameter != kGive) return InvalidField();
    if (!c.controller.remote) return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::InvalidOpcode);
    auto& locks = SharedControllerLocks();
    const std::string lock = LockName(c.controller);
    auto held = locks.find(lock);
    uint32_t word = 1;
    if (held != locks.end() && held->second != c.host.name) {
        word = 4;
    } else if (c.parameter == kTake) {
        word = held != locks.end() ? 8 : 1;
        locks[lock] = c.host.name;
    } else if (held != locks.end()) {
        locks.erase(held);
    }
    StoreLE(c.data, 4, word);
    return Outcome::Success();
}

const std::vector<BmicCommandRow>& Table() {
    static const std::vector<BmicCommandRow> table = {
        {0x10, "IdentifyLogDrv", DataFlow::In, 512, ForDrive(IdentifyDrive)},
        {0x11, "IdentifyCtrl", DataFlow::In, 512, ControllerRecord("IdentifyController")},
        {0x12, "SenseLogDrvStatus", DataFlow::In, 1024, ForDrive(SenseStatus)},
        {0x15, "IdentifyPhyDrv", DataFlow::In, 512, IdentifyPhysical},
        {0x20, "ReadLogDrv", DataFlow::In, 512, Block},
        {0x30, "WriteLogDrv", DataFlow::Out, 512, Block},
        {0x50, "SenseLogDrvConfiguration", DataFlow::In, 512, ForDrive(SenseConfiguration)},
        {0x51, "SetLogDrvConfiguration", DataFlow::Out, 512, SetConfiguration},
        {0x54, "ChangeLogDrvConfiguration", DataFlow::Out, 512, ChangeConfiguration},
        {0x59, "SenseExpAbility", DataFlow::In, 512, ControllerRecord("ExpansionAbility")},
        {0x60, "SetSurfDelay", DataFlow::Out, 512, SetSurfaceDelay},
        {0x63, "SetCtrlParameters", DataFlow::Out, 512, ControllerRecord("ControllerParameters")},
        {0x64, "SenseCtrlParameters", DataFlow::In, 512, ControllerRecord("ControllerParameters")},
        {0x66, "SenseSubsystemInfo", DataFlow::In, 512, ControllerRecord("SubsystemInfo")},
        {0x67, "SenseExtrnBoxParam", DataFlow::In, 512, ControllerRecord("ExternalBoxParameters")},
        {0x70, "SenseSurfStatus", DataFlow::In, 1536, ControllerRecord("SurfaceStatus")},
        {0x16, "SetMaint", DataFlow::Out, 512, ControllerRecord("Maintenance")},
        {0x17, "SenseMaint", DataFlow::In, 512, ControllerRecord("Maintenance")},
        {0x52, "BypassVolState", DataFlow::Out, 512, ForDrive(BypassVolumeState)},
        {0xE0, "AcceptMedExchange", DataFlow::Out, 512, ForDrive(AcceptMediaExchange)},
        {0x82, "SenseRedundantParam", DataFlow::In, 512, ControllerRecord("RedundantParameters")},
        {0x92, "PassThroughSpecInq", DataFlow::In, 802, PassThroughInquiry},
        {0xC0, "SetCtrlCacheConfigStatus", DataFlow::Out, 512, SetCache},
        {0xC1, "SenseCtrlCacheConfigStatus", DataFlow::In, 512, ControllerRecord("CacheConfigStatus")},
        {0xD4, "LockMngnt", DataFlow::In, 4, LockManagement},
        {0xD6, "ServerNameWrite", DataFlow::Out, 2048, ConnectionNames},
        {0xD7, "ServerNameRead", DataFlow::In, 2048, ConnectionNames},
        {0xD8, "GetLoggedInDvces", DataFlow::In, 2040, LoggedInDevices},
    };
    return table;
}

}  // namespace

const BmicCommandRow* FindBmicCommand(uint8_t opcode) {
    for (const BmicCommandRow& s : Table())
        if (s.opcode == opcode) return &s;
    return nullptr;
}

Outcome ExecuteBmic(BmicCall& call) {
    const BmicCommandRow* row = FindBmicCommand(call.opcode);
    if (row == nullptr) return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::InvalidOpcode);
    const uint32_t expectedMode = row->flow == DataFlow::In ? 1 : 2;
    if (call.mode != expectedMode || call.length != row->length || call.data == nullptr) return InvalidField();
    return row->handler(call);
}

}  // namespace Sim
