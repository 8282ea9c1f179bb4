// Tape drives behind the pass-through inquiry, and the partition signatures and header-block
// markers read from the simulated logical drives' blocks.
#include "operations/discovery/ReadPartitionSignatures.h"
#include "operations/discovery/TapeDriveDiscovery.h"
#include "schema/HeaderBlockMarkers.h"
#include "DriveHost.h"

#include <algorithm>

using namespace ArrayTest;

namespace {

class SignaturesTest : public DriveTest::DriveHostTest {
protected:
    void WriteBlock(uint8_t drive, uint64_t block, const std::function<void(uint8_t*)>& fill) {
        Bytes b(512, 0);
        fill(b.data());
        DriveHostTest::WriteBlock(drive, block, b);
    }
    static void Mbr(uint8_t* b) {
        b[510] = 0x55;
        b[511] = 0xAA;
    }
    static void Gpt(uint8_t* b) { std::memcpy(b, "EFI PART", 8); }
    static void Marker(uint8_t* b) { std::memcpy(b, "HBlk", 4); }
    // Blocks read from a logical drive, in order.
    std::vector<uint64_t> BlocksRead(uint8_t drive) {
        std::vector<uint64_t> out;
        for (const auto& e : Sent(0x20))
            if (e.unit == drive) out.push_back(e.parameter);
        return out;
    }
    Core::StatusPtr Read(const Core::DevicePtr& drive) {
        return drive->perform(boost::make_shared<Operations::ReadPartitionSignatures>());
    }
    // One raid0 logical drive 0 of `useable` blocks on drives 0 and 1.
    void OneDrive(uint32_t useable) {
        UseController(Mask({0, 1}));
        AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 0, 0, useable / 2 + 1, useable});
    }
};

}  // namespace

TEST_F(SignaturesTest, TapeDrivesAmongTheNonDiskDevices) {
    UseController(Mask({0, 1}));
    Sim::Control::WithHost([](Sim::Host& host) {
        Sim::Controller& c = *host.FindController(kId);
        c.records.erase("IdentifyController");  // built from the state, with the non-disk map
        c.identity.model = "RC-3100";
        Sim::NonDiskDevice tape;
        tape.number = 9;
        tape.vendor = "ACME    ";
        tape.product = "TAPE 7";
        tape.revision = "T3A1";
        tape.serial = "TP0009";
        c.nonDiskDevices[9] = tape;
        Sim::NonDiskDevice odd = tape;
        odd.number = 4;
        odd.peripheralType = 0x81;  // the top bit is not part of the type
        c.nonDiskDevices[4] = odd;
        Sim::NonDiskDevice cd = tape;
        cd.number = 5;
        cd.peripheralType = 5;
        c.nonDiskDevices[5] = cd;
    });
    system->Reenumerate(1);
    auto c = Controller();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->getValueFor("NonDiskMap"), "4*-*5*-*9");
    std::map<std::string, Core::DevicePtr> tapes;
    for (auto& d : c->Children())
        if (d->getValueFor("Type") == "tapedrive") tapes[d->getValueFor("DriveNumber")] = d;
    ASSERT_EQ(tapes.size(), 2u);
    const Core::AttributeMap expected = {
        {"Type", "tapedrive"},         {"DriveNumber", "9"},        {"SCSIBus", "1"},
        {"SCSIID", "2"},               {"TorvikProductID", "TAPE 7"}, {"TorvikVendorID", "ACME    "},
        {"RevisionLevel", "T3A1"},     {"SerialNumber", "TP0009"},  {"Status", "Ok"},
    };
    for (const auto& kv : expected) EXPECT_EQ(tapes["9"]->getValueFor(kv.first), kv.second) << kv.first;
    EXPECT_EQ(tapes["4"]->getValueFor("SCSIID"), "4");

    std::vector<uint32_t> sent;
    for (const auto& e : Sim::Control::RequestLog())
        if (e.opcode == 0x92 && e.handle == controllerHandle) sent.push_back(e.parameter);
    EXPECT_NE(std::find(sent.begin(), sent.end(), 9u << 24), sent.end());

    // Devices that are gone from the map are gone from the tree.
    Sim::Control::WithHost([](Sim::Host& host) { host.FindController(kId)->nonDiskDevices.clear(); });
    system->Reenumerate(1);
    ASSERT_FALSE(Controller()->hasAttribute("NonDiskMap"));
    for (auto& d : Controller()->Children()) EXPECT_NE(d->getValueFor("Type"), "tapedrive");
}

TEST(DrivePlace, FromTheNumber) {
    const struct {
        uint8_t number;
        unsigned bus, id;
    } rows[] = {{9, 1, 2}, {130, 0, 2}, {0, 0, 0}, {6, 0, 6}, {7, 1, 0}, {255, 7, 15}};
    for (const auto& r : rows) {
        unsigned bus = 99, id = 99;
        Schema::DrivePlaceFromNumber(r.number, bus, id);
        EXPECT_EQ(bus, r.bus) << int(r.number);
        EXPECT_EQ(id, r.id) << int(r.number);
    }
}

TEST_F(SignaturesTest, MbrMarksTheDriveItsArrayAndItsController) {
    OneDrive(100000);
    WriteBlock(0, 0, Mbr);
    system->Reenumerate(1);
    auto ld = Logical("0");
    ASSERT_TRUE(ld);
    EXPECT_EQ(ld->getValueFor("MBRSignatureExists"), "True");
    EXPECT_FALSE(ld->hasAttribute("EFISignatureExists"));
    EXPECT_FALSE(ld->hasAttribute("QDSKSignatureExists"));
    for (const Core::DevicePtr& d : {ld, Core::DevicePtr(ArrayLettered("A")), Core::DevicePtr(Controller())})
        EXPECT_EQ(d->getValueFor("ContainsData"), "True") << d->getValueFor("Type");

    // Once the blocks are zeros the signature goes, what was said about the data stays.
    WriteBlock(0, 0, [](uint8_t*) {});
    EXPECT_EQ(Read(ld)->getValue(), 1);
    EXPECT_FALSE(ld->hasAttribute("MBRSignatureExists"));
    EXPECT_EQ(ld->getValueFor("ContainsData"), "True");
}

TEST_F(SignaturesTest, BackupGptHeaderInTheLastBlock) {
    OneDrive(100000);
    WriteBlock(0, 99999, Gpt);
    WriteBlock(0, 1, [](uint8_t* b) { std::memcpy(b, "EFI PARX", 8); });  // a damaged primary
    system->Reenumerate(1);
    EXPECT_EQ(Logical("0")->getValueFor("EFISignatureExists"), "True");
    EXPECT_FALSE(Logical("0")->hasAttribute("MBRSignatureExists"));
}

TEST_F(SignaturesTest, AFailedDriveIsNotRead) {
    OneDrive(100000);
    WriteBlock(0, 0, Mbr);
    Sim::Control::WithHost([](Sim::Host& host) { host.FindController(kId)->drives[0].status = 1; });
    system->Reenumerate(1);
    ASSERT_EQ(Logical("0")->getValueFor("Status"), "Failed");
    EXPECT_TRUE(BlocksRead(0).empty());
    EXPECT_FALSE(Logical("0")->hasAttribute("MBRSignatureExists"));
    EXPECT_FALSE(Logical("0")->hasAttribute("ContainsData"));
}

// The size search of the header block: where it looks first, when it does not look at all.
TEST_F(SignaturesTest, HeaderBlockMarkers) {
    OneDrive(16065);
    system->Reenumerate(1);
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(Read(Logical("0"))->getValue(), 1);
    const auto read = BlocksRead(0);
    // block 0, block 1 and the backup header, then the marker places 1 and 2, then the candidates
    ASSERT_GE(read.size(), 7u);
    EXPECT_EQ(std::vector<uint64_t>(read.begin(), read.begin() + 7), (std::vector<uint64_t>{0, 1, 16064, 1, 2, 79, 80}));
    EXPECT_FALSE(Logical("0")->hasAttribute("QDSKSignatureExists"));

    WriteBlock(0, 80, Marker);
    EXPECT_EQ(Read(Logical("0"))->getValue(), 1);
    EXPECT_EQ(Logical("0")->getValueFor("QDSKSignatureExists"), "True");
    auto ld = boost::dynamic_pointer_cast<Schema::LogicalDrive>(Logical("0"));
    Schema::HeaderBlockMarkers found;
    ASSERT_TRUE(Schema::FindHeaderBlockMarkers(*ld, found));
    EXPECT_EQ(found.candidate, 79u);
    EXPECT_EQ(found.afterCandidate, 80u);
    EXPECT_EQ(found.block1 + found.block2, 0u);

    // Block 2 alone: no candidate is probed.
    WriteBlock(0, 80, [](uint8_t*) {});
    WriteBlock(0, 2, Marker);
    Sim::Control::ClearRequestLog();
    Schema::HeaderBlockMarkers second;
    ASSERT_TRUE(Schema::FindHeaderBlockMarkers(*ld, second));
    EXPECT_EQ(second.block2, 2u);
    EXPECT_EQ(second.block1 + second.candidate + second.afterCandidate, 0u);
    EXPECT_EQ(BlocksRead(0), (std::vector<uint64_t>{1, 2}));
}

TEST_F(SignaturesTest, ASmallDriveHasNoCandidates) {
    OneDrive(100);
    system->Reenumerate(1);
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(Read(Logical("0"))->getValue(), 1);
    EXPECT_EQ(BlocksRead(0), (std::vector<uint64_t>{0, 1, 99, 1, 2}));
}

// A drive past 32 bits of blocks: its backup header lies where the block parameter cannot
// reach, and nothing is read at the block a cut number would name.
TEST_F(SignaturesTest, BlocksPastThirtyTwoBitsAreNotWrapped) {
    const uint64_t blocks = (1ull << 32) + 10;
    UseController(Mask({0, 1}));
    Sim::Control::WithHost([&](Sim::Host& host) {
        Sim::Controller& c = *host.FindController(kId);
        host.AddLogicalDrive(c, 0, blocks);
    });
    EditConfig(0, [&](Bytes& r) {
        r = Config{Mask({0, 1}), 0, 2, 0, 0, static_cast<uint32_t>(blocks / 2 + 1), 0xFFFFFFFFu}.Record();
        Put(r, 16, 8, blocks);
    });
    WriteBlock(0, 9, Gpt);  // (2^32 + 9) cut to 32 bits
    system->Reenumerate(1);
    ASSERT_EQ(Logical("0")->getValueFor("UseableBlocks"), "4294967306");
    EXPECT_FALSE(Logical("0")->hasAttribute("EFISignatureExists"));
    for (uint64_t b : BlocksRead(0)) EXPECT_NE(b, 9u);
}

// A drive of fewer than two blocks has no last block apart from the first ones: block 0 is
// never taken for a backup header, nor a count of 0 for the last block of the 32-bit range.
TEST_F(SignaturesTest, NoBackupProbeOnATinyDrive) {
    for (uint32_t useable : {1u, 0u}) {
        SCOPED_TRACE(useable);
        Sim::Control::Reset();
        UseController(Mask({0, 1}));
        AddLogicalDrive(0, {Mask({0, 1}), 0, 2, 0, 0, 1, useable});
        system->Reenumerate(1);
        ASSERT_EQ(Logical("0")->getValueFor("UseableBlocks"), std::to_string(useable));
        Sim::Control::ClearRequestLog();
        EXPECT_EQ(Read(Logical("0"))->getValue(), 1);
        EXPECT_EQ(BlocksRead(0), (std::vector<uint64_t>{0, 1, 1, 2}));
    }
}
