/*
 * Checks how controller and SCSI request blocks turn into packed little-endian byte images and
 * back. Two helpers fill sample blocks with values whose bytes differ, and the tests compare whole
 * images in the narrow layout with 4-byte addresses and the wide one with 8-byte addresses. The
 * remaining tests cover refused sizes and addresses and the layout chosen for the pointer width of
 * the build.
 */
#include "access/RequestBlocks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Access;

namespace {

// Each address has its own run of bytes, so swapped fields or a wrong byte order show in the
// image. The addresses fit four bytes, which lets the sample serve the narrow layout as it is.
ControllerBlock SampleControllerBlock() {
    ControllerBlock b;
    b.opcode = 0x51;
    b.parameter = 0x11223344;
    b.unit = 0x07;
    b.dataAddress = 0xA1A2A3A4;
    b.dataLength = 0x00000200;
    b.senseAddress = 0xB1B2B3B4;
    b.senseLength = 32;
    b.scsiStatus = 0x02;
    // Two different bytes make the order visible: 0x0102 is stored as 02 01.
    b.completionCode = 0x0102;
    b.location = 0x00000001;
    return b;
}

// As with the controller sample, the three addresses fit four bytes; the wide test replaces them
// with longer ones.
ScsiBlock SampleScsiBlock() {
    ScsiBlock b;
    b.commandBlockAddress = 0xC1C2C3C4;
    b.commandBlockLength = 16;
    b.dataAddress = 0xD1D2D3D4;
    b.dataLength = 0x0000EEE8;
    b.scsiStatus = 0x02;
    b.senseAddress = 0xE1E2E3E4;
    b.senseLength = 18;
    b.completion = 0x0304;
    return b;
}

}  // namespace

TEST(RequestBlocks, ControllerBlockNarrowIsThe33ByteImage) {
    const std::vector<uint8_t> expected = {
        0x51,                    // opcode
        0x44, 0x33, 0x22, 0x11,  // parameter word
        0x07,                    // unit
        0xA4, 0xA3, 0xA2, 0xA1,  // data address
        0x00, 0x02, 0x00, 0x00,  // data length
        0x00, 0x00, 0x00, 0x00,  // 0
        0xB4, 0xB3, 0xB2, 0xB1,  // sense address
        0x20, 0x00, 0x00, 0x00,  // sense length
        0x02,                    // SCSI status
        0x02, 0x01,              // completion code
        0x01, 0x00, 0x00, 0x00,  // location word
    };
    // The fields add up without padding: 1+4+1+4+4+4+4+4+1+2+4 = 33.
    ASSERT_EQ(ControllerBlockSize(BlockLayout::Narrow), 33u);
    // Filled with 0xEE so that a byte the packing leaves unwritten shows, above all in the field
    // that must be 0.
    std::vector<uint8_t> out(33, 0xEE);
    ASSERT_TRUE(PackControllerBlock(SampleControllerBlock(), BlockLayout::Narrow, out.data(), out.size()));
    EXPECT_EQ(out, expected);

    ControllerBlock back;
    // Unpacks the literal image and not the packed output, so equal mistakes in both directions
    // cannot cancel out.
    ASSERT_TRUE(UnpackControllerBlock(expected.data(), expected.size(), BlockLayout::Narrow, back));
    EXPECT_EQ(back.opcode, 0x51);
    EXPECT_EQ(back.parameter, 0x11223344u);
    EXPECT_EQ(back.unit, 7);
    EXPECT_EQ(back.dataAddress, 0xA1A2A3A4u);
    EXPECT_EQ(back.dataLength, 512u);
    EXPECT_EQ(back.senseAddress, 0xB1B2B3B4u);
    EXPECT_EQ(back.senseLength, 32u);
    EXPECT_EQ(back.scsiStatus, 2);
    EXPECT_EQ(back.completionCode, 0x0102);
    EXPECT_EQ(back.location, 1u);
}

TEST(RequestBlocks, ControllerBlockWideKeepsFieldOrderWith8ByteAddresses) {
    ControllerBlock b = SampleControllerBlock();
    // Uses all eight bytes, each with another value, so an address cut to four bytes or with
    // swapped halves would not match.
    b.dataAddress = 0x0102030405060708ull;
    b.senseAddress = 0x1112131415161718ull;
    const std::vector<uint8_t> expected = {
        0x51, 0x44, 0x33, 0x22, 0x11, 0x07,
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // data address
        0x00, 0x02, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  // sense address
        0x20, 0x00, 0x00, 0x00,
        0x02,
        0x02, 0x01,
        0x01, 0x00, 0x00, 0x00,
    };
    // Two addresses grow by four bytes each: 33 + 8 = 41.
    ASSERT_EQ(ControllerBlockSize(BlockLayout::Wide), 41u);
    std::vector<uint8_t> out(41);
    ASSERT_TRUE(PackControllerBlock(b, BlockLayout::Wide, out.data(), out.size()));
    EXPECT_EQ(out, expected);
    ControllerBlock back;
    ASSERT_TRUE(UnpackControllerBlock(out.data(), out.size(), BlockLayout::Wide, back));
    EXPECT_EQ(back.dataAddress, b.dataAddress);
    EXPECT_EQ(back.senseAddress, b.senseAddress);
    EXPECT_EQ(back.location, 1u);
}

TEST(RequestBlocks, ScsiBlockNarrowIsThe32ByteImage) {
    const std::vector<uint8_t> expected = {
        0xC4, 0xC3, 0xC2, 0xC1,  // command block address
        0x10,                    // command block length
        0xD4, 0xD3, 0xD2, 0xD1,  // data address
        0xE8, 0xEE, 0x00, 0x00,  // data length
        0x00, 0x00, 0x00, 0x00,  // 0
        0x00, 0x00, 0x00, 0x00,  // 0
        0x02,                    // SCSI status
        0xE4, 0xE3, 0xE2, 0xE1,  // sense address
        0x12, 0x00, 0x00, 0x00,  // sense length
        0x04, 0x03,              // completion word
    };
    // Without padding the fields come to 4+1+4+4+4+4+1+4+4+2 = 32.
    ASSERT_EQ(ScsiBlockSize(BlockLayout::Narrow), 32u);
    std::vector<uint8_t> out(32, 0xEE);
    ASSERT_TRUE(PackScsiBlock(SampleScsiBlock(), BlockLayout::Narrow, out.data(), out.size()));
    EXPECT_EQ(out, expected);
    ScsiBlock back;
    ASSERT_TRUE(UnpackScsiBlock(expected.data(), expected.size(), BlockLayout::Narrow, back));
    EXPECT_EQ(back.commandBlockAddress, 0xC1C2C3C4u);
    EXPECT_EQ(back.commandBlockLength, 16);
    EXPECT_EQ(back.dataAddress, 0xD1D2D3D4u);
    EXPECT_EQ(back.dataLength, 0xEEE8u);
    EXPECT_EQ(back.scsiStatus, 2);
    EXPECT_EQ(back.senseAddress, 0xE1E2E3E4u);
    EXPECT_EQ(back.senseLength, 18u);
    EXPECT_EQ(back.completion, 0x0304);
}

TEST(RequestBlocks, ScsiBlockWideKeepsFieldOrderWith8ByteAddresses) {
    ScsiBlock b = SampleScsiBlock();
    b.commandBlockAddress = 0x0102030405060708ull;
    b.dataAddress = 0x2122232425262728ull;
    b.senseAddress = 0x3132333435363738ull;
    const std::vector<uint8_t> expected = {
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
        0x10,
        0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21,
        0xE8, 0xEE, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        0x02,
        0x38, 0x37, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31,
        0x12, 0x00, 0x00, 0x00,
        0x04, 0x03,
    };
    // Three addresses grow by four bytes each: 32 + 12 = 44.
    ASSERT_EQ(ScsiBlockSize(BlockLayout::Wide), 44u);
    std::vector<uint8_t> out(44);
    ASSERT_TRUE(PackScsiBlock(b, BlockLayout::Wide, out.data(), out.size()));
    EXPECT_EQ(out, expected);
}

TEST(RequestBlocks, RefusesWhatDoesNotFit) {
    ControllerBlock c = SampleControllerBlock();
    std::vector<uint8_t> out(41, 0xEE);
    // One byte less than the 33 the narrow block takes.
    EXPECT_FALSE(PackControllerBlock(c, BlockLayout::Narrow, out.data(), 32));  // buffer too small
    // This is 2^32, one past the largest narrow address. Cutting it to its low four bytes would
    // give 0, so packing refuses it instead.
    c.dataAddress = 0x100000000ull;                                             // needs more than 4 bytes
    EXPECT_FALSE(PackControllerBlock(c, BlockLayout::Narrow, out.data(), out.size()));
    EXPECT_EQ(out, std::vector<uint8_t>(41, 0xEE)) << "nothing written on refusal";
    ControllerBlock back;
    // One byte short of the wide size of 41.
    EXPECT_FALSE(UnpackControllerBlock(out.data(), 40, BlockLayout::Wide, back));
    ScsiBlock s;
    // One byte more than the narrow size of 32. Unpacking wants the exact size, so a longer image
    // is refused too.
    EXPECT_FALSE(UnpackScsiBlock(out.data(), 33, BlockLayout::Narrow, s));
}

TEST(RequestBlocks, NativeLayoutFollowsPointerWidth) {
    // The native layout must hold a pointer of this build, so the expected sizes depend on the
    // pointer width.
    if (sizeof(void*) == 8) {
        EXPECT_EQ(ControllerBlockSize(kNativeBlockLayout), 41u);
        EXPECT_EQ(ScsiBlockSize(kNativeBlockLayout), 44u);
    } else {
        EXPECT_EQ(ControllerBlockSize(kNativeBlockLayout), 33u);
        EXPECT_EQ(ScsiBlockSize(kNativeBlockLayout), 32u);
    }
}
