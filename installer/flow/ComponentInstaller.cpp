#include "flow/ComponentInstaller.h"

#include "detect/DetectionDriver.h"
#include "package/XmlDocument.h"

ComponentInstaller::ComponentInstaller() = default;
ComponentInstaller::~ComponentInstaller() = default;

int ComponentInstaller::InstallDetectionDriver() { return InstallDetectionDriverService(1); }

int ComponentInstaller::RemoveDetectionDriver() { return RemoveDetectionDriverService(); }

int ComponentInstaller::CollectPresentHardwareIds(int mode) {
    presentHardwareIds_.clear();
    PresentDeviceList devices;
    devices.Enumerate(0);
    for (size_t i = 0; i < devices.Count(); ++i) {
        wchar_t ids[2048];  // 4,096 bytes
        DWORD size = sizeof ids;
        if (!devices.GetHardwareIds(i, ids, &size)) continue;
        const wchar_t* end = ids + size / sizeof(wchar_t);
        for (const wchar_t* id = ids; id < end && *id;) {
            size_t length = wcsnlen(id, static_cast<size_t>(end - id));
            WideString text(id, length);
            if (mode == 1) {
                presentHardwareIds_.push_back(text);
                break;
            }
            if (!wcsstr(text.c_str(), L"&REV") && !wcsstr(text.c_str(), L"&CC"))
                presentHardwareIds_.push_back(text);
            id += length + 1;
        }
    }
    devices.Release();
    return 1;
}

int ComponentInstaller::IsHardwareIdPresent(const wchar_t* id) {
    if (!id) return 0;
    if (presentHardwareIds_.empty()) CollectPresentHardwareIds(0);
    for (const WideString& present : presentHardwareIds_) {
        if (present.FindNoCase(id) >= 0) return 1;
    }
    return 0;
}
