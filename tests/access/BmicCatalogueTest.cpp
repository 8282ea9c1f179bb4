// Every controller command kind, built as its callers build it and sent through the library
// transport to the simulated controller: what reaches the library is checked field by field.
#include "access/BmicCatalogue.h"
#include "access/QuillonDevices.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Sends each command kind of the table to the simulated controller and compares the one request
// that reaches the library with the table's row. Small factories turn a tag and a payload type
// into a maker, which is told whether the controller is remote because some parameter and location
// words depend on it. The other tests check record sizes, payload contents, block limits and the
// status of rejected commands. Tests that talk to the library share its host and request log, so
// they reset it before looking up a handle.
struct Expect {
    const char* name;
    // Builds the command for a "remote" controller or a local one.
    std::function<std::unique_ptr<BmicCommand>(bool remote)> make;
    uint8_t opcode;
    uint32_t mode;  // 1 data in, 2 data out
    uint32_t length;
    uint8_t unit;
    // Commands that carry a drive in the parameter differ here: drive 5 gives 5 << 24, or
    // 0x05000000, locally and plain 5 remotely. For the block commands both columns hold the block
    // number.
    uint32_t localParameter;
    uint32_t remoteParameter;
    uint32_t localLocation;
    uint32_t remoteLocation;
};

// Maker for a controller read. It ignores the remote flag, so both controllers get the same
// parameter, 0 unless the row passes one as the LockMngnt row does.
template <class Tag, class Payload>
std::function<std::unique_ptr<BmicCommand>(bool)> SC(uint32_t parameter = 0) {
    return [=](bool) { return std::make_unique<SenseControllerCommand<Tag, Payload>>(parameter); };
}
// Maker for a controller write. A default-constructed payload is enough, because the table test
// compares the request's fields and not its data bytes.
template <class Tag, class Payload>
std::function<std::unique_ptr<BmicCommand>(bool)> TC() {
    return [](bool) { return std::make_unique<SetControllerCommand<Tag, Payload>>(Payload(), 0); };
}
// Maker for reads that name a drive in the parameter word, not in the unit. The word is computed
// inside the lambda because its encoding needs the remote flag.
template <class Tag, class Payload>
std::function<std::unique_ptr<BmicCommand>(bool)> DriveSC(uint32_t drive) {
    return [=](bool remote) {
        return std::make_unique<SenseControllerCommand<Tag, Payload>>(Access::DriveParameterWord(drive, remote));
    };
}
// Maker for a logical drive read. The drive becomes the request's unit; the zeros around it are
// the parameter and the location.
template <class Tag, class Payload>
std::function<std::unique_ptr<BmicCommand>(bool)> SL(uint8_t drive) {
    return [=](bool) { return std::make_unique<SenseLogicalDriveCommand<Tag, Payload>>(0, drive, 0); };
}
// Maker for a logical drive write. After the payload the drive comes before the parameter, the
// reverse of the reading form.
template <class Tag, class Payload>
std::function<std::unique_ptr<BmicCommand>(bool)> TL(uint8_t drive) {
    return [=](bool) { return std::make_unique<SetLogicalDriveCommand<Tag, Payload>>(Payload(), drive, 0, 0); };
}
// Maker for block reads and writes. The block number travels as the parameter and the drive as the
// unit, so block 7 on drive 2 is expected as parameter 7, unit 2. Only the location word follows
// the remote flag.
template <class Tag, class Payload, class Form>
std::function<std::unique_ptr<BmicCommand>(bool)> Block(uint32_t block, uint8_t drive) {
    return [=](bool remote) {
        // Reads take the block first and writes take the drive first. The branch not taken is
        // discarded for each Form, so a branch only has to compile for the form it serves.
        if constexpr (std::is_same_v<Form, SenseLogicalDriveCommand<Tag, Payload>>)
            return std::unique_ptr<BmicCommand>(new Form(block, drive, Access::BlockLocationWord(remote)));
        else
            return std::unique_ptr<BmicCommand>(new Form(Payload(), drive, block, Access::BlockLocationWord(remote)));
    };
}

// The last four numbers of a row are local parameter, remote parameter, local location and remote
// location: 7, 7, 1, 0 for ReadLogDrv means the same block on both controllers but a different
// location word. Adding a row also changes the count asserted in the table test.
const std::vector<Expect>& Catalogue() {
    static const std::vector<Expect> rows = {
        {"IdentifyLogDrv", SL<IdentifyLogDrv, _IDENTIFY_LOGICAL_DRIVE>(2), 0x10, 1, 512, 2, 0, 0, 0, 0},
        {"IdentifyCtrl", SC<IdentifyCtrl, _IDENTIFY_CONTROLLER>(), 0x11, 1, 512, 0, 0, 0, 0, 0},
        {"SenseLogDrvStatus", SL<SenseLogDrvStatus, _LOGICAL_DRIVE_STATUS>(1), 0x12, 1, 1024, 1, 0, 0, 0, 0},
        {"IdentifyPhyDrv", DriveSC<IdentifyPhyDrv, _PHYSICAL_DRIVE_STATUS>(5), 0x15, 1, 512, 0, 5u << 24, 5, 0, 0},
        {"SetMaint", TC<SetMaint, _MAINTENANCE_OPERATION>(), 0x16, 2, 512, 0, 0, 0, 0, 0},
        {"SenseMaint", SC<SenseMaint, _MAINTENANCE_OPERATION>(), 0x17, 1, 512, 0, 0, 0, 0, 0},
        {"ReadLogDrv", Block<ReadLogDrv, _READ_WRITE_BUFFER, SenseLogicalDriveCommand<ReadLogDrv, _READ_WRITE_BUFFER>>(7, 2),
         0x20, 1, 512, 2, 7, 7, 1, 0},
        {"WriteLogDrv", Block<WriteLogDrv, _READ_WRITE_BUFFER, SetLogicalDriveCommand<WriteLogDrv, _READ_WRITE_BUFFER>>(9, 3),
         0x30, 2, 512, 3, 9, 9, 1, 0},
        {"SenseLogDrvConfiguration", SL<SenseLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG>(4), 0x50, 1, 512, 4, 0, 0, 0, 0},
        {"SetLogDrvConfiguration", TL<SetLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG>(4), 0x51, 2, 512, 4, 0, 0, 0, 0},
        {"BypassVolState", TL<BypassVolState, _DUMMY_PAYLOAD>(6), 0x52, 2, 512, 6, 0, 0, 0, 0},
        {"ChangeLogDrvConfiguration", TL<ChangeLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG>(1), 0x54, 2, 512, 1, 0, 0, 0, 0},
        {"SenseExpAbility", SC<SenseExpAbility, SENSE_EXPANSION_ABILITY>(), 0x59, 1, 512, 0, 0, 0, 0, 0},
        {"SetSurfDelay", TC<SetSurfDelay, _SURFACE_DELAY>(), 0x60, 2, 512, 0, 0, 0, 0, 0},
        {"SetCtrlParameters", TC<SetCtrlParameters, _CONTROLLER_PARAMETERS>(), 0x63, 2, 512, 0, 0, 0, 0, 0},
        {"SenseCtrlParameters", SC<SenseCtrlParameters, _CONTROLLER_PARAMETERS>(), 0x64, 1, 512, 0, 0, 0, 0, 0},
        {"SenseSubsystemInfo", SC<SenseSubsystemInfo, _SUBSYSTEM_PARAMETERS>(), 0x66, 1, 512, 0, 0, 0, 0, 0},
        {"SenseExtrnBoxParam", SC<SenseExtrnBoxParam, _EXTERNAL_BOX_PARAMETERS>(), 0x67, 1, 512, 0, 0, 0, 0, 0},
        {"SenseSurfStatus", SC<SenseSurfStatus, _SURFACE_STATUS>(), 0x70, 1, 1536, 0, 0, 0, 0, 0},
        {"SenseRedundantParam", SC<SenseRedundantParam, _REDUNDANT_CONTROLLER_PARAMETERS>(), 0x82, 1, 512, 0, 0, 0, 0, 0},
        {"PassThroughSpecInq", DriveSC<PassThroughSpecInq, PASS_THROUGH_SPECIAL_INQUIRY>(3), 0x92, 1, 802, 0, 3u << 24, 3, 0, 0},
        {"SetCtrlCacheConfigStatus", TC<SetCtrlCacheConfigStatus, _CACHE_CONFIG_STATUS>(), 0xC0, 2, 512, 0, 0, 0, 0, 0},
        {"SenseCtrlCacheConfigStatus", SC<SenseCtrlCacheConfigStatus, _CACHE_CONFIG_STATUS>(), 0xC1, 1, 512, 0, 0, 0, 0, 0},
        {"LockMngnt", SC<LockMngnt, LOCK_STATE_PAYLOAD>(Access::kLockRequest), 0xD4, 1, 4, 0, 0x80002400, 0x80002400, 0, 0},
        {"ServerNameWrite", TC<ServerNameWrite, CONNECTION_NAME_INTIATORID_ENTRIES>(), 0xD6, 2, 2048, 0, 0, 0, 0, 0},
        {"ServerNameRead", SC<ServerNameRead, CONNECTION_NAME_INTIATORID_ENTRIES>(), 0xD7, 1, 2048, 0, 0, 0, 0, 0},
        {"GetLoggedInDvces", SC<GetLoggedInDvces, LOGGED_IN_DEVICES_BUFFER>(), 0xD8, 1, 2040, 0, 0, 0, 0, 0},
        {"AcceptMedExchange", TL<AcceptMedExchange, _DUMMY_PAYLOAD>(5), 0xE0, 2, 512, 5, 0, 0, 0, 0},
    };
    return rows;
}

// An opcode no controller knows.
struct NoSuchCommand {
    static constexpr BmicForm kForm = BmicForm::SenseController;
    static constexpr uint8_t kOpcode = 0xFE;
    static constexpr std::size_t kDataLength = 512;
};

// Copies the handle out while the library's lock is held. The id must name a controller of the
// current host, because the search result is dereferenced at once.
uint32_t HandleOf(const char* controllerId) {
    uint32_t handle = 0;
    Sim::Control::WithHost([&](Sim::Host& host) { handle = host.FindController(controllerId)->handle; });
    return handle;
}

}  // namespace

TEST(BmicCatalogue, EveryCommandKindReachesTheLibraryAsTheCatalogueSays) {
    ASSERT_EQ(Catalogue().size(), 28u);
    for (bool remote : {false, true}) {
        Sim::Control::Reset();
        const uint32_t handle = HandleOf(remote ? "enclosure-0" : "embedded-0");
        QuillonBMICDevice device(handle);
        for (const Expect& row : Catalogue()) {
            SCOPED_TRACE(std::string(row.name) + (remote ? " remote" : " local"));
            // Cleared for each row, after the device is built, so the size check below proves that
            // one Execute makes exactly one library call.
            Sim::Control::ClearRequestLog();
            std::unique_ptr<BmicCommand> command = row.make(remote);
            // The returned status is ignored: a row is judged by what was sent, not by whether the
            // controller accepted it.
            command->Execute(device);
            const auto log = Sim::Control::RequestLog();
            ASSERT_EQ(log.size(), 1u);
            const Sim::RequestLogEntry& e = log[0];
            EXPECT_EQ(e.call, Sim::Call::ControlObject);
            EXPECT_EQ(e.handle, handle);
            EXPECT_EQ(e.code, 0x8001u);
            EXPECT_EQ(e.opcode, row.opcode);
            EXPECT_EQ(e.mode, row.mode);
            EXPECT_EQ(e.length, row.length);
            EXPECT_EQ(e.unit, row.unit);
            EXPECT_EQ(e.parameter, remote ? row.remoteParameter : row.localParameter);
            EXPECT_EQ(e.location, remote ? row.remoteLocation : row.localLocation);
        }
    }
}

// These are the payloads whose rows expect a length other than 512. Each size equals the length in
// its row, so a changed field or packing shows up here by record.
TEST(BmicCatalogue, PayloadRecordsHaveTheirExactSizes) {
    EXPECT_EQ(sizeof(_LOGICAL_DRIVE_STATUS), 1024u);
    EXPECT_EQ(sizeof(_SURFACE_STATUS), 1536u);
    EXPECT_EQ(sizeof(PASS_THROUGH_SPECIAL_INQUIRY), 802u);
    EXPECT_EQ(sizeof(LOGGED_IN_DEVICES_BUFFER), 2040u);
    EXPECT_EQ(sizeof(CONNECTION_NAME_INTIATORID_ENTRIES), 2048u);
    EXPECT_EQ(sizeof(LOCK_STATE_PAYLOAD), 4u);
}

TEST(BmicCatalogue, SenseFillsThePayloadAndSetWritesIt) {
    Sim::Control::Reset();
    QuillonBMICDevice device(HandleOf("embedded-0"));
    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> sense;
    ASSERT_EQ(sense.Execute(device)->getValue(), 1);
    EXPECT_EQ(sense.GetPayload().AccessName(), "Embedded Array 0");

    // The write sends the whole record, so it starts from a copy of what was sensed. The access
    // name is not touched and must come back unchanged.
    _CONTROLLER_PARAMETERS changed = sense.GetPayload();
    changed.SetRebuildPriority(0x76);
    changed.SetHardwareName("Rack 4 Left");
    SetControllerCommand<SetCtrlParameters, _CONTROLLER_PARAMETERS> set(changed);
    ASSERT_EQ(set.Execute(device)->getValue(), 1);

    // A fresh command object, so the values checked come from the controller and not from the
    // payload just sent.
    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> again;
    ASSERT_EQ(again.Execute(device)->getValue(), 1);
    EXPECT_EQ(again.GetPayload().RebuildPriority(), 0x76);
    EXPECT_EQ(again.GetPayload().HardwareName(), "Rack 4 Left");
    EXPECT_EQ(again.GetPayload().AccessName(), "Embedded Array 0");
}

TEST(BmicCatalogue, BlockWritesLandInTheDrivesBlockStore) {
    Sim::Control::Reset();
    QuillonBMICDevice device(HandleOf("embedded-0"));
    _READ_WRITE_BUFFER block;
    block.SetText(0, 16, "header marker");
    // Logical drive 1 has 2^28 blocks; the block store keeps only what was written.
    const uint32_t far = (1u << 28) - 1;
    // The block written is 268435455, the last one of the drive, which tests the upper edge of the
    // valid range.
    SetLogicalDriveCommand<WriteLogDrv, _READ_WRITE_BUFFER> write(block, 1, far, Access::BlockLocationWord(false));
    ASSERT_EQ(write.Execute(device)->getValue(), 1);
    SenseLogicalDriveCommand<ReadLogDrv, _READ_WRITE_BUFFER> read(far, 1, Access::BlockLocationWord(false));
    ASSERT_EQ(read.Execute(device)->getValue(), 1);
    EXPECT_EQ(read.GetPayload().Text(0, 16), "header marker");

    // far + 1 is 268435456, equal to the block count and so the first block out of range. The
    // literal 1 is the location word the table expects for a local controller.
    SenseLogicalDriveCommand<ReadLogDrv, _READ_WRITE_BUFFER> beyond(far + 1, 1, 1);
    EXPECT_EQ(beyond.Execute(device)->getValue(), 0) << "block past the end is rejected";
    // Block 0 is within range on a drive that exists, so this failure comes from drive number 9
    // and has a value of its own.
    SenseLogicalDriveCommand<ReadLogDrv, _READ_WRITE_BUFFER> absent(0, 9, 1);
    EXPECT_EQ(absent.Execute(device)->getValue(), 11) << "no such logical drive: logical unit not supported";
}

TEST(BmicCatalogue, UnknownCommandIsRejectedLikeAnInvalidOpcode) {
    Sim::Control::Reset();
    QuillonBMICDevice device(HandleOf("embedded-0"));
    SenseControllerCommand<NoSuchCommand, _DUMMY_PAYLOAD> command;
    const Core::StatusPtr status = command.Execute(device);
    EXPECT_EQ(status->getValue(), 4);
    // The command object keeps the details behind the status. In SCSI terms, status 2 is a check
    // condition, sense key 5 an illegal request and additional code 0x20 an invalid operation
    // code.
    EXPECT_EQ(command.GetCompletionCode(), 1);
    EXPECT_EQ(command.GetScsiStatus(), 2);
    EXPECT_EQ(command.GetSenseKey(), 5);
    EXPECT_EQ(command.GetAsc(), 0x20);
}
