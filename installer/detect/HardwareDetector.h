#pragma once

#include <memory>
#include <vector>

#include "detect/DetectedDevice.h"

// The PCI functions and EISA boards that the detection driver reported in the last scan:
// PCI first in bus, device and function order, then EISA in slot order.
class HardwareDetector {
public:
    HardwareDetector() = default;
    virtual ~HardwareDetector() = default;

    // Asks the driver about every PCI address and EISA slot; the success of the last request.
    int Scan();
    const DetectedDevice* FindById(const wchar_t* id) const;
    int ContainsId(const wchar_t* id) const;
    int CountById(const wchar_t* id) const;
    const std::vector<std::unique_ptr<DetectedDevice>>& Devices() const { return devices_; }

private:
    std::vector<std::unique_ptr<DetectedDevice>> devices_;
};
