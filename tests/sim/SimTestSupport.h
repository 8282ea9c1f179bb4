#pragma once
// Controller commands sent straight to the hardware model of a host built from a description.
#include "sim/hardware/BmicCommands.h"
#include "sim/hardware/HostLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace SimTest {

inline std::unique_ptr<Sim::Host> Load(const std::string& json) {
    std::string error;
    auto host = Sim::LoadHostText(json, "test host", error);
    EXPECT_NE(host, nullptr) << error;
    return host;
}

struct Sent {
    Sim::Outcome outcome;
    Sim::Bytes data;
};

// A data-in command of `length` bytes, or a data-out command carrying `out`.
inline Sent Send(Sim::Host& host, Sim::Controller& c, uint8_t opcode, uint32_t length, uint8_t unit = 0,
                 uint32_t parameter = 0, const Sim::Bytes* out = nullptr) {
    Sent s;
    s.data = out ? *out : Sim::Bytes(length, 0);
    Sim::BmicCall call{host, c, opcode, parameter, unit, 0, out ? 2u : 1u, s.data.data(),
                       static_cast<uint32_t>(s.data.size())};
    s.outcome = Sim::ExecuteBmic(call);
    return s;
}

inline uint64_t LE(const Sim::Bytes& b, std::size_t at, std::size_t width) { return Sim::LoadLE(b.data() + at, width); }
inline std::string Text(const Sim::Bytes& b, std::size_t at, std::size_t width) {
    std::string s(reinterpret_cast<const char*>(b.data() + at), width);
    return s.substr(0, s.find('\0'));
}

// A rejected controller command: completion code 1, CHECK CONDITION, ILLEGAL REQUEST.
inline void ExpectRefused(const Sim::Outcome& o, uint8_t asc) {
    EXPECT_EQ(o.completionCode, 1);
    EXPECT_EQ(o.scsiStatus, 2);
    ASSERT_EQ(o.sense.size(), 18u);
    EXPECT_EQ(o.sense[2], 5);
    EXPECT_EQ(o.sense[12], asc);
}

}  // namespace SimTest
