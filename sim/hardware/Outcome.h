#pragma once
// What a simulated device answers to one command: the completion code, SCSI status and
// fixed-format sense data.
#include "sim/hardware/Bytes.h"

#include <cstdint>

namespace Sim {

namespace SenseKey {
constexpr uint8_t NotReady = 0x02;
constexpr uint8_t IllegalRequest = 0x05;
}  // namespace SenseKey

namespace Asc {
constexpr uint8_t NotReady = 0x04;
constexpr uint8_t InvalidOpcode = 0x20;
constexpr uint8_t InvalidFieldInCdb = 0x24;
constexpr uint8_t LunNotSupported = 0x25;
constexpr uint8_t InvalidFieldInParameters = 0x26;
constexpr uint8_t LbaOutOfRange = 0x21;
constexpr uint8_t AccessDenied = 0x20;  // with qualifier 0x03: invalid management key
}  // namespace Asc

constexpr uint8_t kCheckCondition = 0x02;

inline Bytes FixedSense(uint8_t key, uint8_t asc, uint8_t qualifier) {
    Bytes s(18, 0);
    s[0] = 0x70;
    s[2] = key & 0x0F;
    s[7] = 10;
    s[12] = asc;
    s[13] = qualifier;
    return s;
}

struct Outcome {
    uint16_t completionCode = 0;
    uint8_t scsiStatus = 0;
    Bytes sense;

    bool Good() const { return completionCode == 0 && scsiStatus == 0; }

    static Outcome Success() { return Outcome(); }
    // A rejected controller command: completion code 1, CHECK CONDITION and sense.
    static Outcome ControllerCheck(uint8_t key, uint8_t asc, uint8_t qualifier = 0) {
        return Outcome{1, kCheckCondition, FixedSense(key, asc, qualifier)};
    }
    // A SCSI command carried out with CHECK CONDITION.
    static Outcome ScsiCheck(uint8_t key, uint8_t asc, uint8_t qualifier = 0) {
        return Outcome{0, kCheckCondition, FixedSense(key, asc, qualifier)};
    }
};

}  // namespace Sim
