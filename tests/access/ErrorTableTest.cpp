#include "access/BmicCatalogue.h"
#include "access/QuillonDevices.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A transport that answers every request with fixed results.
class ScriptedDevice : public BmicDevice {
public:
    bool flag = true;
    uint16_t code = 0;
    uint8_t status = 0;
    uint8_t key = 0, asc = 0, qualifier = 0;
    uint32_t senseLength = 18;

    bool Send(BmicRequest& r) override {
        r.completionCode = code;
        r.scsiStatus = status;
        if (code != 0 || status != 0) {
            r.sense[0] = 0x70;
            r.sense[2] = static_cast<uint8_t>(0xA0 | key);  // high bits are flags, not the key
            r.sense[12] = asc;
            r.sense[13] = qualifier;
            r.senseLength = senseLength;
        }
        return flag;
    }
};

struct Row {
    bool flag;
    uint16_t code;
    uint8_t status, key, asc, qualifier;
    uint32_t senseLength;
    int expected;
};

}  // namespace

TEST(ErrorTable, MapsTransportResultsToStatus) {
    const std::vector<Row> rows = {
        // the ten rows of the table
        {true, 0x0000, 0x00, 0, 0, 0, 18, 1},
        {false, 0x0000, 0x00, 0, 0, 0, 18, 0},  // transport failed without code or status
        {true, 0x0004, 0xFF, 0xF, 0xFF, 0xFF, 18, 0},
        {true, 0x0001, 0x02, 5, 0x20, 0x00, 18, 4},
        {true, 0x0001, 0x02, 5, 0x24, 0x00, 18, 5},
        {true, 0x0001, 0x02, 2, 0x6E, 0x00, 18, 6},
        {true, 0x0001, 0x02, 2, 0x44, 0x00, 18, 7},
        {true, 0x0001, 0x02, 5, 0x11, 0x00, 18, 8},
        {true, 0x0001, 0x02, 5, 0x0C, 0x08, 18, 9},
        {true, 0x0001, 0x02, 5, 0x04, 0x03, 18, 10},
        {true, 0x0001, 0x02, 5, 0x25, 0x00, 18, 11},
        // combinations outside the table
        {true, 0x0000, 0x02, 5, 0x24, 0x00, 18, 0},  // CHECK CONDITION without a code
        {true, 0x0004, 0x02, 5, 0x24, 0x00, 18, 0},
        {true, 0x0001, 0x02, 5, 0x24, 0x00, 1, 0},   // sense too short to read
        {true, 0x0001, 0x02, 5, 0x24, 0x00, 0, 0},
        {true, 0x0007, 0x02, 5, 0x24, 0x00, 18, 0},
        {false, 0x0001, 0x02, 5, 0x24, 0x00, 18, 5},  // a reported error wins over the flag
        // a failed command never maps to success, whatever the reported values are
        {true, 0xFFFF, 0x00, 0, 0, 0, 18, 0},
        {true, 0xFFFF, 0x02, 5, 0x24, 0x00, 18, 0},
        {false, 0xFFFF, 0x00, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "code " << row.code << " status " << int(row.status) << " asc "
                                          << int(row.asc) << " flag " << row.flag);
        ScriptedDevice device;
        device.flag = row.flag;
        device.code = row.code;
        device.status = row.status;
        device.key = row.key;
        device.asc = row.asc;
        device.qualifier = row.qualifier;
        device.senseLength = row.senseLength;
        SenseControllerCommand<IdentifyCtrl, _IDENTIFY_CONTROLLER> command;
        const Core::StatusPtr status = command.Execute(device);
        EXPECT_EQ(status->getValue(), row.expected);
        EXPECT_TRUE(status->getDescription().empty());
        if (row.code != 0 || row.status != 0) {
            EXPECT_EQ(command.GetCompletionCode(), row.code);
            EXPECT_EQ(command.GetScsiStatus(), row.status);
            EXPECT_EQ(command.GetSenseKey(), row.senseLength > 1 ? row.key : 0);
        }
    }
}

TEST(ErrorTable, LookupComparesReportedValuesAsTheyAre) {
    EXPECT_EQ(CommandErrorTable().size(), 10u);
    EXPECT_EQ(LookupCommandError({0x0001, 0x02, 0x05, 0x24, 0x00, 0}), 5);
    // Row 2's all-ones fields match any reported status and sense.
    EXPECT_EQ(LookupCommandError({0x0004, 0x00, 0x00, 0x00, 0x00, 0}), 0);
    // An all-ones report is a value, not a wildcard.
    EXPECT_EQ(LookupCommandError({0xFFFF, 0x02, 0x05, 0x24, 0x00, 0}), 0);
    EXPECT_EQ(LookupCommandError({0x0001, 0x02, 0xFF, 0xFF, 0xFF, 0}), 0);
}

TEST(ErrorTable, ControllerRejectionsThroughTheLibrary) {
    Sim::Control::Reset();
    uint32_t handle = 0;
    Sim::Control::WithHost([&](Sim::Host& h) { handle = h.FindController("embedded-0")->handle; });
    QuillonBMICDevice device(handle);

    Sim::Fault check = Sim::Fault::Check(1, 2, 2, 0x44, 0);
    check.command = 0x64;
    check.times = 1;
    Sim::Control::InjectFault(check);
    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> first;
    EXPECT_EQ(first.Execute(device)->getValue(), 7);

    // A device that claims more sense than the buffer holds is cut to the buffer.
    Sim::Fault lying = Sim::Fault::Check(1, 2, 5, 0x25, 0);
    lying.senseLength = 4000;
    lying.times = 1;
    Sim::Control::InjectFault(lying);
    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> second;
    EXPECT_EQ(second.Execute(device)->getValue(), 11);

    Sim::Fault code = Sim::Fault::Code(Sim::Call::ControlObject, 9);
    code.handle = handle;
    code.times = 1;
    Sim::Control::InjectFault(code);
    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> third;
    EXPECT_EQ(third.Execute(device)->getValue(), 0);
    EXPECT_EQ(third.GetCompletionCode(), 0) << "a library failure reports no code";

    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> fourth;
    EXPECT_EQ(fourth.Execute(device)->getValue(), 1) << "faults were used up";
}
