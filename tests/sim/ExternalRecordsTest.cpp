// The records and commands of the simulated enclosures: external box parameters, the
// redundant-controller record, and the lock two hosts that share an enclosure contend for.
#include "sim/hardware/Model.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds hosts from a small JSON text with one external controller and checks the records and lock
// answers it gives to raw commands. Two hosts described with the same port name and serial number
// stand for two machines on one enclosure. Their locks live in a table outside any host, so the
// fixture clears it before and after each test.
constexpr uint32_t kTake = 0x80002400u, kGive = 0x80000000u;

// The redundancy argument is pasted in unquoted, so it has to be a complete JSON object, at least
// {}.
std::string HostWith(const std::string& name, const std::string& redundancy) {
    return R"({"hostName": ")" + name + R"(", "adapters": [{"id": "f", "targets": [
        {"id": "t", "wwn": "50060B0000D10010", "controller": {"model": "EB-8000", "serialNumber": "SHARED-1",
         "boxProduct": "SHELF FC-8500", "redundancy": )" + redundancy + R"(}}]}]})";
}

class ExternalRecords : public ::testing::Test {
protected:
    void SetUp() override { Sim::SharedControllerLocks().clear(); }
    void TearDown() override { Sim::SharedControllerLocks().clear(); }
    // The command itself succeeds even when the lock is not granted; the outcome is the word it
    // returns.
    uint32_t Lock(Sim::Host& host, uint32_t parameter) {
        SimTest::Sent s = SimTest::Send(host, *host.FindController("t"), 0xD4, 4, 0, parameter);
        EXPECT_TRUE(s.outcome.Good());
        return static_cast<uint32_t>(SimTest::LE(s.data, 0, 4));
    }
};

}  // namespace

TEST_F(ExternalRecords, BoxAndRedundantRecordsComeFromTheDescription) {
    auto host = SimTest::Load(HostWith("a", R"({"mode": "primarySecondary", "active": true, "failure": 9})"));
    ASSERT_TRUE(host);
    Sim::Controller& c = *host->FindController("t");
    const SimTest::Sent box = SimTest::Send(*host, c, 0x67, 512);
    ASSERT_TRUE(box.outcome.Good());
    // The field is 16 bytes wide, so the 13 characters of the box product are followed by three
    // blanks.
    EXPECT_EQ(std::string(box.data.begin() + 60, box.data.begin() + 76), "SHELF FC-8500   ");
    const SimTest::Sent pair = SimTest::Send(*host, c, 0x82, 512);
    ASSERT_TRUE(pair.outcome.Good());
    EXPECT_EQ(pair.data[1], 2);
    EXPECT_EQ(pair.data[2], 0x04);
    EXPECT_EQ(pair.data[3], 9);
    // The target reports the model's product identification, blank-padded.
    const Sim::HostObject* target = host->Find(c.handle);
    ASSERT_NE(target, nullptr);
    const Sim::Bytes& record = target->info.at(Sim::kInfoTarget);
    // FC-8000 here against FC-8500 above: the target record follows the model and not the
    // boxProduct of the description.
    EXPECT_EQ(std::string(record.begin() + 11, record.begin() + 27), "SHELF FC-8000   ");
}

TEST_F(ExternalRecords, TwoHostsContendForOneLock) {
    auto a = SimTest::Load(HostWith("host-a", "{}"));
    auto b = SimTest::Load(HostWith("host-b", "{}"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Lock(*a, kTake), 1u) << "taken";
    EXPECT_EQ(Lock(*a, kTake), 8u) << "already held by the asking host";
    EXPECT_EQ(Lock(*b, kTake), 4u) << "held by the other host";
    EXPECT_EQ(Lock(*b, kGive), 4u) << "only the holder gives it back";
    // The other host's attempt to release changed nothing, so the holder can still give the lock
    // back. Only then does the next take by host b succeed.
    EXPECT_EQ(Lock(*a, kGive), 1u);
    EXPECT_EQ(Lock(*b, kTake), 1u);
    EXPECT_EQ(Lock(*a, kTake), 4u);

    // Sent directly because Lock expects success, and a parameter that is neither take nor give is
    // refused.
    const SimTest::Sent odd = SimTest::Send(*a, *a->FindController("t"), 0xD4, 4, 0, 0x12345678);
    SimTest::ExpectRefused(odd.outcome, 0x24);
}
