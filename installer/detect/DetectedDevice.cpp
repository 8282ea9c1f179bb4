/*
 * Turns the raw records of PCI functions and EISA boards into id texts, and such texts into Plug
 * and Play hardware ids. Numbers are read from the record bytes, formatted as fixed-width
 * uppercase hexadecimal and copied out by one helper that writes the whole text or nothing. The
 * length of an id tells its kind, so the widths made here must match those the hardware id
 * conversion expects.
 */
#include "detect/DetectedDevice.h"

#include <cwchar>
#include <string>

namespace {

const wchar_t HexDigits[] = L"0123456789ABCDEF";

// Fills from the right and keeps leading zeros, so 0x1A gives "001A".
std::wstring Hex4(uint16_t value) {
    std::wstring s(4, L'0');
    for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4)) s[i] = HexDigits[value & 0xF];
    return s;
}

// Copies `text` when it fits `size` characters with its terminator and `size` reaches `need`.
int Put(const std::wstring& text, wchar_t* buffer, size_t size, size_t need) {
    // `need` holds whatever the text's length: an 8-character PCI id is still refused a
    // 12-character buffer, because GetId asks for 17.
    if (!buffer || size < need || text.size() + 1 > size) return 0;
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return 1;
}

}  // namespace

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadU32(const uint8_t* p) {
    // Each byte is widened before its shift; a top byte of 0x80 or more would otherwise reach the
    // sign bit of an int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

WideString DecodeEisaId(const uint8_t id[4]) {
    // The letters are packed high byte first, unlike the numbers ReadU16 reads. Bytes 41 D0 0A 03
    // give 0x41D0, split into 16, 14 and 16, hence "PNP0A03".
    unsigned letters = (static_cast<unsigned>(id[0]) << 8) | id[1];
    wchar_t text[8];
    text[0] = static_cast<wchar_t>(0x40 + ((letters >> 10) & 0x1F));
    text[1] = static_cast<wchar_t>(0x40 + ((letters >> 5) & 0x1F));
    text[2] = static_cast<wchar_t>(0x40 + (letters & 0x1F));
    text[3] = HexDigits[id[2] >> 4];
    text[4] = HexDigits[id[2] & 0xF];
    text[5] = HexDigits[id[3] >> 4];
    text[6] = HexDigits[id[3] & 0xF];
    text[7] = L'\0';
    return WideString(text);
}

// These defaults answer 0 and leave the buffer untouched, for texts that a kind of device doesn't
// have.
int DetectedDevice::GetId(wchar_t*, size_t) const { return 0; }
int DetectedDevice::GetDeviceIdText(wchar_t*, size_t) const { return 0; }
int DetectedDevice::GetVendorIdText(wchar_t*, size_t) const { return 0; }
int DetectedDevice::GetSubsystemVendorText(wchar_t*, size_t) const { return 0; }
int DetectedDevice::GetSubsystemIdText(wchar_t*, size_t) const { return 0; }

int PciDevice::HasSubsystem() const {
    uint16_t vendor = SubsystemVendorId();
    // Both all zeros and all ones count as no subsystem, which shortens the id to 8 characters.
    return vendor != 0xFFFF && vendor != 0;
}

int PciDevice::GetId(wchar_t* buffer, size_t size) const {
    std::wstring id = Hex4(VendorId()) + Hex4(DeviceId());
    if (HasSubsystem()) id += Hex4(SubsystemVendorId()) + Hex4(SubsystemId());
    return Put(id, buffer, size, 17);
}

int PciDevice::GetDeviceIdText(wchar_t* buffer, size_t size) const {
    return Put(Hex4(DeviceId()), buffer, size, 5);
}

int PciDevice::GetVendorIdText(wchar_t* buffer, size_t size) const {
    return Put(Hex4(VendorId()), buffer, size, 5);
}

int PciDevice::GetSubsystemVendorText(wchar_t* buffer, size_t size) const {
    return HasSubsystem() ? Put(Hex4(SubsystemVendorId()), buffer, size, 5) : 0;
}

int PciDevice::GetSubsystemIdText(wchar_t* buffer, size_t size) const {
    return HasSubsystem() ? Put(Hex4(SubsystemId()), buffer, size, 5) : 0;
}

int EisaDevice::GetId(wchar_t* buffer, size_t size) const {
    return Put(DecodeEisaId(&record_[EisaIdOffset]).str(), buffer, size, 10);
}

int EisaDevice::GetDeviceIdText(wchar_t* buffer, size_t size) const { return GetId(buffer, size); }

WideString DeviceIdToHardwareId(const wchar_t* deviceId) {
    if (!deviceId) return WideString();
    std::wstring id(deviceId);
    std::wstring out;
    switch (id.size()) {
        case 7:
            out = L"*" + id;
            break;
        case 8:
            out = L"PCI\\VEN_" + id.substr(0, 4) + L"&DEV_" + id.substr(4, 4);
            break;
        case 16:
            // The subsystem id goes before its vendor, the reverse of GetId's order:
            // "123456789ABCDEF0" ends in "SUBSYS_DEF09ABC".
            out = L"PCI\\VEN_" + id.substr(0, 4) + L"&DEV_" + id.substr(4, 4) + L"&SUBSYS_" +
                  id.substr(12, 4) + id.substr(8, 4);
            break;
        default:
            break;
    }
    return WideString(out.c_str());
}
