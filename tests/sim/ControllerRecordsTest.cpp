// The controller records answered from the model's state, and the writes that change it.
#include "core/Settings.h"
#include "sim/hardware/HostLoader.h"
#include "tests/sim/SimTestSupport.h"

#include <gtest/gtest.h>

using namespace SimTest;

namespace {

// Sends raw opcodes to the controllers of a simulated host and checks the answers byte by byte at
// fixed offsets, with LE reading little-endian numbers and Text reading strings. The fixture loads
// a new default host for each test, so a write in one test does not reach the next. Where a
// setting can be changed, the test reads the record, writes, and reads again to see both what
// changed and what stayed. Expected model names and board ids are taken from the settings' model
// table instead of being written out here.
const Core::ControllerModels& M() { return Core::Settings::Get().Models(); }

class ControllerRecords : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host = Sim::LoadHostText(Sim::DefaultHostText(), "default", error);
        ASSERT_NE(host, nullptr) << error;
        // Both pointers borrow from host, so they are valid only while it lives. The names are ids
        // in the default description.
        embedded = host->FindController("embedded-0");
        newer = host->FindController("array-4");
        ASSERT_NE(embedded, nullptr);
        ASSERT_NE(newer, nullptr);
    }
    std::unique_ptr<Sim::Host> host;
    Sim::Controller* embedded = nullptr;
    Sim::Controller* newer = nullptr;
};

}  // namespace

TEST_F(ControllerRecords, IdentifyControllerFollowsModelFirmwareAndDrives) {
    const Sent a = Send(*host, *embedded, 0x11, 512);
    ASSERT_TRUE(a.outcome.Good());
    EXPECT_EQ(a.data[0], 2) << "configured logical drives";
    EXPECT_EQ(Text(a.data, 5, 4), "2.74");
    // Bit n stands for drive n, so eight drives give 0xFF. The second controller's 0xFFF below
    // means drives 0 to 11.
    EXPECT_EQ(LE(a.data, 18, 4), 0xFFu) << "drives 0 to 7";
    EXPECT_EQ(a.data[40], 'C');
    EXPECT_EQ(a.data[41], 0) << "small maps, no snapshots";
    EXPECT_EQ(a.data[44], 2);
    EXPECT_EQ(a.data[53], 8);
    EXPECT_EQ(a.data[117], 0) << "the shared-slot board of this host has no double parity";

    const Sent b = Send(*host, *newer, 0x11, 512);
    EXPECT_EQ(LE(b.data, 18, 4), 0xFFFu);
    EXPECT_EQ(b.data[0], 3);
    EXPECT_EQ(b.data[117], 0xC2);

    // The board ids come from the model table; the shared id's variant reports revision B.
    auto other = Load(R"({"controllers": [
        {"id": "v", "model": ")" + M().sharedPciIdVariantModel + R"(", "slot": 1},
        {"id": "e", "model": ")" + M().eisaControllerModel + R"("},
        {"id": "big", "model": "RC-6200", "physicalDrives": [{"numbers": [128, 130, 255], "blocks": 1000000}]}]})");
    ASSERT_NE(other, nullptr);
    const Sim::HostObject* v = other->Find(other->FindController("v")->handle);
    // The variant reports the same PCI id as the model it shares it with, so the id alone cannot
    // tell them apart; byte 40 of the identify answer does.
    EXPECT_EQ(LE(v->info.at(Sim::kInfoController), 28, 4), M().PciIdOf(M().sharedPciIdModel));
    EXPECT_EQ(Send(*other, *other->FindController("v"), 0x11, 512).data[40], 'B');
    const Sim::HostObject* e = other->Find(other->FindController("e")->handle);
    EXPECT_EQ(LE(e->info.at(Sim::kInfoController), 0, 4), 1u) << "EISA bus";
    EXPECT_EQ(Core::ControllerModels::Key(static_cast<uint32_t>(LE(e->info.at(Sim::kInfoController), 20, 4))),
              M().eisaControllerModels.begin()->first);
    const Sent big = Send(*other, *other->FindController("big"), 0x11, 512);
    EXPECT_EQ(big.data[41] & 0x80, 0x80);
    // Drives 128, 130 and 255 lie outside the 32-bit map, which therefore stays empty.
    EXPECT_EQ(LE(big.data, 18, 4), 0u);
    // The large map for these drives starts at byte 54 with drive 128. Drives 128 and 130 are bits
    // 0 and 2, giving 0x05; drive 255 is 127 places on, in byte 127 / 8 = 15 as bit 7, giving
    // 0x80.
    EXPECT_EQ(big.data[54], 0x05);
    EXPECT_EQ(big.data[54 + 15], 0x80);
    EXPECT_EQ(big.data[117], 0xC2) << "a newer board supports double parity unless told otherwise";
}

TEST_F(ControllerRecords, ParametersSubsystemSurfaceAndExpansion) {
    const Sent p = Send(*host, *embedded, 0x64, 512);
    EXPECT_EQ(p.data[14], 0x76);
    EXPECT_EQ(p.data[15], 0x40);
    // The name field runs from byte 140 to the end of the record: 140 + 372 = 512.
    EXPECT_EQ(Text(p.data, 140, 372), "Embedded Array 0");
    EXPECT_EQ(Send(*host, *newer, 0x64, 512).data[15], 0);

    const Sent s = Send(*host, *embedded, 0x66, 512);
    EXPECT_EQ(Text(s.data, 4, 40), "CH0001K7");
    EXPECT_EQ(Text(s.data, 44, 32), "RC5300S0001");
    EXPECT_EQ(Text(s.data, 76, 32), "CM0001R5C01");

    Sim::Bytes surface = Send(*host, *newer, 0x70, 1536).data;
    EXPECT_EQ(surface.size(), 1536u);
    EXPECT_EQ(LE(surface, 100, 2), 150u);
    Sim::Bytes delay(512, 0);
    // The delay to set is the first byte of the block that is sent, while the surface status
    // returns it as two bytes at offset 100.
    delay[0] = 45;
    ASSERT_TRUE(Send(*host, *newer, 0x60, 512, 0, 0, &delay).outcome.Good());
    EXPECT_EQ(LE(Send(*host, *newer, 0x70, 1536).data, 100, 2), 45u);

    // The transformation cache is the battery-backed cache: 2048 units of 512 kilobytes.
    EXPECT_EQ(LE(Send(*host, *newer, 0x59, 512).data, 4, 4), 2048u << 9);
    // A wrong length is refused.
    ExpectRefused(Send(*host, *embedded, 0x70, 512).outcome, 0x24);
}

TEST_F(ControllerRecords, CacheSenseAndSet) {
    Sim::Bytes c = Send(*host, *newer, 0xC1, 512).data;
    // One bit for each logical drive, set when its accelerator is on here only for drive 2's
    // exception: 1 << 2 is 4, and the other drives' bits are clear.
    EXPECT_EQ(LE(c, 0, 4), 1u << 2) << "logical drive 2 has its accelerator off";
    EXPECT_EQ(LE(c, 4, 2), 512u);
    EXPECT_EQ(LE(c, 6, 2), 1536u);
    EXPECT_EQ(c[8], 0);
    EXPECT_EQ(LE(c, 32, 4), 1u) << "configured";
    EXPECT_EQ(LE(c, 38, 2), 2048u);
    EXPECT_EQ(LE(c, 40, 2), 1u);
    EXPECT_EQ(LE(c, 208, 2), 0u);
    EXPECT_EQ(c[210], 1);
    EXPECT_EQ(c[217], 9);
    EXPECT_EQ(LE(c, 218, 2), 0u);
    // The percentages follow from the split: 512 of 2048 units for reading is 25, and 1536 for
    // writing is 75.
    EXPECT_EQ(c[224], 25);
    EXPECT_EQ(c[225], 75);

    // The host sets the accelerator and the split; the controller's own fields stay.
    Sim::Bytes w = c;
    // The block to write starts as the record just read, so everything the test does not touch
    // goes back with its present value.
    Sim::StoreLE(w.data() + 0, 4, 0);
    Sim::StoreLE(w.data() + 4, 2, 1024);
    Sim::StoreLE(w.data() + 6, 2, 1024);
    w[8] = 1;
    w[32] = 0x10;  // batteries low: not the host's to say
    w[210] = 0;
    // The write succeeds although bytes 32 and 210 were altered: such fields are ignored, not
    // refused, as the second read shows.
    ASSERT_TRUE(Send(*host, *newer, 0xC0, 512, 0, 0, &w).outcome.Good());
    c = Send(*host, *newer, 0xC1, 512).data;
    EXPECT_EQ(LE(c, 0, 4), 0u);
    EXPECT_EQ(c[8], 1);
    EXPECT_EQ(LE(c, 4, 2), 1024u);
    EXPECT_EQ(c[224], 50);
    EXPECT_EQ(c[225], 50);
    EXPECT_EQ(LE(c, 32, 4), 1u);
    EXPECT_EQ(c[210], 1);

    // More cache than the board holds, or a switch byte that is neither 0 nor 1: refused, unchanged.
    for (auto bad : {std::make_pair(4, 2000), std::make_pair(8, 2)}) {
        // Each try starts from the valid record, so a single field is wrong. In the first, 2000
        // units for reading join the 1024 still set for writing, and 3024 is more than the 2048 on
        // the board.
        Sim::Bytes r = c;
        if (bad.first == 4)
            Sim::StoreLE(r.data() + 4, 2, bad.second);
        else
            r[8] = static_cast<uint8_t>(bad.second);
        ExpectRefused(Send(*host, *newer, 0xC0, 512, 0, 0, &r).outcome, 0x26);
        // The whole record is compared, so a refused write may not have applied any part of
        // itself.
        EXPECT_EQ(Send(*host, *newer, 0xC1, 512).data, c);
    }

    // A controller without a cache board.
    auto bare = Load(R"({"controllers": [{"id": "b", "model": "RC-3100"}]})");
    const Sim::Bytes none = Send(*bare, *bare->FindController("b"), 0xC1, 512).data;
    EXPECT_EQ(none[210], 0);
    EXPECT_EQ(LE(none, 38, 2), 0u);
}

TEST_F(ControllerRecords, FixedAnswersAndPatchesStandInForBuiltRecords) {
    // Patches of a description ride on every answer; the record still follows the state.
    auto h = Load(R"({"controllers": [{"id": "p", "model": "RC-3100", "firmware": "1.20",
        "records": {"IdentifyController": [{"at": 106, "u8": 1}], "SubsystemInfo": [{"at": 334, "u16": 4870}]}}]})");
    Sim::Controller& c = *h->FindController("p");
    Sent id = Send(*h, c, 0x11, 512);
    EXPECT_EQ(id.data[106], 1);
    EXPECT_EQ(Text(id.data, 5, 4), "1.20");
    // The change is made in the model, not in the record, so the next answer must be built again
    // to show it.
    c.identity.firmware = "1.30";
    EXPECT_EQ(Text(Send(*h, c, 0x11, 512).data, 5, 4), "1.30");
    // 4870 is 0x1306, stored as the bytes 06 13. The patch is still there after the firmware
    // changed.
    EXPECT_EQ(LE(Send(*h, c, 0x66, 512).data, 334, 2), 4870u);
    // A fixed answer is answered as it stands.
    c.Record("IdentifyController")[0] = 9;
    c.identity.firmware = "1.40";
    id = Send(*h, c, 0x11, 512);
    EXPECT_EQ(id.data[0], 9);
    EXPECT_EQ(Text(id.data, 5, 4), "1.30");
}
