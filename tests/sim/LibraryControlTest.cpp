// The simulated library's request log, fault injection and reset.
#include "access/quillon.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A 0x8001 block of this build's layout.
std::vector<uint8_t> ControllerBlock(uint8_t opcode, uint32_t parameter, uint8_t unit, void* data, uint32_t length,
                                     uint8_t* sense, uint32_t location) {
    constexpr std::size_t A = sizeof(void*);
    std::vector<uint8_t> b(25 + 2 * A, 0);
    auto put = [&](std::size_t at, std::size_t width, uint64_t v) {
        for (std::size_t i = 0; i < width; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 1, opcode);
    put(1, 4, parameter);
    put(5, 1, unit);
    put(6, A, reinterpret_cast<uintptr_t>(data));
    put(6 + A, 4, length);
    put(14 + A, A, reinterpret_cast<uintptr_t>(sense));
    put(14 + 2 * A, 4, 32);
    put(21 + 2 * A, 4, location);
    return b;
}

uint32_t EmbeddedHandle() {
    uint32_t h = 0;
    Sim::Control::WithHost([&](Sim::Host& host) { h = host.FindController("embedded-0")->handle; });
    return h;
}

struct Sent {
    QuillonCode code;
    uint8_t status;
    uint16_t completion;
};

Sent SendConfigSense(uint32_t handle, uint8_t unit) {
    uint8_t data[512] = {};
    uint8_t sense[32] = {};
    std::vector<uint8_t> b = ControllerBlock(0x50, 0, unit, data, 512, sense, 0);
    const QuillonCode code = QuillonControlObject(handle, 0x8001, 1, b.data(), uint32_t(b.size()), 0, 0);
    constexpr std::size_t A = sizeof(void*);
    return {code, b[18 + 2 * A], uint16_t(b[19 + 2 * A] | (b[20 + 2 * A] << 8))};
}

class LibraryControl : public ::testing::Test {
protected:
    void SetUp() override { Sim::Control::Reset(); }
    void TearDown() override { Sim::Control::Reset(); }
};

}  // namespace

TEST_F(LibraryControl, LogsEveryRequestWithItsFields) {
    const uint32_t handle = EmbeddedHandle();
    uint32_t root = 0, child = 0;
    ASSERT_EQ(QuillonOpenObject(0, 0x4002, &root, 0, 0), 0u);
    ASSERT_EQ(QuillonEnumObject(root, 0x8000, 0, &child, 0, 0), 0u);
    EXPECT_EQ(child, handle);
    EXPECT_EQ(QuillonEnumObject(root, 0x8000, 3, &child, 0, 0), 3u);
    uint8_t data[512] = {}, sense[32] = {};
    std::vector<uint8_t> b = ControllerBlock(0x20, 77, 1, data, 512, sense, 1);
    ASSERT_EQ(QuillonControlObject(handle, 0x8001, 1, b.data(), uint32_t(b.size()), 0, 0), 0u);

    const auto log = Sim::Control::RequestLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].number, 1u);
    EXPECT_EQ(log[0].call, Sim::Call::OpenObject);
    EXPECT_EQ(log[0].code, 0x4002u);
    EXPECT_EQ(log[2].index, 3u);
    EXPECT_EQ(log[2].result, 3u);
    const Sim::RequestLogEntry& c = log[3];
    EXPECT_EQ(c.number, 4u);
    EXPECT_EQ(c.handle, handle);
    EXPECT_EQ(c.code, 0x8001u);
    EXPECT_EQ(c.mode, 1u);
    EXPECT_EQ(c.opcode, 0x20);
    EXPECT_EQ(c.parameter, 77u);
    EXPECT_EQ(c.unit, 1);
    EXPECT_EQ(c.location, 1u);
    EXPECT_EQ(c.length, 512u);

    // A block of the wrong size is refused.
    EXPECT_NE(QuillonControlObject(handle, 0x8001, 1, b.data(), 33 + 41 - uint32_t(b.size()), 0, 0), 0u);
}

TEST_F(LibraryControl, FaultsMatchHandleCommandUnitAndCallNumber) {
    const uint32_t handle = EmbeddedHandle();
    Sim::Fault byUnit = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    byUnit.unit = 2;
    byUnit.command = 0x50;
    Sim::Control::InjectFault(byUnit);
    EXPECT_EQ(SendConfigSense(handle, 1).completion, 0);
    EXPECT_EQ(SendConfigSense(handle, 2).completion, 1);
    EXPECT_EQ(SendConfigSense(handle, 2).status, 2);

    Sim::Control::Reset();
    Sim::Fault byNumber = Sim::Fault::Code(Sim::Call::ControlObject, 12);
    byNumber.number = 2;
    Sim::Control::InjectFault(byNumber);
    EXPECT_EQ(SendConfigSense(handle, 0).code, 0u);
    EXPECT_EQ(SendConfigSense(handle, 0).code, 12u);
    EXPECT_EQ(SendConfigSense(handle, 0).code, 0u);

    Sim::Control::Reset();
    Sim::Fault other = Sim::Fault::Code(Sim::Call::ControlObject, 12);
    other.handle = handle + 1000;
    Sim::Control::InjectFault(other);
    EXPECT_EQ(SendConfigSense(handle, 0).code, 0u);

    // A silent transport answers 0 and does nothing: no status, no data.
    Sim::Control::Reset();
    Sim::Fault silent;
    silent.call = Sim::Call::ControlObject;
    silent.action = Sim::Fault::Action::Silent;
    Sim::Control::InjectFault(silent);
    const Sent s = SendConfigSense(handle, 40);  // unit 40 would be rejected
    EXPECT_EQ(s.code, 0u);
    EXPECT_EQ(s.completion, 0);
    EXPECT_EQ(s.status, 0);
}

TEST_F(LibraryControl, ResetRestoresTheHostAndClearsLogAndFaults) {
    const uint32_t handle = EmbeddedHandle();
    Sim::Control::InjectFault(Sim::Fault::Code(Sim::Call::InitStatus, 1));
    EXPECT_EQ(QuillonInitStatus(), 1u);
    Sim::Control::WithHost([](Sim::Host& h) { h.FindController("embedded-0")->drives.clear(); });
    Sim::Control::Reset();
    EXPECT_TRUE(Sim::Control::RequestLog().empty());
    EXPECT_EQ(QuillonInitStatus(), 0u);
    EXPECT_EQ(Sim::Control::RequestLog().front().number, 1u);
    Sim::Control::WithHost([](Sim::Host& h) { EXPECT_EQ(h.FindController("embedded-0")->drives.size(), 2u); });
    EXPECT_EQ(EmbeddedHandle(), handle) << "handles are stable across resets";
}

TEST_F(LibraryControl, UnknownHandlesAndKindsAreRefused) {
    uint8_t buffer[96] = {};
    uint32_t length = sizeof buffer;
    EXPECT_NE(QuillonGetObjectInfo(0xDEAD, 1, 0, buffer, &length), 0u);
    const uint32_t handle = EmbeddedHandle();
    EXPECT_NE(QuillonGetObjectInfo(handle, 6, 0, buffer, &length), 0u) << "a controller has no target record";
    length = 10;
    EXPECT_NE(QuillonGetObjectInfo(handle, 1, 0, buffer, &length), 0u) << "buffer too small";
    EXPECT_EQ(length, 96u);
    const uint8_t zeros[10] = {};
    EXPECT_EQ(QuillonSetObjectInfo(handle, 0x6001, 0, zeros, 10), 0u);
    EXPECT_NE(QuillonSetObjectInfo(handle, 0x6002, 0, zeros, 10), 0u);
}

TEST(LibraryControlConcurrency, RequestsFromManyThreads) {
    Sim::Control::Reset();
    const uint32_t handle = EmbeddedHandle();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                if (SendConfigSense(handle, uint8_t(t)).completion != 0) ++failures;
        });
    }
    for (int i = 0; i < 50; ++i) Sim::Control::RequestLog();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Sim::Control::RequestLog().size(), 800u);
    Sim::Control::Reset();
}
