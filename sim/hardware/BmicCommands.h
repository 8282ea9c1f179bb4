#pragma once
// The controller (BMIC) commands the simulated controllers know. Each is one row of a table:
// opcode, data direction, data length and a handler over the controller's state. A command
// that is not in the table is rejected like a controller rejects an invalid opcode.
#include "sim/hardware/Model.h"
#include "sim/hardware/Outcome.h"

#include <cstdint>
#include <functional>

namespace Sim {

enum class DataFlow { In, Out };  // In: from the controller to the host

struct BmicCall {
    Host& host;
    Controller& controller;
    uint8_t opcode;
    uint32_t parameter;
    uint8_t unit;
    uint32_t location;
    uint32_t mode;  // 1 read, 2 write, 3 other
    uint8_t* data;
    uint32_t length;
};

using BmicHandler = std::function<Outcome(BmicCall&)>;

struct BmicCommandRow {
    uint8_t opcode;
    const char* name;
    DataFlow flow;
    uint32_t length;
    BmicHandler handler;
};

const BmicCommandRow* FindBmicCommand(uint8_t opcode);
// Checks the request against the command's row and runs it.
Outcome ExecuteBmic(BmicCall& call);

}  // namespace Sim
