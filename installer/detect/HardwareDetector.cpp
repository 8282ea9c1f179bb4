/*
 * Asks the detection driver's device about the functions on 32 PCI buses and then about 16 EISA
 * slots, and keeps an object for each position that reports a device. The driver's device must be
 * there during the scan only, because the lookups work on the stored objects. Ids are compared
 * without regard to case, either whole or as a part.
 */
#include "detect/HardwareDetector.h"

#include "detect/DetectionDriver.h"
#include "system/DeviceHandle.h"

namespace {

// The id text of a device, or the empty text.
WideString IdOf(const DetectedDevice& device) {
    wchar_t id[255];
    return device.GetId(id, 255) ? WideString(id) : WideString();
}

}  // namespace

int HardwareDetector::Scan() {
    devices_.clear();
    DeviceHandle device;
    device.Open(DetectionDeviceName());
    int ok = 1;
    for (uint32_t bus = 0; bus < 32 && ok; ++bus) {
        for (uint32_t dev = 0; dev < 32 && ok; ++dev) {
            for (uint32_t function = 0; function < 8 && ok; ++function) {
                PciFunctionRecord record{};
                WriteU32(&record[PciBusOffset], bus);
                WriteU32(&record[PciDeviceOffset], dev);
                WriteU32(&record[PciFunctionOffset], function);
                WriteU32(&record[PciStatusOffset], RequestStatusUnset);
                ok = device.IoControl(PciFunctionRequest, record.data(), PciRecordSize,
                                      record.data(), PciRecordSize);
                // A request that succeeds does not yet mean a device; only the status returned in
                // the record tells that.
                if (ok && ReadU32(&record[PciStatusOffset]) == DevicePresentStatus)
                    devices_.push_back(std::make_unique<PciDevice>(record));
            }
        }
    }
    // The EISA pass runs even after a failed PCI request, and the PCI devices found before that
    // failure stay in the list.
    ok = 1;
    for (uint32_t slot = 0; slot < 16 && ok; ++slot) {
        EisaSlotRecord record{};
        WriteU32(&record[EisaBusOffset], 0);
        WriteU32(&record[EisaSlotOffset], slot);
        WriteU32(&record[EisaStatusOffset], RequestStatusUnset);
        ok = device.IoControl(EisaSlotRequest, record.data(), EisaRecordSize, record.data(),
                              EisaRecordSize);
        if (ok && ReadU32(&record[EisaStatusOffset]) == DevicePresentStatus)
            devices_.push_back(std::make_unique<EisaDevice>(record));
    }
    device.Close();
    return ok;
}

const DetectedDevice* HardwareDetector::FindById(const wchar_t* id) const {
    if (!id) return nullptr;
    for (const auto& device : devices_) {
        // A device whose id cannot be read gives the empty text, so it can match only an empty id.
        if (IdOf(*device).CompareNoCase(id) == 0) return device.get();
    }
    return nullptr;
}

int HardwareDetector::ContainsId(const wchar_t* id) const { return CountById(id) > 0 ? 1 : 0; }

int HardwareDetector::CountById(const wchar_t* id) const {
    if (!id) return 0;
    int count = 0;
    for (const auto& device : devices_) {
        // Part of the text is enough here, while FindById wants the whole id, so a short id can
        // count several devices.
        if (IdOf(*device).FindNoCase(id) >= 0) ++count;
    }
    return count;
}
