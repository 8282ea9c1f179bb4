#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "system/WideString.h"

// The two request records of the detection driver, kept as bytes with explicit offsets.
constexpr uint32_t PciFunctionRequest = 0x152EE0;  // device type 0x15, function 3000
constexpr uint32_t EisaSlotRequest = 0x152EE4;     // device type 0x15, function 3001
constexpr uint32_t DevicePresentStatus = 0x105;
constexpr uint32_t RequestStatusUnset = 0xFFFF;

constexpr size_t PciRecordSize = 272;
constexpr size_t PciBusOffset = 0, PciDeviceOffset = 4, PciFunctionOffset = 8, PciStatusOffset = 12;
constexpr size_t PciConfigOffset = 16;  // 256 bytes of configuration space
constexpr size_t EisaRecordSize = 24;
constexpr size_t EisaBusOffset = 0, EisaSlotOffset = 4, EisaStatusOffset = 8, EisaIdOffset = 20;

using PciFunctionRecord = std::array<uint8_t, PciRecordSize>;
using EisaSlotRecord = std::array<uint8_t, EisaRecordSize>;

uint16_t ReadU16(const uint8_t* p);
uint32_t ReadU32(const uint8_t* p);
void WriteU32(uint8_t* p, uint32_t value);

// The seven-character text of a compressed EISA id (bytes lowest first): three letters of
// five bits each, then four hexadecimal digits.
WideString DecodeEisaId(const uint8_t id[4]);

// One PCI function or EISA board that the last scan found. The text operations write
// into a buffer of `size` characters and answer 1 when they wrote a text.
class DetectedDevice {
public:
    enum Kind { Eisa = 0, Pci = 1 };
    explicit DetectedDevice(Kind kind) : kind_(kind) {}
    virtual ~DetectedDevice() = default;
    Kind GetKind() const { return kind_; }

    virtual int HasSubsystem() const { return 0; }
    virtual int GetId(wchar_t* buffer, size_t size) const;
    virtual int GetDeviceIdText(wchar_t* buffer, size_t size) const;
    virtual int GetVendorIdText(wchar_t* buffer, size_t size) const;
    virtual int GetSubsystemVendorText(wchar_t* buffer, size_t size) const;
    virtual int GetSubsystemIdText(wchar_t* buffer, size_t size) const;

private:
    Kind kind_;
};

class PciDevice : public DetectedDevice {
public:
    explicit PciDevice(const PciFunctionRecord& record) : DetectedDevice(Pci), record_(record) {}
    uint16_t VendorId() const { return ReadU16(&record_[PciConfigOffset + 0x00]); }
    uint16_t DeviceId() const { return ReadU16(&record_[PciConfigOffset + 0x02]); }
    uint16_t SubsystemVendorId() const { return ReadU16(&record_[PciConfigOffset + 0x2C]); }
    uint16_t SubsystemId() const { return ReadU16(&record_[PciConfigOffset + 0x2E]); }
    const PciFunctionRecord& Record() const { return record_; }

    int HasSubsystem() const override;
    int GetId(wchar_t* buffer, size_t size) const override;
    int GetDeviceIdText(wchar_t* buffer, size_t size) const override;
    int GetVendorIdText(wchar_t* buffer, size_t size) const override;
    int GetSubsystemVendorText(wchar_t* buffer, size_t size) const override;
    int GetSubsystemIdText(wchar_t* buffer, size_t size) const override;

private:
    PciFunctionRecord record_;
};

class EisaDevice : public DetectedDevice {
public:
    explicit EisaDevice(const EisaSlotRecord& record) : DetectedDevice(Eisa), record_(record) {}
    const EisaSlotRecord& Record() const { return record_; }

    int GetId(wchar_t* buffer, size_t size) const override;
    int GetDeviceIdText(wchar_t* buffer, size_t size) const override;

private:
    EisaSlotRecord record_;
};

// The Plug and Play hardware id of a package's PCI (8 or 16 characters) or EISA (7) id;
// the empty text for any other length.
WideString DeviceIdToHardwareId(const wchar_t* deviceId);
