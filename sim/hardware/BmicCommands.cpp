#include "sim/hardware/BmicCommands.h"

#include <cstring>
#include <vector>

namespace Sim {
namespace {

// Named records and their sizes.
struct RecordKind {
    const char* name;
    std::size_t size;
};

const std::vector<RecordKind>& RecordKinds() {
    static const std::vector<RecordKind> kinds = {
        {"IdentifyController", 512},
        {"ControllerParameters", 512},
        {"LogicalDriveConfig", 512},
    };
    return kinds;
}

Outcome InvalidField() { return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::InvalidFieldInCdb); }
Outcome NoSuchUnit() { return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::LunNotSupported); }

// A record the controller keeps: sense commands return it as it stands, set commands
// replace it. A record kept per logical drive exists for every number the controller can hold.
enum class Keyed { Controller, LogicalDrive };

BmicHandler Record(const char* name, Keyed keyed = Keyed::Controller) {
    return [=](BmicCall& c) {
        if (keyed == Keyed::LogicalDrive && c.unit >= kMaxLogicalDrives) return NoSuchUnit();
        Bytes& r = c.controller.Record(name, keyed == Keyed::LogicalDrive ? c.unit : 0);
        if (r.size() < c.length) return InvalidField();
        if (c.mode == 1)
            std::memcpy(c.data, r.data(), c.length);
        else
            std::memcpy(r.data(), c.data, c.length);
        return Outcome::Success();
    };
}

// ReadLogDrv and WriteLogDrv: the parameter word is the block number.
Outcome Block(BmicCall& c) {
    LogicalDrive* d = c.controller.Drive(c.unit);
    if (d == nullptr) return NoSuchUnit();
    const bool done = c.mode == 1 ? d->blocks.Read(c.parameter, c.data) : d->blocks.Write(c.parameter, c.data);
    return done ? Outcome::Success() : Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::LbaOutOfRange);
}

const std::vector<BmicCommandRow>& Table() {
    static const std::vector<BmicCommandRow> table = {
        {0x11, "IdentifyCtrl", DataFlow::In, 512, Record("IdentifyController")},
        {0x20, "ReadLogDrv", DataFlow::In, 512, Block},
        {0x30, "WriteLogDrv", DataFlow::Out, 512, Block},
        {0x50, "SenseLogDrvConfiguration", DataFlow::In, 512, Record("LogicalDriveConfig", Keyed::LogicalDrive)},
        {0x51, "SetLogDrvConfiguration", DataFlow::Out, 512, Record("LogicalDriveConfig", Keyed::LogicalDrive)},
        {0x63, "SetCtrlParameters", DataFlow::Out, 512, Record("ControllerParameters")},
        {0x64, "SenseCtrlParameters", DataFlow::In, 512, Record("ControllerParameters")},
    };
    return table;
}

}  // namespace

std::size_t RecordSize(const std::string& name) {
    for (const RecordKind& k : RecordKinds())
        if (name == k.name) return k.size;
    return 0;
}

std::vector<std::string> RecordNames() {
    std::vector<std::string> names;
    for (const RecordKind& k : RecordKinds()) names.push_back(k.name);
    return names;
}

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
