// Logical-drive records of the model: configuration sense and set with the controller's
// checks, status, identify, physical-drive identify, and visibility after a bus rescan.
#include "access/quillon.h"
#include "sim/hardware/HostLoader.h"
#include "sim/hardware/LogicalDriveConfig.h"
#include "sim/hardware/ScsiCommands.h"
#include "sim/quillon/SimControl.h"
#include "tests/sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SimTest;

namespace {

// A configuration record as a configuration tool writes it: raid5 over drives 2, 3 and 4 of
// the default host's embedded controller, 1000 cylinders of 63 sectors, after logical drive 1.
Sim::Bytes NewRecord() {
    // Bytes that no line below sets stay zero, among them the block counts at 74 and 78, which the
    // controller fills in when it holds the record.
    Sim::Bytes r(512, 0);
    auto put = [&](std::size_t at, std::size_t w, uint64_t v) { Sim::StoreLE(r.data() + at, w, v); };
    put(0, 4, 0xA645528E);
    put(4, 2, 2);
    r[6] = 2;
    put(8, 2, 8);
    // Three data drives must agree with the three bits set in the map at 46; a record whose count
    // and map differ is refused.
    put(10, 2, 3);
    put(12, 2, 3);
    put(24, 2, 512);
    put(30, 2, 1000);
    r[32] = 255;
    put(35, 2, 0xFFFF);
    r[38] = 8;
    put(42, 2, 1000);
    r[44] = 63;
    // Bytes 30 to 44 add up to 1306, which is 26 modulo 256, so byte 45 becomes 230 and the
    // sixteen bytes together come to 0 modulo 256. Anything changed in that range needs a new
    // checksum.
    unsigned sum = 0;
    for (int i = 30; i < 45; ++i) sum += r[i];
    r[45] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    put(46, 4, 0x1C);
    put(50, 2, 64);
    put(52, 4, 1u << 5);
    put(62, 2, 0xFE00);
    // The first block on each data drive. Logical drive 1 takes the 2^27 blocks below it on the
    // same drives, so a smaller start would overlap.
    put(66, 4, 1u << 27);
    r[72] = 4;
    r[82] = 4;
    r[86] = 8;
    return r;
}

class LogicalDriveRecords : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps gtest from running the test body, so no test goes on with a
    // null host.
    void SetUp() override {
        std::string error;
        host = Sim::LoadHostText(Sim::DefaultHostText(), "default", error);
        ASSERT_NE(host, nullptr) << error;
        c = host->FindController("embedded-0");
    }
    // Counts the library's child objects, not the controller's records. The two may differ between
    // an accepted write and the next Rescan.
    std::size_t Objects() { return host->Find(c->handle)->children[Sim::kRelationLogicalDrives].size(); }
    // Returns just the data of the sense command. Send hands over a zeroed 512-byte buffer, and an
    // unconfigured number leaves it all zeros.
    Sim::Bytes Config(uint8_t unit) { return Send(*host, *c, 0x50, 512, unit).data; }

    // Built anew for each test, so failed drives and written records do not carry over. The
    // pointer c refers into this host and is good only while it lives.
    std::unique_ptr<Sim::Host> host;
    Sim::Controller* c = nullptr;
};

}  // namespace

TEST_F(LogicalDriveRecords, DescribedDrivesHaveTheirRecordsWithDerivedFields) {
    const Sim::Bytes mirror = Config(0);
    EXPECT_EQ(mirror[3] >> 4, 0xA) << "signature";
    EXPECT_EQ(LE(mirror, 10, 2), 2u);
    EXPECT_EQ(LE(mirror, 12, 2), 2u) << "raid1";
    EXPECT_EQ(LE(mirror, 46, 4), 0x3u);
    EXPECT_EQ(LE(mirror, 50, 2), 128u);
    EXPECT_EQ(LE(mirror, 74, 4), 4194240u);
    EXPECT_EQ(LE(mirror, 78, 4), 4194240u) << "one drive's worth of data on a mirrored pair";
    // Cylinders times heads times sectors: 514 * 255 * 32 = 4194240, the same as the block count
    // at 74.
    EXPECT_EQ(LE(mirror, 30, 2) * mirror[32] * mirror[44], 4194240u);
    unsigned sum = 0;
    // Runs through byte 45, unlike the loops that compute the checksum, because the stored
    // checksum has to bring the total to 0 modulo 256.
    for (int i = 30; i < 46; ++i) sum += mirror[i];
    EXPECT_EQ(sum % 256, 0u) << "table checksum";

    const Sim::Bytes big = Config(1);
    // With the big flag in byte 87 set, the 32-bit count holds all ones and the real count is the
    // 64-bit one at 16. That holds even here, where 2^28 would fit in 32 bits.
    EXPECT_EQ(LE(big, 74, 4), 0xFFFFFFFFu);
    EXPECT_EQ(LE(big, 16, 8), 1ull << 28);
    EXPECT_EQ(big[87] & 1, 1);
    // Raid5 over three drives keeps two drives' worth of data, so each drive gives 2^28 / 2
    // blocks.
    EXPECT_EQ(LE(big, 78, 4), 1u << 27);
    EXPECT_EQ(LE(big, 52, 4), 1u << 5) << "spare drive 5";
    EXPECT_EQ(LE(Config(2), 10, 2), 0u) << "an unconfigured number reads as zeros";

    Sim::Controller* newer = host->FindController("array-4");
    const Sim::Bytes second = Send(*host, *newer, 0x50, 512, 1).data;
    EXPECT_EQ(LE(second, 66, 4), LE(Send(*host, *newer, 0x50, 512, 0).data, 78, 4)) << "packed after drive 0";
    EXPECT_EQ(LE(Send(*host, *newer, 0x50, 512, 0).data, 14, 2), 2u) << "xdp";
    // Number 2 is merely unconfigured and reads as zeros, but 32 is outside the numbers the
    // controller answers for, hence a check with 0x25, logical unit not supported.
    ExpectRefused(Send(*host, *c, 0x50, 512, 32).outcome, 0x25);
}

TEST_F(LogicalDriveRecords, AnAcceptedWriteIsHeldAndItsObjectAppearsAfterARescan) {
    const Sim::Bytes record = NewRecord();
    ASSERT_TRUE(Send(*host, *c, 0x51, 512, 2, 0, &record).outcome.Good()) << c->lastRejection;
    Sim::Bytes held = Config(2);
    // 1000 cylinders * 255 heads * 63 sectors = 16065000 blocks; spread over two drives' worth of
    // data, that is 8032500 on each drive.
    EXPECT_EQ(LE(held, 74, 4), 16065000u);
    EXPECT_EQ(LE(held, 78, 4), 8032500u);
    // The controller derived these two counts and the written record had zeros there, so they are
    // zeroed again before the byte-for-byte comparison.
    Sim::StoreLE(held.data() + 74, 4, 0);
    Sim::StoreLE(held.data() + 78, 4, 0);
    EXPECT_EQ(held, record) << "every written byte is held as written";
    EXPECT_EQ(Send(*host, *c, 0x11, 512).data[0], 3);
    EXPECT_EQ(Send(*host, *c, 0x12, 1024, 2).data[0], 0);

    // The controller knows the drive at once; the library only after a rescan.
    EXPECT_EQ(Objects(), 2u);
    host->Rescan(*c);
    ASSERT_EQ(Objects(), 3u);
    const uint32_t handle = c->Drive(2)->handle;
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(host->Find(handle)->info.at(Sim::kInfoLogicalDrive)[1], 2);
    EXPECT_EQ(c->Drive(2)->blocks.BlockCount(), 16065000u);

    // Identify and the device-identification page name the same volume.
    const Sim::Bytes identify = Send(*host, *c, 0x10, 512, 2).data;
    const Sim::Bytes page = Sim::IdentificationPage(*c->Drive(2));
    ASSERT_GE(page.size(), 24u);
    EXPECT_EQ(page[1], 0x83);
    // The 16-byte identifier follows the page's 4-byte header and the 4-byte descriptor header,
    // hence offset 8. Its first byte, 0x60, carries NAA type 6 in the high half.
    EXPECT_TRUE(std::equal(identify.begin() + 102, identify.begin() + 118, page.begin() + 8));
    EXPECT_EQ(identify[102], 0x60);
    EXPECT_EQ(Sim::LoadBE(page.data() + 28 - 4 + 4, 4), c->Drive(2)->shortIdentity);

    // A cleared record is taken; the object goes with the next rescan.
    Sim::Bytes cleared = Config(2);
    // A data-drive count of zero is enough to clear the drive; the rest of the record may keep its
    // old contents.
    Sim::StoreLE(cleared.data() + 10, 2, 0);
    ASSERT_TRUE(Send(*host, *c, 0x51, 512, 2, 0, &cleared).outcome.Good());
    EXPECT_EQ(Objects(), 3u);
    host->Rescan(*c);
    EXPECT_EQ(Objects(), 2u);
    EXPECT_EQ(c->Drive(2), nullptr);
    // A handle kept from before the rescan no longer finds anything once its object is gone.
    EXPECT_EQ(host->Find(handle), nullptr);
}

TEST_F(LogicalDriveRecords, RefusedWritesAnswerACheckAndChangeNothing) {
    using Edit = std::function<void(Sim::Bytes&)>;
    // Returns an edit that runs later, so offset, width and value are captured by copy; references
    // to these parameters would dangle by then.
    auto put = [](std::size_t at, std::size_t w, uint64_t v) {
        return [=](Sim::Bytes& r) { Sim::StoreLE(r.data() + at, w, v); };
    };
    struct Case {
        const char* what;
        const char* reason;
        Edit edit;
    };
    // Each edit spoils one rule and keeps the others, so the expected reason is the one reported.
    // Map 0x10000C still has three bits (2, 3 and 20) to match the count, and the sectors case
    // raises the checksum by the 46 it takes off. The drives offer 286749480 - 2048 blocks, so a
    // start 8032499 below that end leaves the 8032500-block extent one block short.
    const std::vector<Case> cases = {
        {"signature", "signature", put(0, 4, 0x1234567)},
        {"table checksum", "checksum", [](Sim::Bytes& r) { ++r[45]; }},
        {"empty data-drive map", "empty data-drive map", put(46, 4, 0)},
        {"count does not match", "does not match", put(10, 2, 2)},
        {"drive 20 is not attached", "drive 20 is not attached", [](Sim::Bytes& r) { Sim::StoreLE(r.data() + 46, 4, 0x10000C); }},
        {"extent past the drives", "does not fit", put(66, 4, 286749480 - 2048 - 8032499)},
        {"overlaps logical drive 1", "overlaps logical drive 1", put(66, 4, 1000)},
        {"drives of two arrays", "another array", [](Sim::Bytes& r) { Sim::StoreLE(r.data() + 46, 4, 0xE); }},
        {"raid1 on three drives", "fault tolerance 2 on 3", put(12, 2, 2)},
        {"unknown fault tolerance", "fault tolerance 9", put(12, 2, 9)},
        {"spare is a data drive", "spare drive 3", put(52, 4, 1u << 3)},
        {"spare holds another array's data", "holds data of logical drive 0", put(52, 4, 1u << 0)},
        {"sectors", "geometry", [](Sim::Bytes& r) { r[44] = 17; r[45] = static_cast<uint8_t>(r[45] + 63 - 17); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Sim::Bytes r = NewRecord();
        k.edit(r);
        ExpectRefused(Send(*host, *c, 0x51, 512, 2, 0, &r).outcome, 0x26);
        // ASC 0x26 is the same for each of these refusals, so the text of lastRejection is what
        // tells which check fired.
        EXPECT_NE(c->lastRejection.find(k.reason), std::string::npos) << c->lastRejection;
        EXPECT_EQ(Config(2), Sim::Bytes(512, 0));
        EXPECT_EQ(c->Drive(2), nullptr);
    }
    // The last good record: fits exactly.
    Sim::Bytes edge = NewRecord();
    // One block lower than the refused extent: 278714932 + 8032500 = 286747432, exactly the end of
    // the usable space.
    Sim::StoreLE(edge.data() + 66, 4, 286749480 - 2048 - 8032500);
    EXPECT_TRUE(Send(*host, *c, 0x51, 512, 2, 0, &edge).outcome.Good()) << c->lastRejection;

    // A big logical drive on a board without big-drive support.
    auto old = Load(R"({"controllers": [{"id": "o", "model": "RC-2200",
        "physicalDrives": [{"numbers": [0, 1, 2], "blocks": 100000000}]}]})");
    Sim::Controller& o = *old->FindController("o");
    Sim::Bytes big = NewRecord();
    // This board has just drives 0 to 2, so the map, the spares and the start are moved to fit it,
    // leaving the big flag as the reason for refusal.
    Sim::StoreLE(big.data() + 46, 4, 0x7);
    Sim::StoreLE(big.data() + 52, 4, 0);
    Sim::StoreLE(big.data() + 66, 4, 0);
    Sim::StoreLE(big.data() + 16, 8, 20000000);
    big[87] = 1;
    ExpectRefused(Send(*old, o, 0x51, 512, 0, 0, &big).outcome, 0x26);
    EXPECT_EQ(o.lastRejection, "big logical drives are not supported");
    // A change needs a configured drive.
    Sim::Bytes change = NewRecord();
    // The same record is accepted by the set command 0x51 for a free number; 0x54 changes an
    // existing drive, and number 3 has none.
    ExpectRefused(Send(*host, *c, 0x54, 512, 3, 0, &change).outcome, 0x26);
}

TEST_F(LogicalDriveRecords, StatusFollowsTheDrivesAndTheDescription) {
    // Setting the flag on the model's drive is enough: status is worked out from the drives when
    // asked, with no rescan between.
    c->Physical(3)->failed = true;
    Sim::Bytes s = Send(*host, *c, 0x12, 1024, 1).data;
    EXPECT_EQ(s[0], 3) << "interim recovery: raid5 lost one drive";
    EXPECT_EQ(LE(s, 1, 4), 1u << 3);
    c->Physical(4)->failed = true;
    // Raid5 survives one lost drive but not two, so logical drive 1 goes from interim recovery to
    // failed.
    EXPECT_EQ(Send(*host, *c, 0x12, 1024, 1).data[0], 1);
    EXPECT_EQ(Send(*host, *c, 0x12, 1024, 0).data[0], 0) << "the mirror is on other drives";
    EXPECT_EQ(Send(*host, *c, 0x12, 1024, 9).data[0], 2) << "not configured";

    auto h = Load(R"({"controllers": [{"id": "r", "model": "RC-6200",
        "physicalDrives": [{"numbers": [128, 129, 130, 131], "blocks": 600000000}],
        "arrays": [{"drives": [128, 129, 130], "spares": [131], "logicalDrives": [
            {"number": 0, "raidLevel": "raid5", "blocks": 1000000000, "big": true, "status": "recovering",
             "blocksLeft": 5000000000, "rebuildingDrive": 131, "activeSpares": [131]}]}]}]})");
    Sim::Controller& r = *h->FindController("r");
    s = Send(*h, r, 0x12, 1024, 0).data;
    EXPECT_EQ(s[0], 5);
    // 5000000000 blocks left do not fit in 32 bits, so this field holds all ones and the 64-bit
    // field at 988 has the exact number.
    EXPECT_EQ(LE(s, 421, 4), 0xFFFFFFFFu);
    EXPECT_EQ(LE(s, 988, 8), 5000000000u);
    EXPECT_EQ(s[987], 131);
    EXPECT_EQ(s[827], 0x08) << "active spare 131 in the big map";
    EXPECT_EQ(LE(s, 494, 4), 0u);
    const Sim::Bytes config = Send(*h, r, 0x50, 512, 0).data;
    // Drives 128 to 130 have no bit in a 32-bit map, so it stays empty and the larger maps carry
    // them: bits 0 to 2 for the data drives, bit 3 for spare 131.
    EXPECT_EQ(LE(config, 46, 4), 0u);
    EXPECT_EQ(config[98], 0x07);
    EXPECT_EQ(config[114], 0x08);
}

TEST_F(LogicalDriveRecords, IdentifyPhysicalDrive) {
    const Sent d = Send(*host, *c, 0x15, 512, 0, 5u << 24);
    ASSERT_TRUE(d.outcome.Good());
    EXPECT_EQ(d.data[0], 0);
    EXPECT_EQ(d.data[1], 5);
    EXPECT_EQ(LE(d.data, 2, 2), 512u);
    EXPECT_EQ(LE(d.data, 4, 4), 286749480u);
    // These 2048 blocks are the ones taken off the drive's total when the extent of a logical
    // drive is checked.
    EXPECT_EQ(LE(d.data, 8, 4), 2048u);
    EXPECT_EQ(std::string(d.data.begin() + 12, d.data.begin() + 20), "ACMEDISK");
    // The model text fills its 16 bytes with trailing spaces, so it is compared whole; the fields
    // read through Text end at the first NUL.
    EXPECT_EQ(std::string(d.data.begin() + 20, d.data.begin() + 36), "DK146SAS15K     ");
    EXPECT_EQ(Text(d.data, 52, 40), "DK0146A005");
    EXPECT_EQ(Text(d.data, 92, 8), "KD04");
    EXPECT_EQ(LE(d.data, 116, 4), 15000u);
    EXPECT_EQ(d.data[120], 2);
    // A local controller takes the number in the top byte; there is no drive 9.
    ExpectRefused(Send(*host, *c, 0x15, 512, 0, 5).outcome, 0x24);
    ExpectRefused(Send(*host, *c, 0x15, 512, 0, 9u << 24).outcome, 0x24);
    c->Physical(5)->failed = true;
    const Sent failed = Send(*host, *c, 0x15, 512, 0, 5u << 24);
    EXPECT_EQ(failed.outcome.completionCode, 1);
    // Sense key 2, NOT READY: the drive exists but has failed. ExpectRefused does not apply, as it
    // wants key 5, ILLEGAL REQUEST.
    EXPECT_EQ(failed.outcome.sense[2], 2);

    auto h = Load(R"({"adapters": [{"id": "f", "targets": [{"id": "t", "controller": {"model": "EB-7000",
        "physicalDrives": [{"number": 3, "blocks": 1000, "box": 1, "bay": 4, "interface": "Parallel", "transferCode": 63}]}}]}]})");
    Sim::Controller& remote = *h->FindController("t");
    // This controller sits behind an adapter and takes the drive number in the low byte of the
    // parameter, where the embedded one wants it in the top byte.
    const Sent r = Send(*h, remote, 0x15, 512, 0, 3);
    ASSERT_TRUE(r.outcome.Good());
    EXPECT_EQ(r.data[114], 1);
    EXPECT_EQ(r.data[115], 4);
    EXPECT_EQ(r.data[103], 0xCC);
    EXPECT_EQ(r.data[106], 0x09);
    EXPECT_EQ(r.data[120], 0);
}

TEST(LogicalDriveRescan, ANewDriveIsAChildOnlyAfterTheLibraryRescan) {
    // The library calls below work on a host shared by the whole process, so it is reset before
    // the test and again at the end to keep the added drive from other tests.
    Sim::Control::Reset();
    uint32_t controller = 0;
    Sim::Control::WithHost([&](Sim::Host& h) {
        Sim::Controller* c = h.FindController("embedded-0");
        // The handle is copied out because the library calls after the callback name the
        // controller by it, not by a pointer into the model.
        controller = c->handle;
        Sim::Bytes r = NewRecord();
        ASSERT_TRUE(Send(h, *c, 0x51, 512, 2, 0, &r).outcome.Good());
    });
    auto children = [&] {
        std::vector<uint32_t> out;
        uint32_t child = 0;
        // Indexes run from 0 without gaps, and the first non-zero return marks the end of the
        // children.
        for (uint32_t i = 0; QuillonEnumObject(controller, 0x8003, i, &child, 0, 0) == 0; ++i) out.push_back(child);
        return out;
    };
    EXPECT_EQ(children().size(), 2u);
    const uint8_t zeros[10] = {};
    // Setting this information on the controller is how a library caller asks for the rescan that
    // the other tests start with Host::Rescan.
    ASSERT_EQ(QuillonSetObjectInfo(controller, 0x6001, 0, zeros, 10), 0u);
    const std::vector<uint32_t> after = children();
    ASSERT_EQ(after.size(), 3u);
    uint8_t record[3] = {};
    uint32_t length = 3;
    // The length goes in as the buffer's size. The new object comes last among the children, and
    // byte 1 of its record is the logical drive number.
    ASSERT_EQ(QuillonGetObjectInfo(after[2], 4, 0, record, &length), 0u);
    EXPECT_EQ(record[1], 2);
    Sim::Control::Reset();
}

namespace {

// Cylinders of a record's table, both fields, with the checksum made good again.
void SetCylinders(Sim::Bytes& r, uint16_t cylinders) {
    Sim::StoreLE(r.data() + 30, 2, cylinders);
    Sim::StoreLE(r.data() + 42, 2, cylinders);
    // Both cylinder fields lie within the summed bytes, so the checksum is worked out after they
    // are written.
    unsigned sum = 0;
    for (int i = 30; i < 45; ++i) sum += r[i];
    r[45] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

}  // namespace

// A change of a live logical drive: checked against the drive it replaces, then transformed
// with progress until the test moves it on.
TEST_F(LogicalDriveRecords, AChangedDriveIsCheckedAndThenExpands) {
    const Sim::Bytes before = Config(0);  // raid1 on drives 0 and 1, 514 cylinders of 32 sectors
    ASSERT_EQ(LE(before, 30, 2), 514u);
    using Edit = std::function<void(Sim::Bytes&)>;
    struct Case {
        const char* what;
        const char* reason;
        Edit edit;
    };
    // Each edit starts from the live record of drive 0. 513 cylinders give 4186080 blocks, fewer
    // than the present 4194240; a map of drives 0 and 6 keeps the count at two but drops drive 1.
    // The stale checksum case also leaves the cylinder fields unequal, so the checksum has to be
    // tested first.
    const std::vector<Case> cases = {
        {"shrinks", "does not shrink", [](Sim::Bytes& r) { SetCylinders(r, 513); }},
        {"drive 1 leaves", "data drive 1 would leave",
         [](Sim::Bytes& r) { Sim::StoreLE(r.data() + 46, 4, (1u << 0) | (1u << 6)); }},
        {"big count without the flag", "disagree", [](Sim::Bytes& r) {
             // A full table covers 65535 * 255 * 32 = 534765600 blocks, less than the 600000000
             // asked for, and without the flag in byte 87 the larger count is refused.
             SetCylinders(r, 65535);
             Sim::StoreLE(r.data() + 16, 8, 600000000);
         }},
        {"big flag without a full table", "disagree", [](Sim::Bytes& r) {
             Sim::StoreLE(r.data() + 16, 8, 600000000);
             r[87] |= 1;
         }},
        {"cylinder fields differ", "cylinder fields differ", [](Sim::Bytes& r) {
             SetCylinders(r, 600);
             Sim::StoreLE(r.data() + 42, 2, 601);
             // Going from 600 to 601 raises the byte sum by one, so the checksum drops by one and
             // the unequal fields are what gets reported.
             --r[45];
         }},
        {"stale checksum", "checksum", [](Sim::Bytes& r) { Sim::StoreLE(r.data() + 30, 2, 600); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Sim::Bytes r = before;
        k.edit(r);
        ExpectRefused(Send(*host, *c, 0x54, 512, 0, 0, &r).outcome, 0x26);
        EXPECT_NE(c->lastRejection.find(k.reason), std::string::npos) << c->lastRejection;
        EXPECT_EQ(Config(0), before);
        EXPECT_EQ(Send(*host, *c, 0x12, 1024, 0).data[0], 0);
    }

    // Growing drive 0, then drive 1 while drive 0 still expands.
    Sim::Bytes grown = before;
    SetCylinders(grown, 600);
    ASSERT_TRUE(Send(*host, *c, 0x54, 512, 0, 0, &grown).outcome.Good()) << c->lastRejection;
    EXPECT_EQ(LE(Config(0), 74, 4), 600u * 255 * 32);
    // The new size, 4896000 blocks, is in force as soon as the change is accepted, while the
    // expansion has yet to run.
    EXPECT_EQ(c->Drive(0)->blocks.BlockCount(), 600u * 255 * 32);
    Sim::Bytes s = Send(*host, *c, 0x12, 1024, 0).data;
    EXPECT_EQ(s[0], 10) << "expanding";
    // The work left starts at the whole new size, not just the added cylinders, since the existing
    // data is moved too.
    EXPECT_EQ(LE(s, 421, 4), 600u * 255 * 32);
    const Sim::Bytes same = Config(1);
    Sim::Bytes wider = same;
    // The size stays the same here; changing this field alone is enough to need a transformation.
    Sim::StoreLE(wider.data() + 50, 2, 128);
    ASSERT_TRUE(Send(*host, *c, 0x54, 512, 1, 0, &wider).outcome.Good()) << c->lastRejection;
    // The controller transforms one logical drive at a time, so drive 1 waits while drive 0 is
    // still expanding.
    EXPECT_EQ(Send(*host, *c, 0x12, 1024, 1).data[0], 12) << "queued for expansion";

    Sim::ProgressTransformation(*c, 100000);
    EXPECT_EQ(LE(Send(*host, *c, 0x12, 1024, 0).data, 421, 4), 600u * 255 * 32 - 100000);
    // 4796000 blocks are left, so this step overshoots by 100000. The surplus is not passed on:
    // drive 1 starts with all of its 2^28 blocks to go.
    Sim::ProgressTransformation(*c, 600u * 255 * 32);
    EXPECT_EQ(Send(*host, *c, 0x12, 1024, 0).data[0], 0) << "done";
    s = Send(*host, *c, 0x12, 1024, 1).data;
    EXPECT_EQ(s[0], 10) << "the queued drive started";
    EXPECT_EQ(LE(s, 421, 4), 268435456u) << "from its first block";
    Sim::CompleteTransformations(*c);
    EXPECT_EQ(Send(*host, *c, 0x12, 1024, 1).data[0], 0);

    // Writing a drive's record unchanged moves nothing.
    ASSERT_TRUE(Send(*host, *c, 0x54, 512, 1, 0, &wider).outcome.Good());
    EXPECT_EQ(Send(*host, *c, 0x12, 1024, 1).data[0], 0);
}
