// The class-driver setup of the test build: records each call under
// HKLM\SOFTWARE\KsvraTest\ClassDriverSetup ("Calls", a multi-string) and answers as the
// values "SelectResult", "InstallResult" (default 1) and "InstallFlags" (install flags
// the class install leaves set, such as a restart) say.
#include <string>
#include <vector>

#include "inf/RootDeviceSetup.h"

namespace {

// Replaces the two driver steps of a device install with entries in the registry. Each function
// first appends one line of text to a shared multi-string and then takes its return value from
// another value under the same key, so a test can set the answers beforehand and read the calls in
// order afterwards. Selecting only reads the device's install parameters, while installing may
// also add flags to them.
const wchar_t Key[] = L"SOFTWARE\\KsvraTest\\ClassDriverSetup";

// A missing key, a missing value and a value that is not a REG_DWORD all give the default, since
// the type filter makes the read fail.
DWORD Setting(const wchar_t* name, DWORD absent) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, Key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return absent;
    return value;
}

void Record(const std::wstring& call) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The read is offered all but the last two characters. Those stay zero, so the walk below ends
    // even when the stored data lacks its terminators.
    std::vector<wchar_t> calls(65536, L'\0');
    DWORD size = static_cast<DWORD>((calls.size() - 2) * sizeof(wchar_t)), type = 0;
    std::vector<wchar_t> joined;
    if (RegQueryValueExW(key, L"Calls", nullptr, &type, reinterpret_cast<BYTE*>(calls.data()),
                         &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        // Copies the strings without the empty one that ends the list, so that a call can follow:
        // a\0b\0\0 and c become a\0b\0c\0\0.
        for (const wchar_t* item = calls.data(); *item; item += wcslen(item) + 1)
            joined.insert(joined.end(), item, item + wcslen(item) + 1);
    }
    joined.insert(joined.end(), call.begin(), call.end());
    joined.push_back(L'\0');
    joined.push_back(L'\0');
    RegSetValueExW(key, L"Calls", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                   static_cast<DWORD>(joined.size() * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::wstring InstanceId(HDEVINFO set, SP_DEVINFO_DATA* device) {
    wchar_t id[512] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, device, id, 512, nullptr)) return L"?";
    return id;
}

}  // namespace

int SelectClassDrivers(HDEVINFO set, SP_DEVINFO_DATA* device) {
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    SetupDiGetDeviceInstallParamsW(set, device, &params);
    wchar_t flags[16];
    // Only the flags the plug-in adds, whatever else the setup API keeps there.
    swprintf(flags, 16, L"%08lX",
             params.Flags & (DI_ENUMSINGLEINF | DI_DONOTCALLCONFIGMG | DI_NOFILECOPY));
    // The flags are eight hexadecimal digits; DI_ENUMSINGLEINF alone gives 00010000.
    Record(L"select " + InstanceId(set, device) + L" " + params.DriverPath + L" " + flags);
    return static_cast<int>(Setting(L"SelectResult", 1));
}

int InstallSelectedDevice(HDEVINFO set, SP_DEVINFO_DATA* device) {
    Record(L"install " + InstanceId(set, device));
    DWORD flags = Setting(L"InstallFlags", 0);
    if (flags) {
        SP_DEVINSTALL_PARAMS_W params{};
        params.cbSize = sizeof params;
        if (SetupDiGetDeviceInstallParamsW(set, device, &params)) {
            // Added to the flags just read, so those already set on the device survive the write
            // back.
            params.Flags |= flags;
            SetupDiSetDeviceInstallParamsW(set, device, &params);
        }
    }
    return static_cast<int>(Setting(L"InstallResult", 1));
}
