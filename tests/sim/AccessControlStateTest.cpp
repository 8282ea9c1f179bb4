// The simulated controller's access-control state beyond its lists: the connection-name table
// and the logged-in ports through the controller commands, the state a host description sets
// up, and manage commands that change the lists entry by entry.
#include "access/BmicCatalogue.h"
#include "access/BmicCommand.h"
#include "access/BmicPayloads.h"
#include "access/QuillonDevices.h"
#include "access/ScsiCommands.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <cstring>

using Bytes = std::vector<uint8_t>;

namespace {

// Loads two external enclosures from this description, one with a list for the whole controller
// and one with a list on its logical drive, and talks to them through the ordinary access
// commands. SetUp stores the handles that the tests open devices with. A report command is built
// around references to the caller's variables, is given a key, and fills those variables when it
// executes. The tests read the described state, change it with manage or write commands, and read
// it again. The loaded host is shared by the whole process, so TearDown resets it.
const char* kHost = R"({
  "adapters": [{"id": "a", "wwn": "50060B0000112233", "targets": [
    {"id": "shelf", "type": "external", "wwn": "50060B0000C3E500", "controller": {
      "model": "EB-8500", "accessControlEnabled": true,
      "accessList": [{"wwn": "10000000C9123456", "allLuns": true}, {"accessId": "HOSTB-P0", "luns": [0, 3]}],
      "hostAttributes": [{"wwn": "500508B200712345", "mode": 7, "name": "peer"}],
      "connectionNames": [{"wwn": "500508B200712345", "name": "Backup Host"}, {"accessId": "HOSTB-P0", "name": "Scsi B"}],
      "loggedIn": [{"wwn": "500508B200712345"}],
      "logicalDrives": [{"number": 0, "blocks": 2048}]}},
    {"id": "old", "type": "external", "wwn": "50060B0000C3D400", "controller": {
      "model": "EB-7000",
      "logicalDrives": [{"number": 0, "blocks": 2048, "accessControlEnabled": true,
                         "accessList": [{"wwn": "10000000C9123456"}]}]}}
  ]}]
})";

class SimAccessControl : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Sim::Control::LoadHostText(kHost, "access", error)) << error;
        // Handles are kept rather than pointers to the controllers, because the tests reach the
        // host only through device objects opened on a handle.
        Sim::Control::WithHost([&](Sim::Host& h) {
            shelf_ = h.FindController("shelf")->handle;
            oldDrive_ = h.FindController("old")->Drive(0)->handle;
        });
    }
    void TearDown() override { Sim::Control::Reset(); }

    // The first-generation list of the old enclosure's logical drive 0.
    bool ReportDrive(SCSIDevice& drive, bool& enabled, std::vector<Access::AccessEntry>& entries) {
        // The report writes its result through these references during Execute. When that returns
        // false the caller must not rely on them.
        LMK1ReportACL report(0, enabled, entries);
        report.SetKey(key_);
        return report.Execute(drive);
    }

    uint32_t shelf_ = 0, oldDrive_ = 0;
    // The description sets no access key of its own, and the controllers accept the default
    // management key.
    Core::AccessKey key_ = Core::AccessKey::FromText(Core::SettingDefaults::kManagementKey);
};

// Widens an identifier to the 16 bytes of a list entry, with zeros behind it. The copy has no
// bound of its own, so b may hold at most 16 bytes.
std::array<uint8_t, 16> Field(const Bytes& b) {
    std::array<uint8_t, 16> f{};
    std::copy(b.begin(), b.end(), f.begin());
    return f;
}

}  // namespace

TEST_F(SimAccessControl, DescriptionSetsUpBothGenerations) {
    QuillonSCSIDevice controller(shelf_);
    std::vector<Access::AccessControlEntry> acl;
    uint32_t generation = 0;
    // Probe and report share acl and generation. The probe has to fail, so what is checked below
    // comes from the second command.
    LMK2ReportACL probe(acl, generation);
    probe.SetKey(Core::AccessKey::FromText(Core::SettingDefaults::kProbeKey));
    EXPECT_FALSE(probe.Execute(controller)) << "access control is on: the probe key is refused";
    LMK2ReportACL report(acl, generation);
    report.SetKey(key_);
    ASSERT_TRUE(report.Execute(controller));
    ASSERT_EQ(acl.size(), 2u);
    EXPECT_TRUE(acl[0].grantedAll);
    // Kind 1 is an entry described by its port name and kind 0 one described by an access id. The
    // port name is stored in reading order: 10000000C9123456 becomes 10 00 00 00 C9 12 34 56, then
    // eight zeros.
    EXPECT_EQ(acl[0].kind, 1);
    EXPECT_EQ(acl[0].id, Field({0x10, 0, 0, 0, 0xC9, 0x12, 0x34, 0x56}));
    EXPECT_EQ(acl[1].kind, 0);
    EXPECT_EQ(acl[1].id, Field({'H', 'O', 'S', 'T', 'B', '-', 'P', '0'}));
    EXPECT_EQ(acl[1].luns, (std::vector<uint8_t>{0, 3}));

    std::vector<Access::HostAttributeRecord> attributes;
    ReportHostAttributes hosts(attributes, generation);
    hosts.SetKey(key_);
    ASSERT_TRUE(hosts.Execute(controller));
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0].mode, 7);
    EXPECT_EQ(attributes[0].id, (std::array<uint8_t, 8>{0x50, 0x05, 0x08, 0xB2, 0x00, 0x71, 0x23, 0x45}));

    QuillonSCSIDevice drive(oldDrive_);
    bool enabled = false;
    std::vector<Access::AccessEntry> entries;
    ASSERT_TRUE(ReportDrive(drive, enabled, entries));
    EXPECT_TRUE(enabled);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second, (std::array<uint8_t, 8>{0x10, 0, 0, 0, 0xC9, 0x12, 0x34, 0x56}));
    // The description gives a single port name for the entry, and it stands in both halves of the
    // pair.
    EXPECT_EQ(entries[0].first, entries[0].second);
}

TEST_F(SimAccessControl, ConnectionNamesAndLoggedInPorts) {
    QuillonBMICDevice controller(shelf_);
    SenseControllerCommand<ServerNameRead, CONNECTION_NAME_INTIATORID_ENTRIES> read;
    ASSERT_TRUE(read.Execute(controller)->isGood());
    // The table as the controller answers it: a little-endian count, then 32-byte entries.
    Bytes expected(2048, 0);
    // The low byte of the count comes first, so two entries read 02 00.
    expected[0] = 2;
    const Bytes first = {'B', 'a', 'c', 'k', 'u', 'p', ' ', 'H', 'o', 's', 't', 0, 0, 0, 0, 0,
                         0x50, 0x05, 0x08, 0xB2, 0x00, 0x71, 0x23, 0x45};
    const Bytes second = {'S', 'c', 's', 'i', ' ', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'H', 'O', 'S', 'T', 'B', '-', 'P', '0'};
    // Entry n starts at 2 + 32 * n, so the entries lie at 2 and 34. Each has 16 bytes of name and
    // 16 of identifier; the vectors stop after 24 bytes, and the rest is the zero fill of
    // expected.
    std::copy(first.begin(), first.end(), expected.begin() + 2);
    std::copy(second.begin(), second.end(), expected.begin() + 34);
    EXPECT_EQ(Bytes(read.GetPayload().Data(), read.GetPayload().Data() + 2048), expected);

    CONNECTION_NAME_INTIATORID_ENTRIES table;
    // The other 14 bytes are zero by the rules of aggregate initialization.
    const uint8_t id[16] = {0xAA, 0xBB};
    table.SetEntry(0, "Only One", id);
    table.SetCount(1);
    SetControllerCommand<ServerNameWrite, CONNECTION_NAME_INTIATORID_ENTRIES> write(table);
    ASSERT_TRUE(write.Execute(controller)->isGood());
    SenseControllerCommand<ServerNameRead, CONNECTION_NAME_INTIATORID_ENTRIES> again;
    ASSERT_TRUE(again.Execute(controller)->isGood());
    // A count of 1, where the description had set up two entries, shows that a write replaces the
    // whole table instead of merging into it.
    EXPECT_EQ(again.GetPayload().Count(), 1);
    EXPECT_EQ(again.GetPayload().ConnectionName(0), "Only One");

    // 63 entries end at 2 + 63 * 32 = 2018, while 64 would need 2050 bytes of a 2048-byte table.
    // Only the count is raised here; the entries behind the first are left as they are.
    table.SetCount(64);
    SetControllerCommand<ServerNameWrite, CONNECTION_NAME_INTIATORID_ENTRIES> tooMany(table);
    EXPECT_FALSE(tooMany.Execute(controller)->isGood()) << "63 entries at most";

    SenseControllerCommand<GetLoggedInDvces, LOGGED_IN_DEVICES_BUFFER> loggedIn;
    ASSERT_TRUE(loggedIn.Execute(controller)->isGood());
    Bytes ports(2040, 0);
    ports[3] = 1;  // big-endian count
    const Bytes port = {0x50, 0x05, 0x08, 0xB2, 0x00, 0x71, 0x23, 0x45};
    // The port names follow an eight-byte header, of which only the count is not zero here.
    std::copy(port.begin(), port.end(), ports.begin() + 8);
    EXPECT_EQ(Bytes(loggedIn.GetPayload().Data(), loggedIn.GetPayload().Data() + 2040), ports);
}

TEST_F(SimAccessControl, ManageChangesTheListEntryByEntry) {
    QuillonSCSIDevice controller(shelf_);
    std::vector<Access::AccessControlEntry> acl;
    uint32_t generation = 0;
    LMK2ReportACL report(acl, generation);
    report.SetKey(key_);
    ASSERT_TRUE(report.Execute(controller));
    // The second entry now grants LUN 5 alone; a third one is added; the first stays.
    std::vector<Access::AccessControlEntry> changed = {acl[1]};
    changed[0].luns = {5};
    changed.push_back(Access::AccessControlEntry());
    changed[1].id[0] = 0x21;
    changed[1].luns = {1};
    // The command carries the generation that the report just returned, so the report has to run
    // before it.
    LMK2ManageACL manage(changed, key_, generation);
    manage.SetKey(key_);
    ASSERT_TRUE(manage.Execute(controller));
    std::vector<Access::AccessControlEntry> after;
    LMK2ReportACL again(after, generation);
    again.SetKey(key_);
    ASSERT_TRUE(again.Execute(controller));
    ASSERT_EQ(after.size(), 3u);
    // The first entry was not named in the command, so it stays, and in its place. The changed
    // entry keeps its position too, and the new one is put at the end.
    EXPECT_EQ(after[0], acl[0]);
    EXPECT_EQ(after[1], changed[0]);
    EXPECT_EQ(after[2], changed[1]);

    // First generation: a flagged entry removes its initiator, a clear one adds.
    QuillonSCSIDevice drive(oldDrive_);
    bool enabled = false;
    std::vector<Access::AccessEntry> entries;
    ASSERT_TRUE(ReportDrive(drive, enabled, entries));
    // Only this entry is flagged. The one added below has a clear flag, so a single command both
    // removes and adds.
    entries[0].flag = true;
    Access::AccessEntry added;
    added.first = added.second = {1, 2, 3, 4, 5, 6, 7, 8};
    entries.push_back(added);
    LMK1ManageACL edit(0, true, entries, key_);
    edit.SetKey(key_);
    ASSERT_TRUE(edit.Execute(drive));
    // entries still holds the two edits at this point. Getting exactly one back also requires the
    // report to replace the caller's list rather than append to it.
    ASSERT_TRUE(ReportDrive(drive, enabled, entries));
    EXPECT_EQ(entries, std::vector<Access::AccessEntry>{added});
}
