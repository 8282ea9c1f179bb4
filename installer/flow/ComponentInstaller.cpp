/*
 * Installs one component package as its two XML descriptions direct. Prepare comes first: it fills
 * package_ and install_, which the property answers, the device checks and Install read and which
 * the setters can change afterwards. Install takes the legacy or the plug-and-play path by the INF
 * type and may then open a file through the shell. The plug-and-play path looks for the wanted ids
 * in two stores, the bus scan in detector_ and the cached ids in presentHardwareIds_. The cache
 * fills itself on demand, but InstallPnp starts no scan, so ScanHardware must have run before it
 * when the package lists device ids.
 */
#include "flow/ComponentInstaller.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>

#include "detect/DetectionDriver.h"
#include "flow/Messages.h"
#include "inf/InfFile.h"
#include "inf/PnpDriverInstaller.h"
#include "package/XmlDocument.h"
#include "system/SystemQueries.h"
#include "system/TextCopy.h"

namespace {

// A file named without a folder is the package's, beside the plug-in; a URL ("scheme:" of
// two letters or more) is opened as it is.
WideString ShellExecuteTarget(const wchar_t* file) {
    // In "http:" the colon is at index 4 with only letters before it, so the text is returned
    // unchanged. In "C:\a.exe" it is at index 1, a drive letter, and the name goes to
    // PackageFilePath.
    const wchar_t* colon = wcschr(file, L':');
    if (colon && colon - file > 1) {
        bool scheme = true;
        for (const wchar_t* p = file; p < colon; ++p)
            scheme = scheme && ((*p >= L'a' && *p <= L'z') || (*p >= L'A' && *p <= L'Z'));
        if (scheme) return WideString(file);
    }
    return PackageFilePath(file);
}

}  // namespace

ComponentInstaller::ComponentInstaller() = default;

// During destruction the virtual call reaches this class's Cleanup, not an override in a derived
// class.
ComponentInstaller::~ComponentInstaller() { Cleanup(); }

// A description that is not found is no error. The result is 0 when one was found but reading it
// failed, and the remaining steps run all the same.
int ComponentInstaller::Prepare() {
    int result = 1;
    // This must precede the package description, because ReadPackageElements is given is64Bit_.
    is64Bit_ = Is64BitSystem();
    wchar_t packageFile[260];
    if (FindPackageFile(packageFile, 260) && ReadPackageDescription(packageFile) != 0) result = 0;
    WideString installFile = PackageFilePath(L"install.xml");
    if (FileExists(installFile.c_str()) && ReadInstallDescription(installFile.c_str()) != 0)
        result = 0;
    if (!package_.pnpIds.empty()) CollectPresentHardwareIds(0);
    return result;
}

// Frees memory only: it may run at the unload, under the loader lock.
void ComponentInstaller::Cleanup() { packageDocument_.reset(); }

int ComponentInstaller::InstallDetectionDriver() { return InstallDetectionDriverService(1); }

int ComponentInstaller::RemoveDetectionDriver() { return RemoveDetectionDriverService(); }

int ComponentInstaller::ScanHardware() {
    // Nothing is installed here on a 64-bit system, so this scan depends on a driver device that
    // is already there.
    if (is64Bit_) return detector_.Scan();
    // On a 32-bit system the detection driver is there for the scan only; the detector keeps
    // what it found after the driver is gone.
    InstallDetectionDriver();
    int result = detector_.Scan();
    RemoveDetectionDriver();
    return result;
}

int ComponentInstaller::FindPackageFile(wchar_t* name, size_t size) {
    return FindPackageDescriptionFile(name, size);
}

int ComponentInstaller::ReadPackageDescription(const wchar_t* fileName) {
    if (!fileName || !fileName[0]) return 4;
    // The document is kept for the name, description and version texts. A repeated call therefore
    // leaves package_ alone and returns 1 until Cleanup drops the document.
    if (packageDocument_) return 1;
    packageDocument_.reset(new XmlDocument());
    if (int failed = LoadDescription(*packageDocument_, fileName)) return failed;
    ReadPackageElements(*packageDocument_, is64Bit_, &package_);
    return 0;
}

int ComponentInstaller::ReadInstallDescription(const wchar_t* fileName) {
    if (!fileName || !fileName[0]) return 4;
    OsVersion version;
    return ReadInstallDescriptionFile(fileName, GetOsVersion(&version) ? version.major : 0,
                                      &install_);
}

int ComponentInstaller::GetName(wchar_t* buffer, size_t size, const wchar_t* language) {
    return CopyTextProperty(PackageNameText(packageDocument_.get(), language), buffer, size);
}

int ComponentInstaller::GetDescription(wchar_t* buffer, size_t size, const wchar_t* language) {
    return CopyTextProperty(PackageDescriptionText(packageDocument_.get(), language), buffer,
                            size);
}

int ComponentInstaller::GetPackageVersion(wchar_t* buffer, size_t size) {
    return CopyTextProperty(PackageVersionText(packageDocument_.get()), buffer, size);
}

void ComponentInstaller::Report(int row, LogCallback log, wchar_t* errorText,
                                const wchar_t* language) {
    CopyBounded(SelectMessage(InstallerMessages[row], language), errorText, ErrorTextChars);
    if (log) log(InstallerMessages[row][LangEn]);
}

// The result is 0 for a failure, 1 for success and 2 for success that needs a restart.
int ComponentInstaller::Install(int, LogCallback log, wchar_t* errorText, int,
                                const wchar_t* language) {
    int result;
    if (install_.infType == InfTypeLegacy) {
        result = InstallLegacy(log, errorText, language);
    } else if (install_.infType == InfTypePnp) {
        result = InstallPnp(log, errorText, language);
    } else {
        Report(MsgUnknownInfType, log, errorText, language);
        result = 0;
    }
    // The file is opened whatever the driver installation gave, and a failure to open it turns
    // even a 1 or 2 into 0.
    if (install_.shellExecuteFile[0]) {
        WideString file = ShellExecuteTarget(install_.shellExecuteFile);
        HINSTANCE opened =
            ShellExecuteW(nullptr, L"open", file.c_str(), nullptr,
                          install_.shellExecuteDirectory[0] ? install_.shellExecuteDirectory : nullptr, SW_HIDE);
        // ShellExecuteW reports success with a value above 32; the handle type is only a leftover
        // of its signature.
        if (reinterpret_cast<INT_PTR>(opened) <= 32) {
            Report(MsgShellExecuteFailed, log, errorText, language);
            result = 0;
        }
    }
    return result;
}

// Failure is told by the result and, once the INF is open, by lines in the log; errorText stays
// untouched on this path.
int ComponentInstaller::InstallLegacy(LogCallback log, wchar_t*, const wchar_t*) {
    InfFile inf(install_.infFileName.c_str());
    if (!inf.IsOpen()) return 0;
    int reboot = 0;
    int installed = install_.infSection.IsEmpty() ? inf.InstallLegacyDriver(&reboot)
                                          : inf.InstallSection(install_.infSection.c_str(), &reboot, 1);
    // Either source is enough for a restart: with the package flag at 0 and `reboot` at 1 the
    // result is 2.
    if (installed) return package_.rebootRequired || reboot ? 2 : 1;
    if (log) {
        for (const WideString& line : InstallErrorList()) log(line.c_str());
    }
    return 0;
}

int ComponentInstaller::InstallPnp(LogCallback log, wchar_t* errorText, const wchar_t* language) {
    if (package_.deviceIds.empty() && package_.pnpIds.empty()) {
        Report(MsgNoSupportedDevices, log, errorText, language);
        return 0;
    }
    PnpDriverInstaller installer(install_.infFileName.c_str(), 1);
    // Only ids found on this system reach the installer, so a package that lists many models
    // updates just those present.
    for (const WideString& id : package_.pnpIds) {
        if (IsHardwareIdPresent(id.c_str())) installer.AddHardwareId(id.c_str());
    }
    for (const WideString& id : package_.deviceIds) {
        // Each detected device is compared with each listed id, so two boards that contain the
        // same id lead to two AddDeviceId calls.
        for (const auto& device : detector_.Devices()) {
            wchar_t text[255];
            if (!device->GetId(text, 255)) continue;
            if (WideString(text).FindNoCase(id.c_str()) >= 0) installer.AddDeviceId(id.c_str());
        }
    }
    switch (installer.UpdateDrivers()) {
    case PnpUpdated: return package_.rebootRequired || installer.IsRebootRequired() ? 2 : 1;
    case PnpNoHardwareIds: Report(MsgNoDevicesFound, log, errorText, language); return 0;
    case PnpUpdateFailed: Report(MsgUpdateFailedOnDevice, log, errorText, language); return 0;
    default:  // no driver-update library or function, or a package file not staged
        Report(MsgInstallError, log, errorText, language);
        return 0;
    }
}

// Properties 1 to 5 respect `size`, while 6 to 8 copy one int, for which the caller must provide
// room. An unknown id or a missing buffer gives 0.
int ComponentInstaller::GetProperty(unsigned id, void* buffer, int size, const wchar_t* language) {
    if (!buffer) return 0;
    // A negative size becomes 0; converted directly, -1 would turn into the largest size_t.
    size_t count = size > 0 ? static_cast<size_t>(size) : 0;
    auto* text = static_cast<wchar_t*>(buffer);
    int value;
    switch (id) {
    case 1: return GetName(text, count, language);
    case 2: return GetDescription(text, count, language);
    case 3: return GetInstalledVersion(text, count);
    case 4: return GetPackageVersion(text, count);
    case 5: return GetStatus(buffer, count, language);
    case 6: value = IsSilent(); break;
    case 7: value = GetProperty7Value(); break;
    case 8: value = GetProperty8Value(); break;
    default: return 0;
    }
    memcpy(buffer, &value, sizeof value);
    return 1;
}

int ComponentInstaller::IsSilent() { return package_.silent; }
int ComponentInstaller::GetProperty7Value() { return package_.silent; }
int ComponentInstaller::GetProperty8Value() { return 1; }

void ComponentInstaller::SetSilent(int silent) { package_.silent = silent; }
void ComponentInstaller::SetRequiredDiskSpaceKb(unsigned kb) { package_.requiredDiskSpaceKb = kb; }
void ComponentInstaller::SetRebootRequired(int required) { package_.rebootRequired = required; }
void ComponentInstaller::SetInstallPath(const wchar_t* path) { package_.installPath = path; }
void ComponentInstaller::SetInfFile(const wchar_t* name, int type) {
    install_.infFileName = name;
    install_.infType = type;
}
void ComponentInstaller::AddDeviceId(const wchar_t* id) { package_.deviceIds.push_back(id); }
void ComponentInstaller::AddPnpId(const wchar_t* id) { package_.pnpIds.push_back(id); }
void ComponentInstaller::AddOperatingSystem(const OsRequirement& requirement) {
    package_.operatingSystems.push_back(requirement);
}
const wchar_t* ComponentInstaller::GetInfFileName() { return install_.infFileName.c_str(); }

int ComponentInstaller::CollectPresentHardwareIds(int mode) {
    presentHardwareIds_.clear();
    PresentDeviceList devices;
    // `mode` decides which ids are kept, not which devices are looked at, so the enumeration uses
    // its own mode 0 in both cases.
    devices.Enumerate(0);
    for (size_t i = 0; i < devices.Count(); ++i) {
        wchar_t ids[2048];  // 4,096 bytes
        DWORD size = sizeof ids;
        // A device whose ids need more than the 4,096 bytes is passed over, like one that cannot
        // be read.
        if (!devices.GetHardwareIds(i, ids, &size)) continue;
        const wchar_t* end = ids + size / sizeof(wchar_t);
        // The ids follow one another, each with its terminator, and an empty one ends the list.
        // For "AB", "C" and the end mark, `size` is 12 bytes and `end` is ids + 6; `id` moves by 3
        // to "C", then by 2 to the end mark. The bound at `end` stops the walk when that mark is
        // missing.
        for (const wchar_t* id = ids; id < end && *id;) {
            size_t length = wcsnlen(id, static_cast<size_t>(end - id));
            WideString text(id, length);
            if (mode == 1) {
                presentHardwareIds_.push_back(text);
                // Windows lists a device's ids from the most to the least specific, so the one
                // kept here is the most specific.
                break;
            }
            // "PCI\VEN_1234&DEV_5678&REV_02" is dropped and "PCI\VEN_1234&DEV_5678" is kept. The
            // search is case-sensitive.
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
    // An empty cache is filled first, so callers need not collect beforehand. If nothing was
    // found, the next call enumerates again.
    if (presentHardwareIds_.empty()) CollectPresentHardwareIds(0);
    for (const WideString& present : presentHardwareIds_) {
        // The wanted id may be just a part of the present one, such as "VEN_1234&DEV_5678" without
        // its bus prefix.
        if (present.FindNoCase(id) >= 0) return 1;
    }
    return 0;
}
