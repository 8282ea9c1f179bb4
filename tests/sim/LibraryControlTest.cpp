// The simulated library's request log, fault injection and reset.
#include "access/quillon.h"
#include "core/Settings.h"
#include "sim/os/Disks.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>

namespace {

// The request blocks of this build, field by field: the 33- and 32-byte images of a 32-bit
// build, and the 64-bit images with 8-byte address fields in the same order.
struct ControllerLayout {
    // Apart from size, each member is a byte offset into the block, so every access has to go
    // through the layout and not through a fixed number. Bytes that no member names stay zero in
    // the blocks built here.
    std::size_t size, data, length, senseAddress, senseLength, status, completion, location;
};
struct ScsiLayout {
    std::size_t size, cdb, cdbLength, data, length, status, senseAddress, senseLength, completion;
};
constexpr bool kWide = sizeof(void*) == 8;
// Each address field adds 4 bytes in the wide image and shifts everything after it. The controller
// block has two, so 33 + 2 * 4 = 41, and length moves from 10 to 14 while senseAddress moves from
// 18 to 22. Location is the last field in both, 4 bytes wide: 37 + 4 = 41 and 29 + 4 = 33.
constexpr ControllerLayout kBmic = kWide ? ControllerLayout{41, 6, 14, 22, 30, 34, 35, 37}
                                         : ControllerLayout{33, 6, 10, 18, 22, 26, 27, 29};
// Three address fields here, so the wide block is 32 + 3 * 4 = 44 bytes. Status sits in front of
// the sense address and the two completion bytes end the block, unlike in the controller block.
constexpr ScsiLayout kScsi = kWide ? ScsiLayout{44, 0, 8, 9, 17, 29, 30, 38, 42} : ScsiLayout{32, 0, 4, 5, 9, 21, 22, 26, 30};
constexpr std::size_t kAddress = kWide ? 8 : 4;

// Writes the low byte first and drops whatever lies above the given width: width 4 and value 77
// give 4D 00 00 00. There is no bounds check, so at + width must not exceed the size of b.
void Put(std::vector<uint8_t>& b, std::size_t at, std::size_t width, uint64_t v) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A 0x8001 block of this build's layout.
std::vector<uint8_t> ControllerBlock(uint8_t opcode, uint32_t parameter, uint8_t unit, void* data, uint32_t length,
                                     uint8_t* sense, uint32_t location) {
    // The zero fill also clears status and completion. A request that nothing answers therefore
    // reads back as zeros, which the silent fault test relies on.
    std::vector<uint8_t> b(kBmic.size, 0);
    Put(b, 0, 1, opcode);
    Put(b, 1, 4, parameter);
    Put(b, 5, 1, unit);
    // The block holds the bare address, so data and sense must both outlive the control call made
    // with it.
    Put(b, kBmic.data, kAddress, reinterpret_cast<uintptr_t>(data));
    Put(b, kBmic.length, 4, length);
    Put(b, kBmic.senseAddress, kAddress, reinterpret_cast<uintptr_t>(sense));
    // The sense length is fixed, so each caller must pass a sense buffer of at least 32 bytes.
    Put(b, kBmic.senseLength, 4, 32);
    Put(b, kBmic.location, 4, location);
    return b;
}

// The outcome at every level. The library code can be 0 while status and completion still report a
// refusal, so a test has to look at all of them. The last three come from sense bytes 2, 12 and
// 13.
struct Answered {
    QuillonCode code;
    uint8_t status;
    uint16_t completion;
    uint8_t senseKey, asc, qualifier;
};

// Library code, SCSI status, completion code and the sense key, ASC and qualifier.
std::tuple<unsigned, unsigned, unsigned, unsigned, unsigned, unsigned> Fields(const Answered& a) {
    // Answered has no comparison of its own, and a tuple brings one. Widening to unsigned also
    // makes a failed expectation print the byte fields as numbers instead of characters.
    return {a.code, a.status, a.completion, a.senseKey, a.asc, a.qualifier};
}
const Answered kCarriedOut = {0, 0, 0, 0, 0, 0};

// The transfer length is always 512, so data must point to that many bytes whichever way they go.
// Callers here pass mode 1 with reads and mode 2 with writes.
Answered SendBmic(uint32_t handle, uint8_t opcode, uint32_t parameter, uint8_t unit, uint8_t* data, uint32_t mode,
                  uint32_t location) {
    uint8_t sense[32] = {};
    std::vector<uint8_t> b = ControllerBlock(opcode, parameter, unit, data, 512, sense, location);
    const QuillonCode code = QuillonControlObject(handle, 0x8001, mode, b.data(), uint32_t(b.size()), 0, 0);
    // The answer is written back into the same block, so it can be read only after the call.
    // Completion is joined low byte first: bytes 01 00 give 1. Sense starts zeroed, so a request
    // that returns none yields key, ASC and qualifier 0.
    return {code, b[kBmic.status], uint16_t(b[kBmic.completion] | (b[kBmic.completion + 1] << 8)), sense[2], sense[12],
            sense[13]};
}

// The command block is taken by value, which lets callers pass a braced list and keeps its bytes
// alive until the call returns. Its length goes into a single byte, so it must stay below 256.
Answered SendScsi(uint32_t handle, std::vector<uint8_t> cdb, uint8_t* data, uint32_t length, uint32_t mode) {
    uint8_t sense[32] = {};
    std::vector<uint8_t> b(kScsi.size, 0);
    Put(b, kScsi.cdb, kAddress, reinterpret_cast<uintptr_t>(cdb.data()));
    Put(b, kScsi.cdbLength, 1, cdb.size());
    Put(b, kScsi.data, kAddress, reinterpret_cast<uintptr_t>(data));
    Put(b, kScsi.length, 4, length);
    Put(b, kScsi.senseAddress, kAddress, reinterpret_cast<uintptr_t>(sense));
    Put(b, kScsi.senseLength, 4, 32);
    const QuillonCode code = QuillonControlObject(handle, 0x8002, mode, b.data(), uint32_t(b.size()), 0, 0);
    return {code, b[kScsi.status], uint16_t(b[kScsi.completion] | (b[kScsi.completion + 1] << 8)), sense[2], sense[12],
            sense[13]};
}

// The handle is copied out through the captured variable because the host is reached only inside
// the callback. The lookup result is used unchecked, so id must name a controller of the simulated
// host.
uint32_t ControllerHandle(const char* id) {
    uint32_t h = 0;
    Sim::Control::WithHost([&](Sim::Host& host) { h = host.FindController(id)->handle; });
    return h;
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

// Sends a read with its own data and sense buffers and drops both, for tests that need only the
// codes. It holds no shared state, so several threads can call it at once.
Sent SendConfigSense(uint32_t handle, uint8_t unit) {
    uint8_t data[512] = {};
    uint8_t sense[32] = {};
    std::vector<uint8_t> b = ControllerBlock(0x50, 0, unit, data, 512, sense, 0);
    const QuillonCode code = QuillonControlObject(handle, 0x8001, 1, b.data(), uint32_t(b.size()), 0, 0);
    return {code, b[kBmic.status], uint16_t(b[kBmic.completion] | (b[kBmic.completion + 1] << 8))};
}

// A pass-through request of the command block over the caller's buffer.
Platform::PassThroughRequest DiskRequest(const std::vector<uint8_t>& cdb, bool dataIn, uint8_t* data, uint32_t length) {
    Platform::PassThroughRequest request;
    // The request points into the caller's vector and copies nothing. The vector must stay alive
    // and unresized until the request is sent, so the tests keep it in a named variable and do not
    // pass a temporary.
    request.commandBlock = cdb.data();
    request.commandBlockLength = static_cast<uint8_t>(cdb.size());
    request.dataIn = dataIn;
    request.data = data;
    request.dataLength = length;
    return request;
}

// The simulator's state is shared by the whole process. Resetting before a test removes what
// others left, and resetting after it keeps faults, host changes or a changed log limit from
// reaching tests outside this fixture.
class LibraryControl : public ::testing::Test {
protected:
    void SetUp() override { Sim::Control::Reset(); }
    void TearDown() override { Sim::Control::Reset(); }
};

}  // namespace

TEST_F(LibraryControl, LogsEveryRequestWithItsFields) {
    // Looking up the handle adds no log entry. The four entries expected below are the open, the
    // two enumerations and the control request.
    const uint32_t handle = EmbeddedHandle();
    uint32_t root = 0, child = 0;
    ASSERT_EQ(QuillonOpenObject(0, 0x4002, &root, 0, 0), 0u);
    ASSERT_EQ(QuillonEnumObject(root, 0x8000, 0, &child, 0, 0), 0u);
    EXPECT_EQ(child, handle);
    // Index 3 is past what the root lists. The call is refused with code 3 and still logged, with
    // both the index and the result.
    EXPECT_EQ(QuillonEnumObject(root, 0x8000, 3, &child, 0, 0), 3u);
    uint8_t data[512] = {}, sense[32] = {};
    std::vector<uint8_t> b = ControllerBlock(0x20, 77, 1, data, 512, sense, 1);
    ASSERT_EQ(QuillonControlObject(handle, 0x8001, 1, b.data(), uint32_t(b.size()), 0, 0), 0u);

    // This is a copy taken before the last request of the test, so that refused request does not
    // affect the count of 4.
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

    // A block of the other width's size is refused.
    EXPECT_NE(QuillonControlObject(handle, 0x8001, 1, b.data(), kWide ? 33 : 41, 0, 0), 0u);
}

TEST_F(LibraryControl, FaultsMatchHandleCommandUnitAndCallNumber) {
    const uint32_t handle = EmbeddedHandle();
    // The fault answers with completion code 1 and status 2. Unit and command are narrowed next
    // and both must match: the first request below has the right command but the wrong unit, and
    // passes.
    Sim::Fault byUnit = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    byUnit.unit = 2;
    byUnit.command = 0x50;
    Sim::Control::InjectFault(byUnit);
    EXPECT_EQ(SendConfigSense(handle, 1).completion, 0);
    EXPECT_EQ(SendConfigSense(handle, 2).completion, 1);
    // Nothing limits how often this fault applies, so it hits the second matching request as well.
    EXPECT_EQ(SendConfigSense(handle, 2).status, 2);

    // Besides removing the earlier fault, the reset restarts the counting of calls, so that number
    // 2 below means the second request sent from here on.
    Sim::Control::Reset();
    Sim::Fault byNumber = Sim::Fault::Code(Sim::Call::ControlObject, 12);
    byNumber.number = 2;
    Sim::Control::InjectFault(byNumber);
    EXPECT_EQ(SendConfigSense(handle, 0).code, 0u);
    EXPECT_EQ(SendConfigSense(handle, 0).code, 12u);
    EXPECT_EQ(SendConfigSense(handle, 0).code, 0u);

    Sim::Control::Reset();
    Sim::Fault other = Sim::Fault::Code(Sim::Call::ControlObject, 12);
    // No request here uses this handle, so the fault stays in place without ever applying.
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
    // All three zeros together show that the request never reached the controller: the library
    // code reports success and the result fields still hold the zeros the block was built with.
    EXPECT_EQ(s.code, 0u);
    EXPECT_EQ(s.completion, 0);
    EXPECT_EQ(s.status, 0);
}

TEST_F(LibraryControl, ResetRestoresTheHostAndClearsLogAndFaults) {
    const uint32_t handle = EmbeddedHandle();
    Sim::Control::InjectFault(Sim::Fault::Code(Sim::Call::InitStatus, 1));
    EXPECT_EQ(QuillonInitStatus(), 1u);
    // Damages the host on purpose, so that the drive count checked after the reset proves it was
    // rebuilt and not merely left alone.
    Sim::Control::WithHost([](Sim::Host& h) { h.FindController("embedded-0")->drives.clear(); });
    Sim::Control::Reset();
    // This has to come before the next library call, which would add an entry of its own. That
    // entry then shows the numbering starting at 1 again.
    EXPECT_TRUE(Sim::Control::RequestLog().empty());
    EXPECT_EQ(QuillonInitStatus(), 0u);
    EXPECT_EQ(Sim::Control::RequestLog().front().number, 1u);
    Sim::Control::WithHost([](Sim::Host& h) { EXPECT_EQ(h.FindController("embedded-0")->drives.size(), 2u); });
    EXPECT_EQ(EmbeddedHandle(), handle) << "handles are stable across resets";
}

TEST_F(LibraryControl, UnknownHandlesAndKindsAreRefused) {
    uint8_t buffer[96] = {};
    // Length goes both ways: the buffer size on the way in, the size needed on the way out when
    // the buffer is too small. With 10 passed in below, it comes back as 96.
    uint32_t length = sizeof buffer;
    EXPECT_NE(QuillonGetObjectInfo(0xDEAD, 1, 0, buffer, &length), 0u);
    const uint32_t handle = EmbeddedHandle();
    EXPECT_NE(QuillonGetObjectInfo(handle, 6, 0, buffer, &length), 0u) << "a controller has no target record";
    length = 10;
    EXPECT_NE(QuillonGetObjectInfo(handle, 1, 0, buffer, &length), 0u) << "buffer too small";
    EXPECT_EQ(length, 96u);
    const uint8_t zeros[10] = {};
    // Both calls send the same handle and the same data, so the refusal of the second can only
    // come from its kind.
    EXPECT_EQ(QuillonSetObjectInfo(handle, 0x6001, 0, zeros, 10), 0u);
    EXPECT_NE(QuillonSetObjectInfo(handle, 0x6002, 0, zeros, 10), 0u);
}

// This test does not use the fixture, so it has to reset the simulator itself at both ends.
TEST(LibraryControlConcurrency, RequestsFromManyThreads) {
    Sim::Control::Reset();
    const uint32_t handle = EmbeddedHandle();
    // The workers only count their failures, and the main thread checks the total once they are
    // done. The counter is atomic because all eight may raise it at the same time.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                if (SendConfigSense(handle, uint8_t(t)).completion != 0) ++failures;
        });
    }
    // The copies are thrown away. The point is to read the log while the workers are still adding
    // to it.
    for (int i = 0; i < 50; ++i) Sim::Control::RequestLog();
    // The joins must come before the checks, since only then are all 8 * 100 = 800 requests in the
    // log. A smaller count would mean that entries were lost between threads.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Sim::Control::RequestLog().size(), 800u);
    Sim::Control::Reset();
}

// What a write carried reaches the log as the library received it, for controller and SCSI
// requests; reads log no data.
TEST_F(LibraryControl, LogsTheDataOfEveryWrite) {
    const uint32_t handle = EmbeddedHandle();
    uint8_t block[512];
    // The values wrap at 256, for example 253 at i = 36 and 4 at i = 37. Neighbouring bytes always
    // differ, so shifted data would not compare equal.
    for (int i = 0; i < 512; ++i) block[i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(SendBmic(handle, 0x30, 5, 1, block, 2, 1).completion, 0);
    uint8_t in[512] = {};
    ASSERT_EQ(SendBmic(handle, 0x20, 5, 1, in, 1, 1).completion, 0);
    uint32_t switchHandle = 0;
    Sim::Control::WithHost([&](Sim::Host& h) { switchHandle = h.FindSwitch("switch-0")->handle; });
    // The marks on the first and the last byte show that the whole length was logged, with neither
    // end cut off. The length in the command block, 00 01 60, is the same 352, high byte first.
    std::vector<uint8_t> settings(352, 0);
    settings[0] = 0xAB;
    settings[351] = 0xCD;
    ASSERT_EQ(SendScsi(switchHandle, {0x3B, 0x01, 0x01, 0, 0, 0, 0x00, 0x01, 0x60, 0}, settings.data(), 352, 2).status, 0);
    // A write refused by a fault is still logged with its data.
    Sim::Fault refuse = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    // One use only, and with no call, unit or command set it takes the next request, which is the
    // write below.
    refuse.times = 1;
    Sim::Control::InjectFault(refuse);
    uint8_t refused[512];
    std::memset(refused, 0x5A, sizeof refused);
    ASSERT_EQ(SendBmic(handle, 0x30, 6, 1, refused, 2, 1).completion, 1);

    const auto log = Sim::Control::RequestLog();
    ASSERT_EQ(log.size(), 4u);
    // The pattern is computed again and not copied from block, so the comparison does not depend
    // on the buffer that was handed to the library.
    std::vector<uint8_t> expected(512);
    for (int i = 0; i < 512; ++i) expected[i] = uint8_t(i * 7 + 1);
    EXPECT_EQ(log[0].dataOut, expected);
    EXPECT_TRUE(log[1].dataOut.empty()) << "a read carries no data out";
    std::vector<uint8_t> expectedSettings(352, 0);
    expectedSettings[0] = 0xAB;
    expectedSettings[351] = 0xCD;
    EXPECT_EQ(log[2].dataOut, expectedSettings);
    EXPECT_EQ(log[3].dataOut, std::vector<uint8_t>(512, 0x5A));
    EXPECT_EQ(std::vector<uint8_t>(in, in + 512), expected) << "the block written reads back";
}

// The same for SCSI pass-through to the simulated system's disks.
TEST_F(LibraryControl, LogsTheDataOfDiskWrites) {
    const std::vector<uint8_t> cdb = {0x3B, 0x01, 0x01, 0, 0, 0, 0, 0, 12, 0};
    uint8_t parameters[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Platform::PassThroughRequest request = DiskRequest(cdb, false, parameters, sizeof parameters);
    // The result is ignored because only the log entry matters here.
    Platform::SystemDisks::SendPassThrough(Sim::Os::DiskPath(0), Platform::ScsiAddress(), request);
    uint8_t answer[12] = {};
    // The same request goes out again with just the direction and the buffer changed. The empty
    // data of the second entry therefore follows from the direction, not from the command block,
    // which still has the write opcode.
    request.dataIn = true;
    request.data = answer;
    Platform::SystemDisks::SendPassThrough(Sim::Os::DiskPath(0), Platform::ScsiAddress(), request);
    const auto log = Sim::Control::RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].call, Sim::Call::DiskPassThrough);
    EXPECT_EQ(log[0].dataOut, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(log[1].dataOut.empty());
}

// The simulator's busy times, which benchmarks take out of a pass: library calls count as the
// library's, the simulated system's disk calls as the system's, never one as the other.
TEST_F(LibraryControl, LibraryAndSystemCallsCountTheirOwnTime) {
    // The counters are compared with a value read beforehand, so the test does not depend on their
    // starting at zero.
    uint64_t library = Sim::Control::LibraryNanoseconds();
    uint64_t system = Sim::Control::SystemNanoseconds();
    for (int i = 0; i < 100; ++i) SendConfigSense(EmbeddedHandle(), 0);
    EXPECT_GT(Sim::Control::LibraryNanoseconds(), library);
    EXPECT_EQ(Sim::Control::SystemNanoseconds(), system);

    // Both values are read again, since the library calls above have moved the first one.
    library = Sim::Control::LibraryNanoseconds();
    system = Sim::Control::SystemNanoseconds();
    const std::vector<uint8_t> cdb = {0x12, 0, 0, 0, 36, 0};
    uint8_t answer[36] = {};
    Platform::PassThroughRequest request = DiskRequest(cdb, true, answer, sizeof answer);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(Platform::SystemDisks::SendPassThrough(Sim::Os::DiskPath(0), Platform::ScsiAddress(), request));
    EXPECT_GT(Sim::Control::SystemNanoseconds(), system);
    EXPECT_EQ(Sim::Control::LibraryNanoseconds(), library);
}

TEST_F(LibraryControl, TheLogKeepsTheLatestEntriesUpToItsLimit) {
    // Ten more than the default limit: entries 1 to 10 are dropped and 11 to 10010 remain.
    for (std::size_t i = 0; i < 10010; ++i) QuillonInitStatus();
    auto log = Sim::Control::RequestLog();
    ASSERT_EQ(log.size(), 10000u) << "the default limit";
    EXPECT_EQ(log.front().number, 11u);
    EXPECT_EQ(log.back().number, 10010u);

    Sim::Control::SetRequestLogLimit(3);
    EXPECT_EQ(Sim::Control::RequestLog().size(), 3u) << "lowering the limit drops the oldest at once";
    // Numbers keep counting across dropped entries. These five calls are 10011 to 10015, and the
    // limit of 3 leaves 10013 to 10015.
    for (int i = 0; i < 5; ++i) QuillonInitStatus();
    log = Sim::Control::RequestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.front().number, 10013u);

    // Raising the limit does not bring dropped entries back. The 3 that were kept plus 20000 new
    // ones make 20003.
    Sim::Control::SetRequestLogLimit(50000);
    for (int i = 0; i < 20000; ++i) QuillonInitStatus();
    EXPECT_EQ(Sim::Control::RequestLog().size(), 20003u) << "a test can raise the limit";
    Sim::Control::Reset();
    // One call more than the default limit is enough to show that the raised limit is gone.
    for (std::size_t i = 0; i < 10001; ++i) QuillonInitStatus();
    EXPECT_EQ(Sim::Control::RequestLog().size(), 10000u) << "reset restores the default";
}

// Block reads and writes carry location word 1 to a controller inside the host and 0 to one
// in an enclosure; the controller refuses any other word and moves no data.
TEST_F(LibraryControl, BlockCommandsCheckTheirLocationWord) {
    struct Case {
        const char* controller;
        uint8_t opcode;
        uint32_t location;
        bool accepted;
    };
    const Case cases[] = {
        {"embedded-0", 0x20, 1, true},  {"embedded-0", 0x20, 0, false}, {"embedded-0", 0x20, 2, false},
        {"embedded-0", 0x30, 1, true},  {"embedded-0", 0x30, 0, false}, {"enclosure-0", 0x20, 0, true},
        {"enclosure-0", 0x20, 1, false}, {"enclosure-0", 0x30, 0, true}, {"enclosure-0", 0x30, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.controller) + " opcode " + std::to_string(c.opcode) + " location " +
                     std::to_string(c.location));
        // Each case starts on a fresh host, where block 9 reads as zeros. Without this, the 0x77
        // of an earlier accepted write would still be there when a refused one is checked.
        Sim::Control::Reset();
        const uint32_t handle = ControllerHandle(c.controller);
        // The word this controller accepts, used to read the block back even when the case itself
        // sends a wrong one.
        const uint32_t good = std::string(c.controller) == "embedded-0" ? 1 : 0;
        uint8_t data[512];
        // A write sends 0x77. For a read, 0xEE marks the buffer, so any data moved by a refused
        // read would show.
        std::memset(data, c.opcode == 0x30 ? 0x77 : 0xEE, sizeof data);
        const Answered a = SendBmic(handle, c.opcode, 9, 0, data, c.opcode == 0x30 ? 2 : 1, c.location);
        // Refused: completion code 1, CHECK CONDITION, ILLEGAL REQUEST, invalid field.
        EXPECT_EQ(Fields(a), Fields(c.accepted ? kCarriedOut : Answered{0, 2, 1, 5, 0x24, 0}));
        if (!c.accepted && c.opcode == 0x20) {
            EXPECT_EQ(data[0], 0xEE) << "a refused read returns no data";
        }
        if (c.opcode == 0x30) {
            uint8_t back[512] = {};
            ASSERT_EQ(SendBmic(handle, 0x20, 9, 0, back, 1, good).completion, 0);
            EXPECT_EQ(back[0], c.accepted ? 0x77 : 0x00) << "a refused write changes nothing";
        }
    }
}

// The access-control reports check the key of their command block: the controller's (or the
// drive's) current key, or the probe key while access control is off; any other is denied
// with CHECK CONDITION, ILLEGAL REQUEST, access denied: invalid management key.
TEST_F(LibraryControl, AccessControlReportsCheckTheirKey) {
    // The key starts at byte 2 and has the 8 bytes up to the length field, so it must not be
    // longer; "Wrong123" fills it exactly, and a shorter key leaves zeros behind it. The length
    // follows high byte first, the reverse of the request block: 4096 becomes 00 00 10 00.
    auto keyed = [](uint8_t action, const char* key, uint32_t length) {
        std::vector<uint8_t> cdb(16, 0);
        cdb[0] = 0x86;
        cdb[1] = action;
        std::memcpy(cdb.data() + 2, key, std::strlen(key));
        cdb[10] = uint8_t(length >> 24);
        cdb[11] = uint8_t(length >> 16);
        cdb[12] = uint8_t(length >> 8);
        cdb[13] = uint8_t(length);
        return cdb;
    };
    uint32_t drive = 0;
    // Fetched once although every case resets the host, which works because handles stay the same
    // across resets.
    Sim::Control::WithHost([&](Sim::Host& h) { drive = h.FindController("enclosure-0")->Drive(0)->handle; });
    struct Case {
        const char* what;
        // Chooses the target: the enclosure's first drive when true, the embedded controller when
        // false.
        bool drive;
        bool enabled;
        uint8_t action;
        const char* key;
        bool accepted;
    };
    const char* probe = Core::SettingDefaults::kProbeKey;
    const char* management = Core::SettingDefaults::kManagementKey;
    // The probe key is accepted only in rows with access control off, the management key in both
    // states, and an empty or different key in neither.
    const Case cases[] = {
        {"controller ACL, off, probe", false, false, 0x00, probe, true},
        {"controller ACL, off, its key", false, false, 0x00, management, true},
        {"controller ACL, off, empty key", false, false, 0x00, "", false},
        {"controller ACL, off, other key", false, false, 0x00, "Wrong123", false},
        {"controller ACL, on, probe", false, true, 0x00, probe, false},
        {"controller ACL, on, its key", false, true, 0x00, management, true},
        {"host modes, its key", false, false, 0x18, management, true},
        {"host modes, on, probe", false, true, 0x18, probe, false},
        {"host modes, other key", false, false, 0x18, "Wrong123", false},
        {"host attributes, its key", false, true, 0x19, management, true},
        {"host attributes, empty key", false, false, 0x19, "", false},
        {"drive ACL, off, probe", true, false, 0x00, probe, true},
        {"drive ACL, on, probe", true, true, 0x00, probe, false},
        {"drive ACL, on, its key", true, true, 0x00, management, true},
        {"drive ACL, on, other key", true, true, 0x00, "Wrong123", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::Control::Reset();
        Sim::Control::WithHost([&](Sim::Host& h) {
            // Both possible targets get the same setting, so the row's state holds whichever one
            // the request goes to.
            h.FindController("embedded-0")->aclEnabled = c.enabled;
            h.FindController("enclosure-0")->Drive(0)->aclEnabled = c.enabled;
        });
        std::vector<uint8_t> answer(4096, 0xEE);
        const Answered a = SendScsi(c.drive ? drive : EmbeddedHandle(), keyed(c.action, c.key, 4096), answer.data(),
                                    4096, 1);
        // Unlike a refused block command, a denial here leaves the completion code at 0. Only the
        // status and the sense bytes tell it from success, so all fields are compared.
        EXPECT_EQ(Fields(a), Fields(c.accepted ? kCarriedOut : Answered{0, 2, 0, 5, 0x20, 0x03}));
        if (!c.accepted) {
            EXPECT_EQ(answer[0], 0xEE) << "nothing reported";
        }
    }
}
