#pragma once
// The SCSI commands the simulated devices know, one table row per operation code (and
// service action where the code has several). A command not in the table, or not meant for
// the object it reached, ends with CHECK CONDITION, ILLEGAL REQUEST.
#include "sim/hardware/Model.h"
#include "sim/hardware/Outcome.h"

#include <cstdint>
#include <functional>

namespace Sim {

struct ScsiCall {
    Host& host;
    HostObject& object;
    const uint8_t* cdb;
    uint8_t cdbLength;
    uint8_t* data;
    uint32_t length;
    bool dataOut;
};

using ScsiHandler = std::function<Outcome(ScsiCall&)>;

struct ScsiCommandRow {
    uint8_t opcode;
    int serviceAction;  // byte 1 AND 0x1F; -1 for any
    const char* name;
    ScsiHandler handler;
};

Outcome ExecuteScsi(ScsiCall& call);

// Device identification page (INQUIRY, EVPD, page 0x83) of a logical drive's volume.
Bytes IdentificationPage(const LogicalDrive& drive);

}  // namespace Sim
