// The access-control reads, the initiator discovery and the access-control changes, against
// simulated enclosure controllers of both generations: the attributes they leave, the records
// that reach the controller (the request log's data-out bytes against fixed expected bytes),
// and what a second read shows.
#include "AccessHost.h"

#include "core/CapabilityStack.h"
#include "core/Events.h"
#include "FaultSweep.h"

#include <expat.h>

#include <algorithm>
#include <cstring>

using namespace AccessTest;
using Bytes = std::vector<uint8_t>;

namespace {

using AccessControl = AccessHostTest;

// Spelled out as bytes instead of read from the settings, so a changed default shows up as a
// failing record comparison.
const Bytes kManagementKeyBytes = {'M', 'k', '4', 'W', 'z', '9', 'R', 'c'};
// The peer's port name as it stands in the records: two hex digits to a byte, first digits first.
const Bytes kPeerBytes = {0x50, 0x05, 0x08, 0xB2, 0x00, 0x71, 0x23, 0x45};

// The requests since the log was last cleared: SCSI commands by operation code and service
// action, controller commands by opcode.
std::vector<Sim::RequestLogEntry> Scsi(uint8_t opcode, uint8_t action) {
    // The size test comes first, so bytes 0 and 1 can be read. The mask keeps the low five bits of
    // byte 1, which hold the service action. Entries are copied out, so a result outlives the next
    // clearing of the log.
    std::vector<Sim::RequestLogEntry> out;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.commandBlock.size() == 16 && e.commandBlock[0] == opcode && (e.commandBlock[1] & 0x1F) == action)
            out.push_back(e);
    return out;
}
// A controller command is told from a SCSI one by its empty command block.
std::vector<Sim::RequestLogEntry> Bmic(uint8_t opcode) {
    std::vector<Sim::RequestLogEntry> out;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.call == Sim::Call::ControlObject && e.commandBlock.empty() && e.opcode == opcode) out.push_back(e);
    return out;
}

// Cuts out one field for comparison. There is no bounds check, so callers first make sure that the
// record was sent, and from + count must lie within it.
Bytes At(const Bytes& b, std::size_t from, std::size_t count) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The second-generation access list as the controller holds it.
std::vector<Sim::AccessEntry2> ControllerAcl(const char* id = "shelf-2") {
    // Copies the list out while the host is accessible in the callback. The id must name a
    // controller of the current host, as the lookup result is used directly.
    std::vector<Sim::AccessEntry2> acl;
    Sim::Control::WithHost([&](Sim::Host& h) { acl = h.FindController(id)->acl; });
    return acl;
}

// Makes SCSI commands with this operation code fail with the given sense key and codes. With times
// at -1 the fault stays in place, so tests that go on to successful requests call ClearFaults
// first.
Sim::Fault ScsiCheck(uint8_t opcode, uint8_t key, uint8_t asc, uint8_t qualifier, int times = -1) {
    Sim::Fault f = Sim::Fault::Check(0, 2, key, asc, qualifier);
    f.command = opcode;
    f.times = times;
    return f;
}


}  // namespace

TEST_F(AccessControl, SecondGenerationReadOffAndOn) {
    UseHost(HostJson());
    EXPECT_EQ(lmk2->getValueFor("LMKVersion"), "LMK2");
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "disabled");
    EXPECT_FALSE(lmk2->hasAttribute("LMKAccessControlList"));
    EXPECT_FALSE(LogicalDrive(lmk2, "0")->hasOperation("OperationSetLMKACL")) << "bound only while enabled";
    EXPECT_FALSE(lmk2->hasOperation("OperationSetLMKACL"));

    // Loading a host does not undo what the shared controllers hold, which the two-host test at
    // the end relies on. Without this reset the first configuration could survive into the second.
    Sim::Control::Reset();
    UseHost(HostJson(kEnabledLists));
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "enabled");
    // The controller's own list names the ports that are granted every LUN; ports with single LUNs
    // appear on the logical drives instead.
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlList"), kListedPort);
    // Two entries grant LUN 0: the later one comes first. LUN 7 names no logical drive.
    EXPECT_EQ(LogicalDrive(lmk2, "0")->getValueFor("LMKAccessControlList"), std::string(kOwnPort) + "*-*" + kPeerPort);
    EXPECT_EQ(LogicalDrive(lmk2, "1")->getValueFor("LMKAccessControlList"), kPeerPort);
    EXPECT_TRUE(LogicalDrive(lmk2, "0")->hasOperation("OperationSetLMKACL"));
    EXPECT_TRUE(lmk2->hasOperation("OperationSetLMKACL"));

    // No logical drives: the generation alone.
    lmk2->SetAttribute("LogicalDriveCount", "0");
    // Having nothing to report on is a success. The list read earlier must still go from the drive
    // object, which stays in the tree.
    EXPECT_EQ(Perform(lmk2, "OperationReadLMKInfo")->getValue(), 1);
    EXPECT_EQ(lmk2->getValueFor("LMKVersion"), "LMK2");
    EXPECT_FALSE(lmk2->hasAttribute("LMKAccessControlState"));
    EXPECT_FALSE(LogicalDrive(lmk2, "0")->hasAttribute("LMKAccessControlList"));
}

TEST_F(AccessControl, SecondGenerationReadFailures) {
    UseHost(HostJson(kEnabledLists));
    // A probe that fails for another reason than its key says nothing about the state.
    Sim::Control::InjectFault(ScsiCheck(0x86, 0x02, 0x04, 0x01, 1));
    // The fault is used up by the first probe. The earlier attributes are removed and not kept,
    // because the state is now unknown.
    Core::StatusPtr s = Perform(lmk2, "OperationReadLMKInfo");
    EXPECT_EQ(s->getValue(), 0);
    EXPECT_EQ(s->getDescription(), "Failed to report LMK2 ACLs");
    EXPECT_FALSE(lmk2->hasAttribute("LMKAccessControlState"));
    EXPECT_FALSE(lmk2->hasAttribute("LMKAccessControlList"));

    // The probe key refused, then both keys failing: enabled, no lists.
    Sim::Fault refused = ScsiCheck(0x86, 0x05, 0x20, 0x03, 1);
    // The faults are met in this order: the single refusal answers the probe, which alone proves
    // that access control is on, and the lasting one then fails the list report under both keys.
    Sim::Control::InjectFault(refused);
    Sim::Control::InjectFault(ScsiCheck(0x86, 0x03, 0x11, 0x00));
    s = Perform(lmk2, "OperationReadLMKInfo");
    Sim::Control::ClearFaults();
    EXPECT_EQ(s->getValue(), 0);
    EXPECT_EQ(s->getDescription(), "Failed to report LMK2 ACLs");
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "enabled");
    EXPECT_FALSE(lmk2->hasAttribute("LMKAccessControlList"));
    EXPECT_FALSE(LogicalDrive(lmk2, "0")->hasAttribute("LMKAccessControlList"));

    // One clean pass gives the state of a clean start.
    EXPECT_EQ(Perform(lmk2, "OperationReadLMKInfo")->getValue(), 1);
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlList"), kListedPort);
    EXPECT_EQ(LogicalDrive(lmk2, "1")->getValueFor("LMKAccessControlList"), kPeerPort);
}

TEST_F(AccessControl, FirstGenerationRead) {
    // The first argument adds to the second-generation controller's configuration, the second to
    // that of shelf-1.
    UseHost(HostJson("", R"(, "accessControlEnabled": true, "accessList": [{"wwn": "50060B0000112233"}, {"wwn": "10000000C9123456"}])"));
    const Core::DevicePtr drive = LogicalDrive(lmk1, "0");
    EXPECT_EQ(lmk1->getValueFor("LMKVersion"), "LMK1");
    // In the first generation the state and the list belong to the logical drive, so they are read
    // there and not on the controller.
    EXPECT_EQ(drive->getValueFor("LMKAccessControlState"), "enabled");
    // The order is that of the controller's entries, unlike the second generation, where the later
    // entry comes first.
    EXPECT_EQ(drive->getValueFor("LMKAccessControlList"), std::string(kOwnPort) + "*-*" + kListedPort);
    EXPECT_TRUE(drive->hasOperation("OperationSetLMKACL"));

    // Switched off: the list is still reported.
    Sim::Control::WithHost([](Sim::Host& h) { h.FindController("shelf-1")->Drive(0)->aclEnabled = false; });
    EXPECT_EQ(Perform(drive, "OperationReadLMKInfo")->getValue(), 1);
    EXPECT_EQ(drive->getValueFor("LMKAccessControlState"), "disabled");
    EXPECT_EQ(drive->getValueFor("LMKAccessControlList"), std::string(kOwnPort) + "*-*" + kListedPort);

    // Both keys failing: the drive keeps what it had.
    Sim::Control::InjectFault(ScsiCheck(0x86, 0x03, 0x11, 0x00));
    Core::StatusPtr s = Perform(drive, "OperationReadLMKInfo");
    EXPECT_EQ(s->getValue(), 0);
    EXPECT_EQ(s->getDescription(), "Failed to report LMK1 ACLs");
    // Unlike the second generation, a failed report leaves the earlier state in place.
    EXPECT_EQ(drive->getValueFor("LMKAccessControlState"), "disabled");
    EXPECT_EQ(Scsi(0x86, 0x00).size() >= 2, true);
}

TEST_F(AccessControl, InitiatorsFromEverythingThatNamesThem) {
    UseHost(HostJson(kEnabledLists));
    const Core::DevicePtr own = Initiator(lmk2, kOwnPort), peer = Initiator(lmk2, kPeerPort),
                          listed = Initiator(lmk2, kListedPort);
    ASSERT_TRUE(own && peer && listed);
    // Location and status follow from where an identifier turns up: on this host's adapter, among
    // the controller's logins, or in the access list without a login.
    EXPECT_EQ(own->getValueFor("Location"), "Local");
    EXPECT_EQ(own->getValueFor("Status"), "Online");
    EXPECT_EQ(own->getValueFor("HostMode"), "Default");
    EXPECT_FALSE(own->hasAttribute("ConnectionName"));
    EXPECT_EQ(peer->getValueFor("Location"), "Remote");
    EXPECT_EQ(peer->getValueFor("Status"), "Online");
    EXPECT_EQ(peer->getValueFor("ConnectionName"), "Backup Host") << "the first entry of an identifier";
    EXPECT_EQ(peer->getValueFor("HostMode"), "Legacy Host");
    EXPECT_EQ(listed->getValueFor("Location"), "Unknown");
    EXPECT_EQ(listed->getValueFor("Status"), "Offline");
    EXPECT_EQ(lmk2->getValueFor("MaxInitiatorIDLength"), "8");
    // An identifier that several sources name still gives one initiator.
    EXPECT_EQ(OfType(lmk2, "initiator").size(), 3u);
    // Not a host-mode controller: no host modes.
    EXPECT_FALSE(Initiator(lmk1, kOwnPort)->hasAttribute("HostMode"));

    // A table with an empty identifier first and a count beyond its capacity: the other
    // entries still name their initiators.
    Bytes table(2048, 0);
    // The count, low byte first, claims 65535 entries, while 2048 bytes hold (2048 - 2) / 32 = 63.
    // A reader that trusted it would run past the table.
    table[0] = 0xFF;
    table[1] = 0xFF;
    const Bytes entry = {'Z', 'e', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    // Skips the two-byte count and one blank 32-byte entry. An entry is a 16-byte name followed by
    // a 16-byte identifier field, of which eight bytes are used here.
    std::copy(entry.begin(), entry.end(), table.begin() + 2 + 32);
    Sim::Fault answer = Sim::Fault::Answering(Sim::Call::ControlObject, table);
    // Restricts the fault to the command that reads the connection names; other controller
    // commands are answered as usual.
    answer.command = 0xD7;
    Sim::Control::InjectFault(answer);
    Sim::Fault noneLoggedIn = Sim::Fault::Answering(Sim::Call::ControlObject, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    noneLoggedIn.command = 0xD8;
    // With the login answer replaced as well, the peer has to come from the access list, and Zed
    // from the name table alone.
    Sim::Control::InjectFault(noneLoggedIn);
    EXPECT_EQ(Perform(lmk2, "OperationDiscoverInitiators")->getValue(), 1);
    Sim::Control::ClearFaults();
    ASSERT_TRUE(Initiator(lmk2, "2122232425262728"));
    EXPECT_EQ(Initiator(lmk2, "2122232425262728")->getValueFor("ConnectionName"), "Zed");
    ASSERT_TRUE(Initiator(lmk2, kPeerPort));
    EXPECT_FALSE(Initiator(lmk2, kPeerPort)->hasAttribute("ConnectionName")) << "a name that is gone goes";
    EXPECT_EQ(Initiator(lmk2, kOwnPort)->getValueFor("Location"), "Local");

    // Host modes that cannot be read: every initiator "Default".
    Sim::Control::InjectFault(ScsiCheck(0x86, 0x05, 0x24, 0x00));
    Perform(lmk2, "OperationDiscoverInitiators");
    Sim::Control::ClearFaults();
    EXPECT_EQ(Initiator(lmk2, kPeerPort)->getValueFor("HostMode"), "Default");
    EXPECT_EQ(Initiator(lmk2, kPeerPort)->getValueFor("ConnectionName"), "Backup Host");

    // A controller without host modes (the refined box below firmware 2.15): the modes go.
    lmk2->SetAttribute("ControllerName", Core::Settings::Get().Models().refinedFibreBoxModel);
    lmk2->SetAttribute("FirmwareVersion", "2.14");
    EXPECT_EQ(Perform(lmk2, "OperationDiscoverInitiators")->getValue(), 1);
    EXPECT_FALSE(Initiator(lmk2, kPeerPort)->hasAttribute("HostMode"));
    EXPECT_FALSE(Initiator(lmk2, kOwnPort)->hasAttribute("HostMode"));
}

TEST_F(AccessControl, ConnectionNamesAreWrittenWhole) {
    UseHost(HostJson(kEnabledLists));
    Sim::Control::ClearRequestLog();
    Core::StatusPtr s = Perform(lmk2, "OperationSetConnectionNames", {{"Manage", std::string(kOwnPort) + "*-*Alpha"}});
    EXPECT_EQ(s->getValue(), 1);
    auto writes = Bmic(0xD6);
    ASSERT_EQ(writes.size(), 1u);
    // The table is sent at its full 2048 bytes whatever it holds: a two-byte count, low byte
    // first, then 32-byte entries, then zeros.
    Bytes expected(2048, 0);
    expected[0] = 1;
    const Bytes entry = {'A', 'l', 'p', 'h', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x06, 0x0B, 0x00, 0x00, 0x11, 0x22, 0x33};
    std::copy(entry.begin(), entry.end(), expected.begin() + 2);
    EXPECT_EQ(writes[0].dataOut, expected) << "a fresh instance writes only the managed entry";
    EXPECT_EQ(Initiator(lmk2, kOwnPort)->getValueFor("ConnectionName"), "Alpha");
    // The write replaces the controller's whole table, so a name that was not in it is gone
    // afterwards.
    EXPECT_FALSE(Initiator(lmk2, kPeerPort)->hasAttribute("ConnectionName"));

    // Without "Manage": the initiators' names, then Add, then Remove.
    Core::OperationPtr op = lmk2->getOperation("OperationSetConnectionNames");
    op->SetArgument("Add", std::string(kPeerPort) + "*-*A very long name of twenty");
    op->SetArgument("Add", "1000000000000001*-*Short");
    op->SetArgument("Remove", std::string(kOwnPort) + "*-*");
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(lmk2->perform(op)->getValue(), 1);
    writes = Bmic(0xD6);
    ASSERT_EQ(writes.size(), 1u);
    const Bytes& w = writes[0].dataOut;
    // The instance starts from the one name left, Alpha on this host's port. Two additions make
    // three entries, and the removal leaves two.
    EXPECT_EQ(At(w, 0, 2), (Bytes{2, 0}));
    EXPECT_EQ(At(w, 2, 16), (Bytes{'A', ' ', 'v', 'e', 'r', 'y', ' ', 'l', 'o', 'n', 'g', ' ', 'n', 'a', 'm', 'e'}))
        << "16 characters, no terminator";
    // Identifiers are eight bytes in a 16-byte field; the rest is zero.
    Bytes peerField = kPeerBytes;
    peerField.resize(16, 0);
    EXPECT_EQ(At(w, 18, 16), peerField);
    // Entry n starts at 2 + 32 * n, so the second has its name at 34 and its identifier at 50, and
    // the used part ends at 66. This identifier belongs to no initiator and is written all the
    // same.
    EXPECT_EQ(At(w, 34, 16), (Bytes{'S', 'h', 'o', 'r', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(At(w, 50, 16), (Bytes{0x10, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(w.begin() + 66, w.end()), Bytes(2048 - 66, 0));
    EXPECT_FALSE(Initiator(lmk2, kOwnPort)->hasAttribute("ConnectionName"));

    // Identifiers that do not decode: nothing written, a failure.
    for (const char* bad : {"50060B00001122", "5006ZB0000112233", "500", "50060B000011223344", ""}) {
        SCOPED_TRACE(bad);
        Sim::Control::ClearRequestLog();
        s = Perform(lmk2, "OperationSetConnectionNames", {{"Add", std::string(bad) + "*-*Bad"}});
        // Fourteen digits make seven bytes, and the eighth is filled with zero. An odd count, a
        // character that is no hex digit, or nine bytes' worth of digits is rejected before
        // anything is sent.
        if (std::strlen(bad) == 14) {  // fewer digits, an even count: zero-filled
            EXPECT_EQ(s->getValue(), 1);
            continue;
        }
        EXPECT_EQ(s->getValue(), 0);
        EXPECT_TRUE(Bmic(0xD6).empty());
    }

    // 70 named identifiers: the first 63.
    op = lmk2->getOperation("OperationSetConnectionNames");
    for (int i = 0; i < 70; ++i) {
        char id[17];
        // Fourteen fixed digits and two from the counter make 16, plus the terminator. The 70
        // identifiers end in 00 to 45 and are all different.
        std::snprintf(id, sizeof id, "20000000000000%02X", i);
        op->SetArgument("Manage", std::string(id) + "*-*n" + std::to_string(i));
    }
    Sim::Control::ClearRequestLog();
    lmk2->perform(op);
    ASSERT_EQ(Bmic(0xD6).size(), 1u);
    // 2046 bytes after the count divided by 32 give 63 whole entries; the seven names beyond them
    // are left out.
    EXPECT_EQ(At(Bmic(0xD6)[0].dataOut, 0, 2), (Bytes{63, 0}));

    // A refused write is a failure.
    Sim::Fault refused = Sim::Fault::Check(1, 2, 5, 0x26, 0);
    refused.command = 0xD6;
    // The refusal has to reach the caller as a failed status, although the request itself was well
    // formed.
    Sim::Control::InjectFault(refused);
    s = Perform(lmk2, "OperationSetConnectionNames", {{"Add", std::string(kOwnPort) + "*-*Beta"}});
    EXPECT_EQ(s->getValue(), 0);
    EXPECT_EQ(s->getDescription(), "Set Connection Names Failed");
}

TEST_F(AccessControl, HostModes) {
    UseHost(HostJson(kEnabledLists));
    // The offered modes, in ascending numbers, each with its number.
    {
        Core::OperationPtr op = lmk2->getOperation("OperationManageHostModes");
        auto* stack = dynamic_cast<Core::CapabilityStack*>(op.get());
        ASSERT_TRUE(stack);
        // The numbers behind these names are 0, 1 and 7, as the records and the lookup below show;
        // the list follows the numbers and not the alphabet.
        EXPECT_EQ(stack->getValueFor("HostMode"), "Default*-*Cluster*-*Legacy Host");
        // Choosing a mode publishes its number as a further capability, which a caller can read
        // before performing anything.
        op->SetArgument("HostMode", "Legacy Host");
        EXPECT_EQ(stack->getValueFor("HostModeNumber"), "7");
        op->ClearArgumentList();
    }

    Sim::Control::ClearRequestLog();
    Core::StatusPtr s = Perform(lmk2, "OperationManageHostModes", {{"Manage", std::string(kPeerPort) + "*-*Cluster"}});
    EXPECT_EQ(s->getValue(), 1);
    auto maintain = Scsi(0x87, 0x19);
    ASSERT_EQ(maintain.size(), 1u);
    // Bytes 10 to 13 of the block carry the length, high byte first: 68, made of a 28-byte header
    // and one 40-byte entry.
    EXPECT_EQ(maintain[0].commandBlock, (Bytes{0x87, 0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 68, 0, 0}));
    Bytes expected(68, 0);
    // The header holds the management key twice, at 4 and at 12. The entry follows at 28 with the
    // mode number, the port name at 36 and a text at 44.
    std::copy(kManagementKeyBytes.begin(), kManagementKeyBytes.end(), expected.begin() + 4);
    std::copy(kManagementKeyBytes.begin(), kManagementKeyBytes.end(), expected.begin() + 12);
    expected[28] = 1;  // Cluster
    std::copy(kPeerBytes.begin(), kPeerBytes.end(), expected.begin() + 36);
    const Bytes name = {'p', 'e', 'e', 'r'};
    std::copy(name.begin(), name.end(), expected.begin() + 44);
    EXPECT_EQ(maintain[0].dataOut, expected);
    // The names go back as they were read.
    ASSERT_EQ(Bmic(0xD7).size() >= 1, true);
    // One read and one write of the name table surround the mode change, so the name checked below
    // survives it.
    ASSERT_EQ(Bmic(0xD6).size(), 1u);
    EXPECT_EQ(Initiator(lmk2, kPeerPort)->getValueFor("HostMode"), "Cluster");
    EXPECT_EQ(Initiator(lmk2, kPeerPort)->getValueFor("ConnectionName"), "Backup Host");

    // A mode the controller does not report, and an initiator without a name: 801, nothing
    // written; a later entry is not applied.
    for (const std::string& entry : {std::string(kPeerPort) + "*-*Turbo", std::string(kOwnPort) + "*-*Cluster"}) {
        SCOPED_TRACE(entry);
        Sim::Control::ClearRequestLog();
        // The second entry would be valid by itself. That nothing is sent shows that the first bad
        // entry stops the whole operation.
        s = Perform(lmk2, "OperationManageHostModes", {{"Manage", entry}, {"Manage", std::string(kPeerPort) + "*-*Default"}});
        EXPECT_EQ(s->getValue(), 801);
        EXPECT_EQ(s->getDescription(), "OperationManageHostModes");
        EXPECT_TRUE(Scsi(0x87, 0x19).empty());
        EXPECT_TRUE(Bmic(0xD6).empty());
    }

    // "Default" for an offline initiator sets the entry flag; the names that could not be read
    // are not written back.
    Sim::Control::WithHost([](Sim::Host& h) { h.FindController("shelf-2")->loggedIn.clear(); });
    // Clearing the logins changes just the simulator; this discovery makes the engine see the peer
    // as offline.
    Perform(lmk2, "OperationDiscoverInitiators");
    Sim::Fault unread = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    unread.command = 0xD7;
    // One failure is enough for the operation's own read of the names. Later reads succeed, which
    // is why the name is still shown at the end.
    unread.times = 1;
    Sim::Control::InjectFault(unread);
    Sim::Control::ClearRequestLog();
    s = Perform(lmk2, "OperationManageHostModes", {{"Manage", std::string(kPeerPort) + "*-*Default"}});
    EXPECT_EQ(s->getValue(), 1);
    ASSERT_EQ(Scsi(0x87, 0x19).size(), 1u);
    EXPECT_EQ(Scsi(0x87, 0x19)[0].dataOut[28], 0);
    // The mode byte is 0 for "Default" anyway, so this flag in the next byte is what marks the
    // entry for an offline initiator.
    EXPECT_EQ(Scsi(0x87, 0x19)[0].dataOut[29], 0x80);
    EXPECT_TRUE(Bmic(0xD6).empty()) << "a table that was not read is never written";
    EXPECT_EQ(Initiator(lmk2, kPeerPort)->getValueFor("ConnectionName"), "Backup Host");

    // Host attributes the controller refuses: a failure, and the names still go back.
    Sim::Control::InjectFault(ScsiCheck(0x87, 0x05, 0x26, 0x00));
    Sim::Control::ClearRequestLog();
    s = Perform(lmk2, "OperationManageHostModes", {{"Manage", std::string(kPeerPort) + "*-*Cluster"}});
    Sim::Control::ClearFaults();
    EXPECT_EQ(s->getValue(), 0);
    EXPECT_EQ(s->getDescription(), "Manage Host Modes Failed");
    EXPECT_EQ(Scsi(0x87, 0x19).size(), 2u) << "the management key, then the empty key";
    EXPECT_EQ(Bmic(0xD6).size(), 1u);
}

TEST_F(AccessControl, SecondGenerationListChanges) {
    UseHost(HostJson(kEnabledLists));
    // On the controller, a port name no initiator has: a new entry for every LUN, sent alone.
    const std::string fresh = "21000000C9ABCDEF";
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(Perform(lmk2, "OperationSetLMKACL", {{"Add", fresh}})->getValue(), 1);
    auto manage = Scsi(0x87, 0x00);
    // One page goes out although the controller already holds other entries: a change sends what
    // changed and not the whole list.
    ASSERT_EQ(manage.size(), 1u);
    // The block counts the 28-byte header and the 32-byte page; the data is the whole buffer.
    EXPECT_EQ(manage[0].commandBlock, (Bytes{0x87, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0}));
    // The buffer has room for one page of the largest size, 672 bytes, after the 28-byte header.
    // The command block counts just the 60 bytes in use.
    Bytes expected(28 + 672, 0);
    std::copy(kManagementKeyBytes.begin(), kManagementKeyBytes.end(), expected.begin() + 4);
    // The second key field is the key the controller holds afterwards. Repeating the current key
    // there leaves it unchanged.
    std::copy(kManagementKeyBytes.begin(), kManagementKeyBytes.end(), expected.begin() + 12);
    // The first byte is 1 for a grant of every LUN and 0 where LUNs are listed singly. The length
    // 28 leaves out the first four of the page's 32 bytes, and 0x18 counts the 24 bytes from byte
    // 8 on. The port name starts at 16.
    const Bytes page = {1, 0, 0, 28, 0, 1, 0, 0x18, 1, 0, 0, 0, 0, 0, 0, 0, 0x21, 0, 0, 0, 0xC9, 0xAB, 0xCD, 0xEF};
    std::copy(page.begin(), page.end(), expected.begin() + 28);
    EXPECT_EQ(manage[0].dataOut, expected);
    // The controller was read again after the change, and the newest entry comes first.
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlList"), fresh + "*-*" + kListedPort);
    EXPECT_EQ(ControllerAcl().size(), 4u);

    // On logical drive 1: the entry that already lists it changes nothing and sends nothing.
    Sim::Control::ClearRequestLog();
    const Core::DevicePtr drive1 = LogicalDrive(lmk2, "1");
    // A change that is already in effect is reported as a success.
    EXPECT_EQ(Perform(drive1, "OperationSetLMKACL", {{"Add", kPeerPort}})->getValue(), 1);
    EXPECT_TRUE(Scsi(0x87, 0x00).empty());

    // Removing on logical drive 0 an entry that lists 0, 1 and 7: sent with {1, 7}.
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(Perform(LogicalDrive(lmk2, "0"), "OperationSetLMKACL", {{"Remove", kPeerPort}})->getValue(), 1);
    manage = Scsi(0x87, 0x00);
    ASSERT_EQ(manage.size(), 1u);
    // 100 bytes: the header, the 32-byte page and 20 bytes for each of the two LUNs left.
    EXPECT_EQ(At(manage[0].commandBlock, 10, 4), (Bytes{0, 0, 0, 28 + 32 + 40}));
    const Bytes partial = {0, 0, 0, 68, 0, 1, 0, 0x18, 1, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x05, 0x08, 0xB2, 0x00, 0x71, 0x23, 0x45,
                           0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0x40, 1, 0, 0, 0, 0, 0, 0, 0x40, 1, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0x40, 7, 0, 0, 0, 0, 0, 0, 0x40, 7, 0, 0, 0, 0, 0, 0};
    // The page length is 32 + 40 - 4 = 68. Each LUN entry carries its number twice, and LUN 7 is
    // kept although no logical drive has it: an entry loses only the LUN being removed.
    EXPECT_EQ(At(manage[0].dataOut, 28, partial.size()), partial);
    EXPECT_EQ(At(manage[0].dataOut, 24, 4), (Bytes{0, 0, 0, 1})) << "the generation of the report";
    // The controller was re-read: drive 0 lists only this host's port now.
    EXPECT_EQ(LogicalDrive(lmk2, "0")->getValueFor("LMKAccessControlList"), kOwnPort);

    // Removing on the controller: no LUN left, nothing granted, sent.
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(Perform(lmk2, "OperationSetLMKACL", {{"Remove", kListedPort}})->getValue(), 1);
    manage = Scsi(0x87, 0x00);
    ASSERT_EQ(manage.size(), 1u);
    // Length 28 means a page without LUN entries, and the first byte is back to 0. The port stays
    // on the controller's list with no access instead of being dropped.
    EXPECT_EQ(At(manage[0].dataOut, 28, 4), (Bytes{0, 0, 0, 28}));
    // The port added above is still granted every LUN, so the attribute itself may remain; it just
    // must not name the removed port.
    EXPECT_FALSE(lmk2->hasAttribute("LMKAccessControlList") &&
                 lmk2->getValueFor("LMKAccessControlList").find(kListedPort) != std::string::npos);

    // A refused report writes nothing and fails.
    Sim::Control::InjectFault(ScsiCheck(0x86, 0x05, 0x24, 0x00));
    Sim::Control::ClearRequestLog();
    Core::StatusPtr s = Perform(lmk2, "OperationSetLMKACL", {{"Add", fresh}});
    Sim::Control::ClearFaults();
    EXPECT_EQ(s->getValue(), 0);
    EXPECT_EQ(s->getDescription(), "Set LMK ACL Failed");
    EXPECT_TRUE(Scsi(0x87, 0x00).empty());
}

TEST_F(AccessControl, EmptyKeyRetryNeverReKeys) {
    // A controller that was never keyed answers the empty key only.
    UseHost(HostJson(R"(, "accessKey": "")" + std::string(kEnabledLists)));
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "enabled");
    // The management key is tried first and the empty key after it, the two attempts that the
    // HostModes test counts.
    EXPECT_EQ(Perform(lmk2, "OperationSetLMKACL", {{"Add", "21000000C9ABCDEF"}})->getValue(), 1);
    EXPECT_EQ(Perform(lmk2, "OperationManageHostModes", {{"Manage", std::string(kPeerPort) + "*-*Cluster"}})->getValue(), 1);
    Sim::Key8 key{};
    Sim::Control::WithHost([&](Sim::Host& h) { key = h.FindController("shelf-2")->accessKey; });
    // Changing the list or the modes must leave the controller on the key it had, even though
    // another key was tried on the way.
    EXPECT_EQ(key, Sim::Key8{}) << "still on the empty key";
    EXPECT_EQ(ControllerAcl().size(), 4u);

    // Enabling asks for the management key.
    EXPECT_EQ(Perform(lmk2, "OperationSetLMKState", {{"LMKAccessControlState", "enabled"}})->getValue(), 1);
    Sim::Control::WithHost([&](Sim::Host& h) { key = h.FindController("shelf-2")->accessKey; });
    // Enabling is the one operation here that moves the controller to the management key.
    EXPECT_EQ(Bytes(key.begin(), key.end()), kManagementKeyBytes);
}

TEST_F(AccessControl, SecondGenerationState) {
    const char* off = R"(,
         "accessList": [{"wwn": "500508B200712345", "luns": [1]}],
         "loggedIn": [{"wwn": "500508B200712345"}])";
    UseHost(HostJson(off));
    // Entries may exist while access control is off; having some does not switch it on.
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "disabled");
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(Perform(lmk2, "OperationSetLMKState", {{"LMKAccessControlState", "enabled"}})->getValue(), 1);
    auto manage = Scsi(0x87, 0x00);
    ASSERT_EQ(manage.size(), 1u);
    // The reported entry, then this host's own port (not the online peer), granted nothing.
    const Bytes pages = {0, 0, 0, 48, 0, 1, 0, 0x18, 1, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x05, 0x08, 0xB2, 0x00, 0x71, 0x23, 0x45,
                         0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0x40, 1, 0, 0, 0, 0, 0, 0, 0x40, 1, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 28, 0, 1, 0, 0x18, 1, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x06, 0x0B, 0x00, 0x00, 0x11, 0x22, 0x33,
                         0, 0, 0, 0, 0, 0, 0, 0};
    // The pages are packed one after the other: the first takes 52 bytes, 32 and one LUN entry,
    // and gives its length as 48. The second starts right behind it and has the length 28, with no
    // LUNs.
    EXPECT_EQ(At(manage[0].dataOut, 28, pages.size()), pages);
    // The buffer is sized for two pages of the largest kind, however little of it is used.
    EXPECT_EQ(manage[0].dataOut.size(), 28u + 2 * 672);
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "enabled");
    // The operation is bound to the logical drives as a result of the re-read that follows the
    // switch.
    EXPECT_TRUE(LogicalDrive(lmk2, "0")->hasOperation("OperationSetLMKACL"));

    // "Enabled" is not "enabled": it turns access control off.
    EXPECT_EQ(Perform(lmk2, "OperationSetLMKState", {{"LMKAccessControlState", "Enabled"}})->getValue(), 1);
    // On this generation, service action 1 of 0x87 switches access control off. The first
    // generation uses the same action for its list changes and for both directions of the switch.
    EXPECT_EQ(Scsi(0x87, 0x01).size(), 1u);
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "disabled");
    EXPECT_FALSE(LogicalDrive(lmk2, "0")->hasOperation("OperationSetLMKACL"));

    // Without this host's own initiator the enabling fails, and writes nothing.
    Sim::Control::WithHost([](Sim::Host& h) { h.FindController("shelf-2")->acl.clear(); });
    // This host's port is known from its adapter. With the attribute gone, the list cleared and no
    // login of its own, the full re-enumeration finds nothing that names it, and the assertion
    // below confirms that.
    adapter->RemoveAttribute("WWN");
    lmk2->Reenumerate(Core::Device::ReenumerateFull);
    ASSERT_FALSE(Initiator(lmk2, kOwnPort));
    Sim::Control::ClearRequestLog();
    Core::StatusPtr s = Perform(lmk2, "OperationSetLMKState", {{"LMKAccessControlState", "enabled"}});
    EXPECT_EQ(s->getValue(), 0);
    EXPECT_EQ(s->getDescription(), "Set LMK2 State Operation Failed");
    EXPECT_TRUE(Scsi(0x87, 0x00).empty());
}

TEST_F(AccessControl, FirstGenerationChanges) {
    UseHost(HostJson("", R"(, "accessControlEnabled": true, "accessList": [{"wwn": "10000000C9123456"}])"));
    const Core::DevicePtr drive = LogicalDrive(lmk1, "0");
    Sim::Control::ClearRequestLog();
    // Both arguments are handled by one command, which carries the complete list and not only the
    // differences.
    EXPECT_EQ(Perform(drive, "OperationSetLMKACL", {{"Add", kOwnPort}, {"Remove", kListedPort}})->getValue(), 1);
    auto manage = Scsi(0x87, 0x01);
    ASSERT_EQ(manage.size(), 1u);
    // A 20-byte header and two 40-byte entries. The keys stand at 0 and 8 here, not at 4 and 12 as
    // in the second generation, and byte 17 carries the on/off state.
    Bytes expected(100, 0);
    std::copy(kManagementKeyBytes.begin(), kManagementKeyBytes.end(), expected.begin());
    std::copy(kManagementKeyBytes.begin(), kManagementKeyBytes.end(), expected.begin() + 8);
    expected[17] = 0x81;
    // Byte 2 tells a removal, 1, from an entry that is to stand, 0. Byte 1 holds the length of the
    // rest, 0x26 = 40 - 2, and the port name is written twice, at 24 and at 32.
    const Bytes removed = {0, 0x26, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x1C, 3, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0x10, 0, 0, 0, 0xC9, 0x12, 0x34, 0x56, 0x10, 0, 0, 0, 0xC9, 0x12, 0x34, 0x56};
    const Bytes added = {0, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1C, 3, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0x50, 0x06, 0x0B, 0, 0, 0x11, 0x22, 0x33, 0x50, 0x06, 0x0B, 0, 0, 0x11, 0x22, 0x33};
    // The entry the controller already had comes first, even though it is being removed, and the
    // new one follows.
    std::copy(removed.begin(), removed.end(), expected.begin() + 20);
    std::copy(added.begin(), added.end(), expected.begin() + 60);
    EXPECT_EQ(manage[0].dataOut, expected);
    EXPECT_EQ(LogicalDrive(lmk1, "0")->getValueFor("LMKAccessControlList"), kOwnPort);

    // An Add identifier without an initiator is skipped: nothing to send.
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(Perform(LogicalDrive(lmk1, "0"), "OperationSetLMKACL", {{"Add", "21000000C9ABCDEF"}})->getValue(), 1);
    ASSERT_EQ(Scsi(0x87, 0x01).size(), 1u) << "the whole list goes back";
    // The header and one entry, this host's port. The second generation differs: there a port name
    // without an initiator is accepted.
    EXPECT_EQ(Scsi(0x87, 0x01)[0].dataOut.size(), 60u);

    // The switch: 0x82 off, 0x81 on, no entries.
    for (const char* state : {"disabled", "enabled"}) {
        SCOPED_TRACE(state);
        Sim::Control::ClearRequestLog();
        EXPECT_EQ(Perform(LogicalDrive(lmk1, "0"), "OperationSetLMKState", {{"LMKAccessControlState", state}})->getValue(), 1);
        manage = Scsi(0x87, 0x01);
        ASSERT_EQ(manage.size(), 1u);
        // The header alone. The entries are left out, and the controller keeps the ones it has.
        EXPECT_EQ(manage[0].dataOut.size(), 20u);
        EXPECT_EQ(manage[0].dataOut[17], std::string(state) == "enabled" ? 0x81 : 0x82);
        EXPECT_EQ(LogicalDrive(lmk1, "0")->getValueFor("LMKAccessControlState"), state);
        EXPECT_EQ(LogicalDrive(lmk1, "0")->getValueFor("LMKAccessControlList"), kOwnPort) << "the list stays";
    }
}

// No byte sequence of either key reaches an attribute, a rendering, a capability tree, a status
// or an event record, whatever the operations did.
TEST_F(AccessControl, KeysAreNeverShown) {
    UseHost(HostJson(kEnabledLists));
    // The operations change the tree in place, so the earlier state must be copied now to have
    // something to compare with later.
    const Core::DevicePtr before = system->DeepCopy();
    Perform(lmk2, "OperationSetLMKACL", {{"Add", "21000000C9ABCDEF"}});
    std::vector<std::string> texts;
    texts.push_back(Perform(lmk2, "OperationManageHostModes", {{"Manage", std::string(kPeerPort) + "*-*Cluster"}})->getDescription());
    texts.push_back(Perform(lmk2, "OperationSetLMKState", {{"LMKAccessControlState", "disabled"}})->getDescription());
    texts.push_back(Perform(lmk2, "OperationSetLMKState", {{"LMKAccessControlState", "enabled"}})->getDescription());
    texts.push_back(Perform(LogicalDrive(lmk1, "0"), "OperationSetLMKState", {{"LMKAccessControlState", "enabled"}})->getDescription());
    texts.push_back(system->toXML());
    // Reads the capability views of the instances bound to the controllers, which have just
    // handled the changes above.
    for (const Core::DevicePtr& d : OfType(system, "arraycontroller"))
        for (const Core::OperationPtr& op : d->Operations())
            if (auto* stack = dynamic_cast<Core::CapabilityStack*>(op.get()))
                for (const auto& a : stack->Attributes()) texts.push_back(a.first + "=" + a.second);
    std::vector<Core::DevicePtr> all = {system};
    // The list grows while it is walked, so it is indexed: push_back may move the elements and
    // invalidate iterators. Each device is appended once its parent is reached, which covers the
    // whole tree.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (const Core::DevicePtr& c : all[i]->Children()) all.push_back(c);
    for (const Core::DevicePtr& d : all)
        for (const auto& a : d->Attributes()) texts.push_back(a.first + "=" + a.second);
    Core::DeviceList events;
    Core::CompareTrees(Core::Attribute(), before, system->DeepCopy(), events);
    // Without any events the search below would pass for event records without having looked at
    // one.
    EXPECT_FALSE(events.empty());
    for (const Core::DevicePtr& e : events) {
        texts.push_back(e->toXML());
        for (const auto& a : e->Attributes()) texts.push_back(a.second);
    }
    for (const char* key : {Core::SettingDefaults::kManagementKey, Core::SettingDefaults::kProbeKey}) {
        const std::string bytes(key);
        std::string hex;
        // Taken as unsigned, since a negative char would be widened and printed with leading F
        // digits. Each byte gives two digits, "A" becoming "41", and the third place in the buffer
        // is for the terminator.
        for (unsigned char ch : bytes) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", ch);
            hex += two;
        }
        for (const std::string& t : texts) {
            // Searched for as plain text and as hex digits, the form in which these operations
            // show identifiers. The message is cut to 200 characters, as a text may be a whole
            // tree.
            EXPECT_EQ(t.find(bytes), std::string::npos) << t.substr(0, 200);
            EXPECT_EQ(t.find(hex), std::string::npos) << t.substr(0, 200);
        }
    }
}

// After any one request of the access-control reads and the initiator discovery is answered
// with lies or with silence, one clean pass gives the tree of a clean start.
TEST_F(AccessControl, ReadsLeaveNothingBehindAFault) {
    // The same text is used for each start, so differences between runs come from the faults.
    const std::string host = HostJson(kEnabledLists, R"(, "accessControlEnabled": true, "accessList": [{"wwn": "50060B0000112233"}])");
    for (auto fault : {SweepTest::LyingAnswer, SweepTest::SilentAnswer}) {
        SweepTest::FaultSweep sweep;
        sweep.start = [&] { UseHost(host); };
        // Covers both generations. The first generation's access-control read is performed on the
        // logical drive, because its state lives there.
        sweep.work = [&] {
            Perform(lmk2, "OperationReadLMKInfo");
            Perform(lmk2, "OperationDiscoverInitiators");
            Perform(LogicalDrive(lmk1, "0"), "OperationReadLMKInfo");
            Perform(lmk1, "OperationDiscoverInitiators");
        };
        // This is the clean pass: a full re-enumeration of both controllers, after which no trace
        // of the fault may be left.
        sweep.settle = [&] {
            lmk2->Reenumerate(Core::Device::ReenumerateFull);
            lmk1->Reenumerate(Core::Device::ReenumerateFull);
        };
        sweep.fault = fault;
        sweep.image = [&] {
            std::vector<std::string> lines = SweepTest::TreeImage(lmk2);
            // The prefix tells the two trees apart, so that a line which moved from one controller
            // to the other counts as a difference.
            for (const std::string& l : SweepTest::TreeImage(lmk1)) lines.push_back("first: " + l);
            return lines;
        };
        // Reports each failure by itself and goes on, so one run shows all requests that left
        // something behind.
        for (const std::string& failure : sweep.Run()) ADD_FAILURE() << failure;
    }
}

// A connection name is whatever another host wrote into the controller's table: markup,
// control bytes and bytes that are no UTF-8 still render as well-formed XML.
TEST_F(AccessControl, ForeignConnectionNamesRenderWellFormed) {
    UseHost(HostJson(kEnabledLists));
    Bytes table(2048, 0);
    table[0] = 1;
    // 0x01 is not allowed in XML 1.0 even as a character reference, 0xFF occurs nowhere in UTF-8,
    // and 0xC3 opens a two-byte sequence that the x cuts short. The name is linked to the peer's
    // port.
    const Bytes entry = {'<', '&', '"', 0x01, 0xFF, 0xC3, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0x50, 0x05, 0x08, 0xB2, 0x00, 0x71, 0x23, 0x45};
    std::copy(entry.begin(), entry.end(), table.begin() + 2);
    Sim::Fault answer = Sim::Fault::Answering(Sim::Call::ControlObject, table);
    answer.command = 0xD7;
    Sim::Control::InjectFault(answer);
    Perform(lmk2, "OperationDiscoverInitiators");
    Sim::Control::ClearFaults();
    // Makes sure that the markup characters arrived in the attribute unescaped; otherwise the
    // rendering would have nothing to prove.
    ASSERT_EQ(Initiator(lmk2, kPeerPort)->getValueFor("ConnectionName").substr(0, 3), "<&\"");
    const std::string xml = lmk2->toXML();
    XML_Parser parser = XML_ParserCreate("UTF-8");
    // The final 1 says that this is the whole document, so an element left open is an error too.
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    // The error code has to be fetched while the parser still exists.
    const std::string error = ok ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    EXPECT_TRUE(ok) << error;
}

// Two hosts share the enclosures: what one changes, the other reads when it is served next.
TEST_F(AccessControl, SecondHostSharingTheControllerSeesTheChange) {
    const std::string hostA = HostJson(kEnabledLists);
    // The last argument makes the peer's port this host's own. The text says nothing about an
    // access list or about access control being on, so what is read about them below comes from
    // the controllers.
    const std::string hostB = HostJson(R"(, "loggedIn": [{"wwn": "500508B200712345"}, {"wwn": "50060B0000112233"}])", "",
                                       kPeerPort);
    UseHost(hostA);
    ASSERT_EQ(Perform(lmk2, "OperationSetLMKACL", {{"Add", "21000000C9ABCDEF"}})->getValue(), 1);
    // "Add" builds on the names already known, so the peer keeps its name; "Manage" would have
    // replaced the table.
    ASSERT_EQ(Perform(lmk2, "OperationSetConnectionNames", {{"Add", std::string(kOwnPort) + "*-*Host A"}})->getValue(), 1);
    ASSERT_EQ(Perform(LogicalDrive(lmk1, "0"), "OperationSetLMKState", {{"LMKAccessControlState", "enabled"}})->getValue(), 1);

    // There is no reset in between: the enclosures keep what the first host wrote.
    UseHost(hostB);
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "enabled");
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlList"), std::string("21000000C9ABCDEF*-*") + kListedPort);
    ASSERT_TRUE(Initiator(lmk2, kOwnPort));
    EXPECT_EQ(Initiator(lmk2, kOwnPort)->getValueFor("ConnectionName"), "Host A");
    // Location is relative to the host that reads. The same two ports have changed roles.
    EXPECT_EQ(Initiator(lmk2, kOwnPort)->getValueFor("Location"), "Remote");
    EXPECT_EQ(Initiator(lmk2, kPeerPort)->getValueFor("Location"), "Local");
    EXPECT_EQ(Initiator(lmk2, kPeerPort)->getValueFor("ConnectionName"), "Backup Host");
    EXPECT_EQ(LogicalDrive(lmk1, "0")->getValueFor("LMKAccessControlState"), "enabled");

    // The second host turns access control off; the first reads it so.
    ASSERT_EQ(Perform(lmk2, "OperationSetLMKState", {{"LMKAccessControlState", "disabled"}})->getValue(), 1);
    UseHost(hostA);
    // The first host's own configuration text says "enabled", so this value can only come from the
    // controller.
    EXPECT_EQ(lmk2->getValueFor("LMKAccessControlState"), "disabled");
    EXPECT_FALSE(lmk2->hasAttribute("LMKAccessControlList"));
    EXPECT_EQ(Initiator(lmk2, kOwnPort)->getValueFor("Location"), "Local");
}
