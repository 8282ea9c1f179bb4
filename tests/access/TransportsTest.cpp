// The library transports: modes, output fields and their bounds.
#include "access/QuillonDevices.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a reset simulator and the embedded controller's handle. Requests hold
// pointers into data_ and sense_, so what a Send delivers is read from these members afterwards.
class Transports : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::Control::Reset();
        // The handle is looked up after the reset, and the result is dereferenced unchecked, so
        // the simulated host must contain embedded-0.
        Sim::Control::WithHost([&](Sim::Host& h) { handle_ = h.FindController("embedded-0")->handle; });
    }
    uint32_t handle_ = 0;
    uint8_t data_[512] = {};
    uint8_t sense_[32] = {};

    BmicRequest ConfigSense(uint32_t direction) {
        BmicRequest r;
        r.direction = direction;
        r.opcode = 0x50;
        r.data = data_;
        r.dataLength = sizeof data_;
        r.sense = sense_;
        // The sense length works both ways: it gives the buffer's capacity going in, and Send
        // replaces it with the length delivered.
        r.senseLength = sizeof sense_;
        return r;
    }
};

}  // namespace

TEST_F(Transports, BmicModeFollowsTheDirection) {
    QuillonBMICDevice device(handle_);
    // 7 is outside the small direction values and shows that anything other than 0 or 1 ends up as
    // mode 3.
    for (uint32_t direction : {0u, 1u, 2u, 7u}) {
        // Emptying the log makes the single entry expected below the one this Send produced.
        Sim::Control::ClearRequestLog();
        BmicRequest r = ConfigSense(direction);
        device.Send(r);
        ASSERT_EQ(Sim::Control::RequestLog().size(), 1u);
        EXPECT_EQ(Sim::Control::RequestLog()[0].mode, direction == 0 ? 1u : direction == 1 ? 2u : 3u);
    }
}

// The blocks reach the library at the size of this build's width: the 33- and 32-byte images
// of a 32-bit build, 41 and 44 bytes with 8-byte address fields.
TEST_F(Transports, RequestBlocksReachTheLibraryAtTheirSize) {
    BmicRequest r = ConfigSense(0);
    ASSERT_TRUE(QuillonBMICDevice(handle_).Send(r));
    EXPECT_EQ(Sim::Control::RequestLog().back().blockLength, sizeof(void*) == 8 ? 41u : 33u);
    const uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
    ScsiRequest s;
    s.commandBlock = cdb;
    s.commandBlockLength = 6;
    s.sense = sense_;
    s.senseLength = sizeof sense_;
    // The result is not checked, since only the size of the logged block matters here.
    QuillonSCSIDevice(handle_).Send(s);
    EXPECT_EQ(Sim::Control::RequestLog().back().blockLength, sizeof(void*) == 8 ? 44u : 32u);
}

TEST_F(Transports, BmicOutputsAreCopiedOnlyWhenTheLibraryCarriedTheRequest) {
    QuillonBMICDevice device(handle_);
    Sim::Fault lying = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    // The library claims 4000 bytes of sense while the buffer holds 32, so trusting the claim
    // would run past sense_.
    lying.senseLength = 4000;
    lying.times = 1;
    Sim::Control::InjectFault(lying);
    BmicRequest r = ConfigSense(0);
    // Send succeeds despite completion code 1 and status 2: true means only that the library
    // carried the request, and callers must look at both codes themselves.
    EXPECT_TRUE(device.Send(r));
    EXPECT_EQ(r.completionCode, 1);
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(r.senseLength, 32u) << "cut to the sense buffer";
    EXPECT_EQ(sense_[12], 0x24);

    Sim::Control::InjectFault(Sim::Fault::Code(Sim::Call::ControlObject, 5));
    // A new request, so that the zeros expected below cannot be confused with values left by the
    // first one.
    BmicRequest failed = ConfigSense(0);
    EXPECT_FALSE(device.Send(failed));
    EXPECT_EQ(failed.completionCode, 0);
    EXPECT_EQ(failed.scsiStatus, 0);
}

TEST_F(Transports, ScsiCheckConditionFailsButDeliversStatusAndSense) {
    QuillonSCSIDevice device(handle_);
    const uint8_t cdb[6] = {0x12, 0x01, 0x99, 0, 0x10, 0};  // a page the controller does not have
    ScsiRequest r;
    r.commandBlock = cdb;
    r.commandBlockLength = 6;
    r.data = data_;
    r.dataLength = 16;
    r.sense = sense_;
    r.senseLength = sizeof sense_;
    // Unlike the BMIC transport, this one returns false on a check condition, but the status and
    // sense are still filled in for the caller.
    EXPECT_FALSE(device.Send(r));
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(r.senseLength, 18u);
    // The low four bits of byte 2 are the sense key in fixed-format sense data; 5 is illegal
    // request.
    EXPECT_EQ(sense_[2] & 0x0F, 5);
    EXPECT_EQ(Sim::Control::RequestLog().back().mode, 1u);

    Sim::Fault lying = Sim::Fault::Check(0, 2, 5, 0x24, 0);
    // This length turns negative if it is held in a signed 32-bit integer, so a signed comparison
    // with 32 would let it through.
    lying.senseLength = 1u << 31;
    Sim::Control::InjectFault(lying);
    // The first Send left 18 here. Without restoring the capacity, the cut would be made at 18
    // instead of 32.
    r.senseLength = sizeof sense_;
    EXPECT_FALSE(device.Send(r));
    EXPECT_EQ(r.senseLength, 32u);
}

TEST_F(Transports, RescanAsksTheLibrary) {
    QuillonSCSIDevice device(handle_);
    EXPECT_TRUE(device.Rescan());
    const Sim::RequestLogEntry e = Sim::Control::RequestLog().back();
    EXPECT_EQ(e.call, Sim::Call::SetObjectInfo);
    EXPECT_EQ(e.code, 0x6001u);
    EXPECT_EQ(e.length, 10u);
    Sim::Control::WithHost([&](Sim::Host& h) { EXPECT_EQ(h.Rescans()[handle_], 1u); });
    Sim::Control::InjectFault(Sim::Fault::Code(Sim::Call::SetObjectInfo, 2));
    EXPECT_FALSE(device.Rescan());
}
