#include "sim/hardware/BmicCommands.h"

#include <cstring>
#include <vector>

namespace Sim {
namespace {

// Named records, their size and whether they are kept per logical drive.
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

// A record the controller returns as it stands.
BmicHandler ReadRecord(const char* name) {
    return [name](BmicCall& c) {
        const Bytes& r = c.controller.Record(name);
        std::memcpy(c.data, r.data(), c.length);
        return Outcome::Success();
    };
}
BmicHandler WriteRecord(const char* name) {
    return [name](BmicCall& c) {
        Bytes& r = c.controller.Record(name);
        std::memcpy(r.data(), c.data, c.length);
        return Outcome::Success();
    };
}

// A record kept for every logical-drive number the controller can hold.
BmicHandler ReadUnitRecord(const char* name) {
    return [name](BmicCall& c) {
        if (c.unit >= kMaxLogicalDrives) return NoSuchUnit();
        const Bytes& r = c.controller.Record(name, c.unit);
        std::memcpy(c.data, r.data(), c.length);
        return Outcome::Success();
    };
}
BmicHandler WriteUnitRecord(const char* name) {
    return [name](BmicCall& c) {
        if (c.unit >= kMaxLogicalDrives) return NoSuchUnit();
        Bytes& r = c.controller.Record(name, c.unit);
        std::memcpy(r.data(), c.data, c.length);
        return Outcome::Success();
    };
}

Outcome ReadBlock(BmicCall& c) {
    LogicalDrive* d = c.controller.Drive(c.unit);
    if (d == nullptr) return NoSuchUnit();
    if (!d->blocks.Read(c.parameter, c.data))
        return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::LbaOutOfRange);
    return Outcome::Success();
}

Outcome WriteBlock(BmicCall& c) {
    LogicalDrive* d = c.controller.Drive(c.unit);
    if (d == nullptr) return NoSuchUnit();
    if (!d->blocks.Write(c.parameter, c.data))
        return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::LbaOutOfRange);
    return Outcome::Success();
}

const std::vector<BmicCommandSpec>& Table() {
    static const std::vector<BmicCommandSpec> table = {
        {0x11, "IdentifyCtrl", DataFlow::In, 512, ReadRecord("IdentifyController")},
        {0x20, "ReadLogDrv", DataFlow::In, 512, ReadBlock},
        {0x30, "WriteLogDrv", DataFlow::Out, 512, WriteBlock},
        {0x50, "SenseLogDrvConfiguration", DataFlow::In, 512, ReadUnitRecord("LogicalDriveConfig")},
        {0x51, "SetLogDrvConfiguration", DataFlow::Out, 512, WriteUnitRecord("LogicalDriveConfig")},
        {0x63, "SetCtrlParameters", DataFlow::Out, 512, WriteRecord("ControllerParameters")},
        {0x64, "SenseCtrlParameters", DataFlow::In, 512, ReadRecord("ControllerParameters")},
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

const BmicCommandSpec* FindBmicCommand(uint8_t opcode) {
    for (const BmicCommandSpec& s : Table())
        if (s.opcode == opcode) return &s;
    return nullptr;
}

Outcome ExecuteBmic(BmicCall& call) {
    const BmicCommandSpec* spec = FindBmicCommand(call.opcode);
    if (spec == nullptr) return Outcome::ControllerCheck(SenseKey::IllegalRequest, Asc::InvalidOpcode);
    const uint32_t expectedMode = spec->flow == DataFlow::In ? 1 : 2;
    if (call.mode != expectedMode || call.length != spec->length || call.data == nullptr) return InvalidField();
    return spec->handler(call);
}

}  // namespace Sim
