/*
 * Builds raw PCI and EISA records by hand and checks the id texts that the device classes derive
 * from them. PCI ids are hex digits, with the subsystem added if present, while EISA ids unpack
 * three letters from two bytes. The last test turns such ids into Plug and Play hardware ids,
 * choosing the form by the length of the text.
 */
#include <gtest/gtest.h>

#include "detect/DetectedDevice.h"

namespace {

PciDevice MakePci(uint16_t vendor, uint16_t device, uint16_t subVendor, uint16_t subId) {
    PciFunctionRecord r{};
    WriteU32(&r[PciStatusOffset], DevicePresentStatus);
    uint8_t* c = &r[PciConfigOffset];
    // Configuration space is little-endian, so the low byte goes first: 0x3E01 is stored as 01 3E.
    c[0] = vendor & 0xFF; c[1] = vendor >> 8;
    c[2] = device & 0xFF; c[3] = device >> 8;
    c[0x2C] = subVendor & 0xFF; c[0x2D] = subVendor >> 8;
    c[0x2E] = subId & 0xFF; c[0x2F] = subId >> 8;
    return PciDevice(r);
}

EisaDevice MakeEisa(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    EisaSlotRecord r{};
    r[EisaIdOffset] = b0; r[EisaIdOffset + 1] = b1; r[EisaIdOffset + 2] = b2; r[EisaIdOffset + 3] = b3;
    return EisaDevice(r);
}

TEST(DetectedDevice, PciIdCarriesTheSubsystemOnlyWhenThereIsOne) {
    struct Case { uint16_t subVendor; const wchar_t* id; int has; };
    const Case cases[] = {
        {0xFFFF, L"7A5C3E01", 0},
        {0x0000, L"7A5C3E01", 0},
        {0x7A5C, L"7A5C3E017A5C4080", 1},
    };
    for (const Case& c : cases) {
        PciDevice d = MakePci(0x7A5C, 0x3E01, c.subVendor, 0x4080);
        wchar_t id[32];
        ASSERT_EQ(1, d.GetId(id, 32));
        EXPECT_STREQ(c.id, id);
        EXPECT_EQ(c.has, d.HasSubsystem());
        wchar_t part[8];
        EXPECT_EQ(c.has, d.GetSubsystemVendorText(part, 8));
        EXPECT_EQ(c.has, d.GetSubsystemIdText(part, 8));
        if (c.has) {
            // Both calls above write to the same buffer, so what remains is the subsystem id, not
            // the vendor.
            EXPECT_STREQ(L"4080", part);
        }
    }
    PciDevice d = MakePci(0xabcd, 0x00ef, 0, 0);
    wchar_t text[8];
    ASSERT_EQ(1, d.GetVendorIdText(text, 8));
    EXPECT_STREQ(L"ABCD", text);
    ASSERT_EQ(1, d.GetDeviceIdText(text, 5));
    EXPECT_STREQ(L"00EF", text);
    // Four digits and the terminator need five characters.
    EXPECT_EQ(0, d.GetDeviceIdText(text, 4));
    EXPECT_EQ(DetectedDevice::Pci, d.GetKind());
}

TEST(DetectedDevice, IdTextsNeedRoomForTheLongestForm) {
    PciDevice noSubsystem = MakePci(0x1234, 0x5678, 0, 0);
    wchar_t id[32];
    EXPECT_EQ(0, noSubsystem.GetId(id, 16));  // 17 needed even for the short form
    EXPECT_EQ(1, noSubsystem.GetId(id, 17));
    EisaDevice eisa = MakeEisa(0x04, 0x43, 0x12, 0x34);
    // The id has only seven characters, but the required size is still ten, so callers cannot size
    // the buffer from the text they expect.
    EXPECT_EQ(0, eisa.GetId(id, 9));
    EXPECT_EQ(1, eisa.GetId(id, 10));
    EXPECT_EQ(0, eisa.GetId(nullptr, 10));
}

TEST(DetectedDevice, DecodesCompressedEisaIds) {
    struct Case { uint8_t b[4]; const wchar_t* id; };
    // The first two bytes, high byte first, hold three 5-bit letters below the top bit, each
    // offset by 0x40. 0x258D splits into 9, 12 and 13, giving "ILM"; the other two bytes follow as
    // hex digits.
    const Case cases[] = {
        {{0x04, 0x43, 0x12, 0x34}, L"ABC1234"},
        {{0x25, 0x8D, 0x40, 0x02}, L"ILM4002"},
        {{0x7F, 0xFF, 0xAB, 0xCD}, L"___ABCD"},  // all letter bits set: 0x40 + 31
        {{0x84, 0x43, 0x00, 0x0F}, L"ABC000F"},  // the top bit is not part of the letters
    };
    for (const Case& c : cases) {
        EisaDevice d = MakeEisa(c.b[0], c.b[1], c.b[2], c.b[3]);
        wchar_t id[16], deviceText[16];
        ASSERT_EQ(1, d.GetId(id, 16));
        EXPECT_STREQ(c.id, id);
        ASSERT_EQ(1, d.GetDeviceIdText(deviceText, 16));
        EXPECT_STREQ(c.id, deviceText);
        EXPECT_EQ(0, d.GetVendorIdText(deviceText, 16));
        EXPECT_EQ(0, d.HasSubsystem());
    }
}

TEST(DetectedDevice, DeviceIdsBecomePlugAndPlayHardwareIds) {
    struct Case { const wchar_t* id; const wchar_t* hardwareId; };
    // The subsystem halves change places: the id has vendor ABCD before 9876, but SUBSYS takes
    // 9876 first. Sixteen, eight and seven characters each select a form, and nine match none.
    const Case cases[] = {
        {L"12345678ABCD9876", L"PCI\\VEN_1234&DEV_5678&SUBSYS_9876ABCD"},
        {L"12345678", L"PCI\\VEN_1234&DEV_5678"},
        {L"ABC1234", L"*ABC1234"},
        {L"7a5c3e01", L"PCI\\VEN_7a5c&DEV_3e01"},  // case kept
        {L"123456789", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.hardwareId, DeviceIdToHardwareId(c.id).c_str()) << c.id;
    EXPECT_STREQ(L"", DeviceIdToHardwareId(nullptr).c_str());
}

}  // namespace
