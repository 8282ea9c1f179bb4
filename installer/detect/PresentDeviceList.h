#pragma once

#include <windows.h>
#include <setupapi.h>

#include <vector>

// The devices present on the system, from the setup classes the installer looks at
// (mode 0) or from all classes (mode 1).
class PresentDeviceList {
public:
    struct DeviceInfoEntry {
        HDEVINFO set;
        SP_DEVINFO_DATA data;
    };

    PresentDeviceList() = default;
    PresentDeviceList(const PresentDeviceList&) = delete;
    PresentDeviceList& operator=(const PresentDeviceList&) = delete;
    virtual ~PresentDeviceList() { Release(); }

    void Enumerate(int mode);
    size_t Count() const { return entries_.size(); }
    // The entry's hardware ids (a multi-string) into `buffer` of `*size` bytes. When the
    // buffer is missing or too small, 0 with the needed size in `*size`; 0 for a bad index
    // or a failed read. On success `*size` is the size read.
    int GetHardwareIds(size_t index, void* buffer, DWORD* size) const;
    void Release();

private:
    std::vector<HDEVINFO> sets_;
    std::vector<DeviceInfoEntry> entries_;
};

// The 17 setup classes of mode 0, in enumeration order.
extern const GUID PresentDeviceClasses[17];
