// Each SCSI command class against the simulated devices: the command block and parameter
// data that reach the library, the parsed answers, and the failure paths.
#include "access/QuillonDevices.h"
#include "access/ScsiCommands.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Access;
using Bytes = std::vector<uint8_t>;

namespace {

// Gives each test a fresh default host and the handles of three kinds of device: an array
// controller, a drive in the external enclosure and a fibre switch. Handles are looked up again
// after each reset rather than kept.
class ScsiCommands : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::Control::Reset();
        Sim::Control::WithHost([&](Sim::Host& h) {
            controller_ = h.FindController("embedded-0")->handle;
            Sim::Controller* enclosure = h.FindController("enclosure-0");
            enclosureDrive_ = enclosure->Drive(0)->handle;
            switch_ = h.FindSwitch("switch-0")->handle;
        });
        // The default management key, which the simulated devices accept until a test changes it.
        key_ = Core::AccessKey::FromText(Core::SettingDefaults::kManagementKey);
    }

    // The command block and data length of the last SCSI request.
    Sim::RequestLogEntry LastScsi() {
        // Searches from the newest entry back, since a test sends several commands and the log
        // also holds calls of other kinds.
        const auto log = Sim::Control::RequestLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->call == Sim::Call::ControlObject && it->code == 0x8002) return *it;
        // Marks the test as failed but lets it go on with an empty entry, so the comparisons that
        // follow fail as well instead of crashing.
        ADD_FAILURE() << "no SCSI request";
        return {};
    }
    std::size_t ScsiRequests() {
        std::size_t n = 0;
        // Adds the 0 or 1 of the comparison for each entry.
        for (const auto& e : Sim::Control::RequestLog()) n += e.code == 0x8002;
        return n;
    }

    // Builds the expected 16-byte command block: operation, action, key in bytes 2 to 9 and
    // big-endian length in bytes 10 to 13. A length of 2568 (0x0A08) gives 0, 0, 0x0A, 0x08. With
    // a null key its bytes stay zero, as in the write commands, which carry keys in their
    // parameter data.
    static Bytes Cdb16(uint8_t op, uint8_t action, const Core::AccessKey* key, uint32_t length) {
        Bytes c(16, 0);
        c[0] = op;
        c[1] = action;
        if (key) std::memcpy(c.data() + 2, key->Bytes().data(), 8);
        c[10] = uint8_t(length >> 24);
        c[11] = uint8_t(length >> 16);
        c[12] = uint8_t(length >> 8);
        c[13] = uint8_t(length);
        return c;
    }

    uint32_t controller_ = 0, enclosureDrive_ = 0, switch_ = 0;
    Core::AccessKey key_;
};

// Eight ascending bytes from the seed: Id8(0x10) is 0x10 to 0x17, so a shifted or reversed id is
// noticed.
std::array<uint8_t, 8> Id8(uint8_t seed) {
    std::array<uint8_t, 8> id{};
    for (int i = 0; i < 8; ++i) id[i] = uint8_t(seed + i);
    return id;
}

// At namespace scope because CountWait is a plain function without captures. Tests set it to 0
// before each command whose waits they count.
unsigned g_waits = 0;
// Stands in for the real wait: it checks the requested 2000 ms and counts, so the polling tests
// take no time.
void CountWait(unsigned ms) {
    EXPECT_EQ(ms, 2000u);
    ++g_waits;
}

}  // namespace

TEST_F(ScsiCommands, TestUnitReady) {
    QuillonSCSIDevice device(controller_);
    TestUnitReady command;
    EXPECT_TRUE(command.Execute(device));
    EXPECT_EQ(LastScsi().commandBlock, Bytes(6, 0));
    EXPECT_EQ(LastScsi().length, 0u);
    // Mode 1 goes with a command without data; the switch write below, which sends data, is logged
    // with mode 2.
    EXPECT_EQ(LastScsi().mode, 1u);
}

TEST_F(ScsiCommands, SwitchSettingsRoundTripWithBigEndianWords) {
    QuillonSCSIDevice device(switch_);
    SwitchSettings settings;
    settings.SetU16(2, 0x1234);
    settings.SetU16(16, 0xABCD);
    settings.SetText(40, 16, "fabric-a");
    g_waits = 0;
    WriteSwitchConfiguration write(settings, CountWait);
    ASSERT_TRUE(write.Execute(device));
    // The switch is ready at the first poll, so there is nothing to wait for.
    EXPECT_EQ(g_waits, 0u);
    Sim::Control::WithHost([&](Sim::Host& h) {
        const Sim::Bytes& stored = h.FindSwitch("switch-0")->settings;
        EXPECT_EQ(stored[2], 0x12);
        EXPECT_EQ(stored[3], 0x34);
        EXPECT_EQ(stored[16], 0xAB);
        EXPECT_EQ(stored[17], 0xCD);
    });
    const auto log = Sim::Control::RequestLog();
    ASSERT_GE(log.size(), 2u);
    // Bytes 6 to 8 hold the big-endian length: 0x000160 is 352, the size of the settings.
    EXPECT_EQ(log[0].commandBlock, (Bytes{0x3B, 0x01, 0x01, 0, 0, 0, 0, 0x01, 0x60, 0}));
    EXPECT_EQ(log[0].length, 352u);
    EXPECT_EQ(log[0].mode, 2u);
    EXPECT_EQ(log[1].commandBlock, Bytes(6, 0)) << "the write is followed by a unit-ready poll";

    // A separate object, so the values checked below can only have come back from the switch.
    SwitchSettings back;
    ReadSwitchConfiguration read(back);
    ASSERT_TRUE(read.Execute(device));
    EXPECT_EQ(LastScsi().commandBlock, (Bytes{0x3C, 0x01, 0x01, 0, 0, 0, 0, 0x01, 0x60, 0}));
    EXPECT_EQ(back.U16(2), 0x1234);
    EXPECT_EQ(back.U16(16), 0xABCD);
    EXPECT_EQ(back.Text(40, 16), "fabric-a");
}

TEST_F(ScsiCommands, SwitchWriteWaitsUntilReadyAndGivesUpAfter120Polls) {
    QuillonSCSIDevice device(switch_);
    SwitchSettings settings;
    // The switch reports not ready for three polls, and each of them costs one wait before the
    // next try.
    Sim::Control::WithHost([](Sim::Host& h) { h.FindSwitch("switch-0")->readyDelay = 3; });
    g_waits = 0;
    WriteSwitchConfiguration slow(settings, CountWait);
    EXPECT_TRUE(slow.Execute(device));
    EXPECT_EQ(g_waits, 3u);

    // Far more than the poll limit, so the limit ends the loop and not the device.
    Sim::Control::WithHost([](Sim::Host& h) { h.FindSwitch("switch-0")->readyDelay = 1000; });
    g_waits = 0;
    WriteSwitchConfiguration never(settings, CountWait);
    EXPECT_TRUE(never.Execute(device)) << "the write itself succeeded";
    // At 2000 ms per wait this is a limit of 240 seconds.
    EXPECT_EQ(g_waits, 120u);

    Sim::Fault fail = Sim::Fault::Check(0, 2, 5, 0x24, 0);
    // Bound to the write's operation code, so a poll sent after it would still get through and be
    // counted.
    fail.command = 0x3B;
    Sim::Control::InjectFault(fail);
    g_waits = 0;
    // Drops the many polls of the two writes above, which would otherwise be in the count at the
    // end.
    Sim::Control::ClearRequestLog();
    WriteSwitchConfiguration rejected(settings, CountWait);
    EXPECT_FALSE(rejected.Execute(device));
    EXPECT_EQ(rejected.GetScsiStatus(), 2);
    EXPECT_EQ(rejected.GetAsc(), 0x24);
    EXPECT_EQ(ScsiRequests(), 1u) << "no poll after a failed write";
}

TEST_F(ScsiCommands, FirstGenerationAclRoundTrip) {
    QuillonSCSIDevice device(enclosureDrive_);
    std::vector<AccessEntry> entries(2);
    entries[0].first = Id8(0x10);
    entries[0].second = Id8(0x20);
    // The flag travels in byte 2 of the entry: 1 in the first entry below and 0 in the second.
    entries[0].flag = true;
    entries[1].first = Id8(0x30);
    entries[1].second = Id8(0x40);

    const Core::AccessKey next = Core::AccessKey::FromText("NewKey01");
    LMK1ManageACL manage(4, true, entries, next);
    manage.SetKey(key_);
    ASSERT_TRUE(manage.Execute(device));
    EXPECT_EQ(manage.GetLun(), 4);
    Sim::RequestLogEntry sent = LastScsi();
    // The length is a 20-byte head plus two entries of 40 bytes. The key is not in the command
    // block here but leads the parameter data.
    EXPECT_EQ(sent.commandBlock, Cdb16(0x87, 0x01, nullptr, 100));
    EXPECT_EQ(sent.length, 100u);
    // The parameter data as it reached the drive: current key, new key, enable, two entries.
    Bytes expected(100, 0);
    const Bytes head = {'M', 'k', '4', 'W', 'z', '9', 'R', 'c', 'N', 'e', 'w', 'K', 'e', 'y', '0', '1', 0, 0x81, 0, 0};
    std::copy(head.begin(), head.end(), expected.begin());
    // In the 40-byte entry the second id comes before the first: bytes 24 to 31 hold second, bytes
    // 32 to 39 hold first.
    const Bytes entry0 = {0, 0x26, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x1C, 3, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                          0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    const Bytes entry1 = {0, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1C, 3, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                          0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37};
    std::copy(entry0.begin(), entry0.end(), expected.begin() + 20);
    std::copy(entry1.begin(), entry1.end(), expected.begin() + 60);
    EXPECT_EQ(sent.dataOut, expected);

    // Access control is on: the probe key is denied, the drive's new key reads the list.
    bool enabled = false;
    // Starts with an entry that is not on the drive, so a report that added to the list instead of
    // replacing it would be found out.
    std::vector<AccessEntry> back = {AccessEntry()};
    const Core::AccessKey probe = Core::AccessKey::FromText(Core::SettingDefaults::kProbeKey);
    LMK1ReportACL denied(4, enabled, back);
    denied.SetKey(probe);
    EXPECT_FALSE(denied.Execute(device));
    // A report asks for room for the largest list: 8 + 64 * 40 = 2568 bytes. Unlike the write, it
    // carries the key in the command block.
    EXPECT_EQ(LastScsi().commandBlock, Cdb16(0x86, 0x00, &probe, 2568));
    EXPECT_EQ(denied.GetScsiStatus(), 2);
    EXPECT_EQ(denied.GetSenseKey(), 5);
    EXPECT_EQ(denied.GetAsc(), 0x20);
    EXPECT_EQ(denied.GetQualifier(), 0x03);
    LMK1ReportACL report(4, enabled, back);
    report.SetKey(next);
    ASSERT_TRUE(report.Execute(device));
    EXPECT_EQ(LastScsi().commandBlock, Cdb16(0x86, 0x00, &next, 2568));
    EXPECT_TRUE(enabled);
    // The flagged entry asked for its initiator's removal: only the other one is listed.
    EXPECT_EQ(back, std::vector<AccessEntry>{entries[1]});

    // The old key no longer manages the list; the drive rejects it with its sense.
    LMK1ManageACL stale(4, false, {}, next);
    stale.SetKey(key_);
    EXPECT_FALSE(stale.Execute(device));
    EXPECT_EQ(stale.GetScsiStatus(), 2);
    EXPECT_EQ(stale.GetSenseKey(), 5);
    EXPECT_EQ(stale.GetAsc(), 0x26);
}

TEST_F(ScsiCommands, SecondGenerationAclRoundTrip) {
    QuillonSCSIDevice device(controller_);
    // One entry for each form a page can take: listed LUNs, all LUNs granted, and no LUN at all.
    std::vector<AccessControlEntry> entries(3);
    entries[0].kind = 1;
    std::memcpy(entries[0].id.data(), Id8(0x50).data(), 8);
    entries[0].luns = {3, 0, 3, 31};  // written once each, ascending
    entries[1].kind = 0;
    for (int i = 0; i < 16; ++i) entries[1].id[i] = uint8_t(0xA0 + i);
    entries[1].grantedAll = true;
    entries[2].kind = 1;
    std::memcpy(entries[2].id.data(), Id8(0x70).data(), 8);

    const Core::AccessKey next = Core::AccessKey::FromText("Next2Key");
    // The 0 is the generation before the first write; the report further down reads 1.
    LMK2ManageACL manage(entries, next, 0);
    manage.SetKey(key_);
    ASSERT_TRUE(manage.Execute(device));
    const Sim::RequestLogEntry sent = LastScsi();
    // header 28, a page with three descriptors (92), a granted-all page (32), an empty page (32)
    EXPECT_EQ(sent.commandBlock, Cdb16(0x87, 0x00, nullptr, 28 + 92 + 32 + 32));
    // The transfer covers a buffer for the largest case, 32 + 32 * 20 = 672 bytes per entry, while
    // the command block states only the 184 bytes in use.
    EXPECT_EQ(sent.length, 28u + 3 * 672);
    // The parameter data as it reached the controller: keys and generation, then the pages.
    Bytes expected(28 + 3 * 672, 0);
    const Bytes keys = {'M', 'k', '4', 'W', 'z', '9', 'R', 'c', 'N', 'e', 'x', 't', '2', 'K', 'e', 'y'};
    std::copy(keys.begin(), keys.end(), expected.begin() + 4);
    // The page length in byte 3 leaves out the first four bytes: 92 - 4 = 88. Each 20-byte
    // descriptor names its LUN twice, in bytes 5 and 13.
    const Bytes granted = {0, 0, 0, 88, 0, 1, 0, 0x18, 1, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
                           0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0x40, 3, 0, 0, 0, 0, 0, 0, 0x40, 3, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0x40, 31, 0, 0, 0, 0, 0, 0, 0x40, 31, 0, 0, 0, 0, 0, 0};
    // A kind 0 id takes bytes 8 to 23 of the page. Kind 1 has a 1 in byte 8 and its eight id bytes
    // in 16 to 23. Granting all LUNs shows in bytes 0 and 4 and needs no descriptors.
    const Bytes all = {1, 0, 0, 28, 0x80, 0, 0, 0x18, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                       0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes none = {0, 0, 0, 28, 0, 1, 0, 0x18, 1, 0, 0, 0, 0, 0, 0, 0, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
                        0, 0, 0, 0, 0, 0, 0, 0};
    // Pages follow each other at their used size, not in steps of 672 bytes.
    std::copy(granted.begin(), granted.end(), expected.begin() + 28);
    std::copy(all.begin(), all.end(), expected.begin() + 28 + 92);
    std::copy(none.begin(), none.end(), expected.begin() + 28 + 92 + 32);
    EXPECT_EQ(sent.dataOut, expected);

    std::vector<AccessControlEntry> back;
    uint32_t generation = 0;
    LMK2ReportACL unkeyed(back, generation);
    EXPECT_FALSE(unkeyed.Execute(device)) << "the empty key is not the controller's";
    EXPECT_EQ(LastScsi().commandBlock, Cdb16(0x86, 0x00, nullptr, 0xEEE8)) << "no key set: zeros";
    EXPECT_EQ(unkeyed.GetAsc(), 0x20);
    EXPECT_EQ(unkeyed.GetQualifier(), 0x03);
    LMK2ReportACL report(back, generation);
    report.SetKey(next);
    ASSERT_TRUE(report.Execute(device));
    EXPECT_EQ(LastScsi().commandBlock, Cdb16(0x86, 0x00, &next, 0xEEE8));
    EXPECT_EQ(generation, 1u);
    ASSERT_EQ(back.size(), 3u);
    // The list 3, 0, 3, 31 comes back sorted and without the repeated 3.
    EXPECT_EQ(back[0].luns, (std::vector<uint8_t>{0, 3, 31}));
    EXPECT_EQ(back[0].id, entries[0].id);
    EXPECT_TRUE(back[1].grantedAll);
    EXPECT_TRUE(back[1].luns.empty());
    EXPECT_EQ(back[1].id, entries[1].id);
    EXPECT_EQ(back[1].kind, 0);
    EXPECT_TRUE(back[2].luns.empty());

    LMK2DisableACL disable;
    // The first write made this the controller's key, so the default management key would no
    // longer do.
    disable.SetKey(next);
    ASSERT_TRUE(disable.Execute(device));
    EXPECT_EQ(LastScsi().commandBlock, Cdb16(0x87, 0x01, nullptr, 12));
    // Access control is off again: the probe key reads the (empty) list.
    LMK2ReportACL after(back, generation);
    after.SetKey(Core::AccessKey::FromText(Core::SettingDefaults::kProbeKey));
    ASSERT_TRUE(after.Execute(device));
    EXPECT_TRUE(back.empty());
    // Disabling counts as a change of its own and moves the generation from 1 to 2.
    EXPECT_EQ(generation, 2u);
}

TEST_F(ScsiCommands, SecondGenerationManageRejectsLunsAbove31WithoutSending) {
    QuillonSCSIDevice device(controller_);
    std::vector<AccessControlEntry> entries(1);
    // LUN 1 is valid and 32 is the first value above the range. One bad LUN stops the whole
    // command, and the valid one is not sent on its own.
    entries[0].luns = {1, 32};
    LMK2ManageACL manage(entries, key_, 0);
    manage.SetKey(key_);
    // The count below must not include requests from before this command.
    Sim::Control::ClearRequestLog();
    EXPECT_FALSE(manage.Execute(device));
    EXPECT_EQ(ScsiRequests(), 0u);
}

TEST_F(ScsiCommands, HostModesAndAttributes) {
    QuillonSCSIDevice device(controller_);
    // Starts with a mode the controller does not have, which the report must remove.
    HostModeTable modes = {{99, "stale"}};
    uint32_t word = 0;
    ReportHostModes report(modes, word);
    report.SetKey(key_);
    ASSERT_TRUE(report.Execute(device));
    // Room for 129 entries: 8 + 129 * 20 = 2588 bytes.
    EXPECT_EQ(LastScsi().commandBlock, Cdb16(0x86, 0x18, &key_, 2588));
    EXPECT_EQ(modes, (HostModeTable{{0, "Default"}, {1, "Cluster"}, {7, "Legacy Host"}}));

    std::vector<HostAttributeRecord> records(2);
    records[0].mode = 7;
    records[0].flags = 0x80;
    records[0].id = Id8(0x11);
    std::memcpy(records[0].name.data(), "backup-host", 11);
    records[1].mode = 1;
    records[1].id = Id8(0x21);
    MaintainHostAttributes maintain(records, key_, 0);
    maintain.SetKey(key_);
    ASSERT_TRUE(maintain.Execute(device));
    // Two records of 40 bytes after a 28-byte header, 108 in all.
    EXPECT_EQ(LastScsi().commandBlock, Cdb16(0x87, 0x19, nullptr, 2 * 40 + 28));
    Bytes expected(2 * 40 + 28, 0);
    const Bytes keys = {'M', 'k', '4', 'W', 'z', '9', 'R', 'c', 'M', 'k', '4', 'W', 'z', '9', 'R', 'c'};
    std::copy(keys.begin(), keys.end(), expected.begin() + 4);
    // Within a record, mode is byte 0, flags byte 1, the id starts at byte 8 and the name at byte
    // 16.
    const Bytes first = {7, 0x80, 0, 0, 0, 0, 0, 0, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                         'b', 'a', 'c', 'k', 'u', 'p', '-', 'h', 'o', 's', 't'};
    const Bytes second = {1, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    std::copy(first.begin(), first.end(), expected.begin() + 28);
    std::copy(second.begin(), second.end(), expected.begin() + 68);
    EXPECT_EQ(LastScsi().dataOut, expected);

    std::vector<HostAttributeRecord> back;
    uint32_t generation = 0;
    ReportHostAttributes attributes(back, generation);
    attributes.SetKey(key_);
    ASSERT_TRUE(attributes.Execute(device));
    // Room for 127 records: 8 + 127 * 40 = 5088 bytes.
    EXPECT_EQ(LastScsi().commandBlock, Cdb16(0x86, 0x19, &key_, 5088));
    EXPECT_EQ(generation, 1u);
    EXPECT_EQ(back, records);

    MaintainHostAttributes stale(records, key_, 0);  // generation moved on
    stale.SetKey(key_);
    EXPECT_FALSE(stale.Execute(device));
    EXPECT_EQ(stale.GetScsiStatus(), 2);
}

TEST_F(ScsiCommands, VolumeIdentification) {
    QuillonSCSIDevice device(enclosureDrive_);
    std::array<uint8_t, 20> identity{};
    VolumeIdentification command(identity);
    ASSERT_TRUE(command.Execute(device));
    // Bytes 3 and 4 hold the big-endian length: 0x009D is 157, the size of the answer buffer.
    EXPECT_EQ(LastScsi().commandBlock, (Bytes{0x12, 0x01, 0x83, 0x00, 0x9D, 0x00}));
    EXPECT_EQ(LastScsi().length, 157u);
    EXPECT_EQ(identity[0], 0x60);
    EXPECT_EQ(identity[15], 0x01);

    // A page with only a vendor-specific designator has no identity.
    Sim::Control::InjectFault(Sim::Fault::Answering(Sim::Call::ControlObject,
                                                    {0x00, 0x83, 0x00, 0x1C, 0x02, 0x00, 0x00, 0x04, 1, 2, 3, 4}));
    VolumeIdentification vendorOnly(identity);
    EXPECT_FALSE(vendorOnly.Execute(device));
}

TEST_F(ScsiCommands, CheckConditionDeliversStatusAndSense) {
    // The embedded controller uses the second generation: a first-generation write is refused.
    QuillonSCSIDevice drive(enclosureDrive_);
    std::vector<AccessControlEntry> list;
    uint32_t generation = 0;
    // The arguments are completion code, SCSI status, sense key, ASC and qualifier; the last four
    // are read back through the command below.
    Sim::Fault notReady = Sim::Fault::Check(0, 2, 2, 0x04, 0x03);
    notReady.handle = enclosureDrive_;
    notReady.times = 1;
    Sim::Control::InjectFault(notReady);
    LMK2ReportACL report(list, generation);
    EXPECT_FALSE(report.Execute(drive));
    EXPECT_EQ(report.GetScsiStatus(), 2);
    EXPECT_EQ(report.GetSenseKey(), 2);
    EXPECT_EQ(report.GetAsc(), 0x04);
    EXPECT_EQ(report.GetQualifier(), 0x03);

    // A library failure is a failed transport: no status.
    Sim::Control::InjectFault(Sim::Fault::Code(Sim::Call::ControlObject, 7));
    TestUnitReady ready;
    EXPECT_FALSE(ready.Execute(drive));
    // The drive never answered, so the status stays 0. A caller has to look at the return value,
    // since a status of 0 alone does not mean success.
    EXPECT_EQ(ready.GetScsiStatus(), 0);
}

TEST_F(ScsiCommands, ShortAndLyingAnswersYieldWhatFits) {
    QuillonSCSIDevice device(controller_);
    struct Case {
        const char* what;
        Bytes answer;
        std::size_t expected;
    };
    // Host modes: data length claims 200 entries, the answer holds 2.
    Bytes modes(8 + 2 * 20, 0);
    modes[0] = 0x00; modes[1] = 0x00; modes[2] = 0x0F; modes[3] = 0xA4;  // 4004
    // First bytes of the two entries, at 8 and 8 + 20. The first name fills bytes 12 to 27 right
    // up to the second entry, so reading on for a terminator would run into it.
    modes[8] = 1; modes[28] = 2;
    std::memcpy(modes.data() + 12, "sixteen-chars-nm", 16);  // no terminator: cut at the field
    HostModeTable table;
    uint32_t word = 0;
    Sim::Control::InjectFault(Sim::Fault::Answering(Sim::Call::ControlObject, modes));
    ReportHostModes report(table, word);
    ASSERT_TRUE(report.Execute(device));
    // Cut to the 129 entries the buffer holds; the zero-filled rest reads as mode 0.
    EXPECT_EQ(table, (HostModeTable{{0, ""}, {1, "sixteen-chars-nm"}, {2, ""}}));
    // The fault has no times limit and would answer the next command too.
    Sim::Control::ClearFaults();

    // Second generation: a data length below 12 and pages that claim descriptors past the end.
    for (const Case& c : std::vector<Case>{
             {"data length 3", {0, 0, 0, 3, 0, 0, 0, 9}, 0},
             {"data length 0", Bytes(8, 0), 0},
         }) {
        SCOPED_TRACE(c.what);
        Sim::Control::InjectFault(Sim::Fault::Answering(Sim::Call::ControlObject, c.answer));
        // Holds one entry beforehand, so a size of 0 shows that the old list was cleared.
        std::vector<AccessControlEntry> list(1);
        uint32_t generation = 0;
        LMK2ReportACL acl(list, generation);
        ASSERT_TRUE(acl.Execute(device));
        EXPECT_EQ(list.size(), c.expected);
        Sim::Control::ClearFaults();
    }

    // First generation: a report that claims 100 entries yields 64.
    Bytes many(2568, 0);
    many[2] = 0;
    many[3] = 100;
    Sim::Control::InjectFault(Sim::Fault::Answering(Sim::Call::ControlObject, many));
    // Starts as true so that the zero enable byte in the answer has to change it.
    bool enabled = true;
    std::vector<AccessEntry> entries;
    QuillonSCSIDevice drive(enclosureDrive_);
    LMK1ReportACL first(0, enabled, entries);
    ASSERT_TRUE(first.Execute(drive));
    // The buffer sets the limit: (2568 - 8) / 40 = 64 entries.
    EXPECT_EQ(entries.size(), 64u);
    EXPECT_FALSE(enabled);
}

// Calls the parsers directly with exact byte counts, which the commands with their fixed,
// zero-filled buffers cannot provide.
TEST(ScsiAnswerParsers, NeverReadPastTheBytesGiven) {
    // Answers cut short of what their counts claim: each parser keeps only whole entries.
    Bytes lmk1 = {0, 1, 0, 5, 0, 0, 0, 0};
    // The count claims five entries, but the data ends one byte short of the third. The partial
    // one is dropped.
    lmk1.resize(8 + 40 * 2 + 39, 0xEE);
    bool enabled = false;
    std::vector<AccessEntry> entries;
    ParseLMK1ReportACL(lmk1.data(), lmk1.size(), enabled, entries);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(entries.size(), 2u);

    // A page claiming 3 descriptors with room for 1.
    Bytes lmk2(8 + 32 + 20, 0);
    lmk2[3] = 200;                     // data length
    lmk2[8 + 3] = 28 + 3 * 20;         // page length
    // The LUN is in the low five bits of byte 5 of the descriptor: 0xE7 & 0x1F = 7.
    lmk2[8 + 32 + 5] = 0xE7;           // LUN 7 with high bits set
    std::vector<AccessControlEntry> acl;
    uint32_t generation = 0;
    ParseLMK2ReportACL(lmk2.data(), lmk2.size(), acl, generation);
    ASSERT_EQ(acl.size(), 1u);
    EXPECT_EQ(acl[0].luns, std::vector<uint8_t>{7});
    // Page length below 28: no descriptors, and the walk still moves on.
    lmk2[8 + 3] = 3;
    ParseLMK2ReportACL(lmk2.data(), lmk2.size(), acl, generation);
    // Stepping by the claimed length, 4 + 3 bytes, would leave room for a second page inside the
    // first. One entry shows that the walk passes the whole 32-byte head.
    ASSERT_EQ(acl.size(), 1u);
    EXPECT_TRUE(acl[0].luns.empty());

    // One whole record and 10 bytes of a second, while the length claims 255 bytes.
    Bytes attributes(8 + 40 + 10, 0);
    attributes[3] = 0xFF;
    std::vector<HostAttributeRecord> records;
    ParseHostAttributes(attributes.data(), attributes.size(), records, generation);
    EXPECT_EQ(records.size(), 1u);

    HostModeTable modes;
    uint32_t word = 0;
    // Three bytes do not even hold the 8-byte header, so the table stays empty.
    ParseHostModes(attributes.data(), 3, modes, word);
    EXPECT_TRUE(modes.empty());

    // A page length past the answer, and a designator running past it.
    std::array<uint8_t, 20> identity{};
    // The page claims 200 bytes and its designator 16, of which three are there. A partial
    // identity is refused, not padded.
    Bytes page = {0, 0x83, 0, 200, 0x01, 0x03, 0x00, 0x10, 0x60, 1, 2};
    EXPECT_FALSE(ParseVolumeIdentification(page.data(), page.size(), identity));
}
