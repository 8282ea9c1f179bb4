// The status answer of property 5 and the rules it is made of.
#include <windows.h>

#include <cstring>

#include "flow/ComponentInstaller.h"
#include "flow/Messages.h"
#include "inf/InfFile.h"
#include "system/FileVersion.h"
#include "system/RegistryKey.h"
#include "system/Service.h"
#include "system/SystemQueries.h"
#include "system/TextCopy.h"

namespace {

// The record must hold StatusRecordBytes; GetStatus checks that once, ahead of its first write,
// and nothing is checked here.
void WriteStatus(void* record, int code, const wchar_t* text) {
    memcpy(record, &code, sizeof code);
    CopyBounded(text, reinterpret_cast<wchar_t*>(static_cast<char*>(record) + sizeof code),
                StatusTextChars);
}

const wchar_t* StatusText(int row, const wchar_t* language) {
    return InstallerMessages[row][LanguageIndex(language)];
}

// The native processor architecture, from the system directory's kernel library; false
// when it cannot be loaded.
bool NativeArchitecture(WORD* architecture) {
    WideString path = SystemDirectoryPath();
    path += L"\\kernel32.dll";
    HMODULE kernel = LoadLibraryW(path.c_str());
    if (!kernel) return false;
    using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
    // In a 32-bit process on 64-bit Windows, GetSystemInfo describes the emulated processor, while
    // GetNativeSystemInfo describes the real one. It is looked up at run time because the oldest
    // Windows versions lack it, and a fixed import would keep the plug-in from loading there.
    auto native = reinterpret_cast<GetNativeSystemInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
    SYSTEM_INFO info{};
    if (native) {
        native(&info);
    } else {
        GetSystemInfo(&info);
    }
    *architecture = info.wProcessorArchitecture;
    FreeLibrary(kernel);
    return true;
}

// The name of the service the INF installs, or the empty text.
WideString InfServiceName(const WideString& infFileName) {
    InfFile inf(infFileName.c_str());
    wchar_t name[260];
    if (!inf.IsOpen() || !inf.GetServiceName(nullptr, name, 260)) return WideString();
    return WideString(name);
}

}  // namespace

int ServicePackNumber(const wchar_t* text) {
    if (!text) return 0;
    while (*text && (*text < L'0' || *text > L'9')) ++text;
    // "Service Pack 2" is skipped up to its digit and gives 2. The mask clears the top bit, so the
    // result cannot be negative.
    return static_cast<int>(LeadingDecimal(text) & 0x7FFFFFFF);
}

// A system outside the three known cases gets the empty text, which then matches only a
// requirement with an empty platform.
const wchar_t* PlatformName(DWORD platformId, WORD architecture) {
    if (platformId != VER_PLATFORM_WIN32_NT) return L"";
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return L"nt";
    case PROCESSOR_ARCHITECTURE_IA64: return L"nt64";
    case PROCESSOR_ARCHITECTURE_AMD64: return L"nt_x86-64";
    default: return L"";
    }
}

// A value of -1 in an entry accepts anything. Major and minor must be equal, but the service pack
// is a minimum: an entry for "nt" 5.1 with pack 2 accepts 5.1 with pack 3 and refuses 5.1 with
// pack 1 or 5.2.
int MatchesOperatingSystem(const std::vector<OsRequirement>& list, const wchar_t* platform,
                           int major, int minor, int servicePack) {
    for (const OsRequirement& r : list) {
        if (WideString(r.platform).CompareNoCase(platform) != 0) continue;
        if (r.major != -1 && r.major != major) continue;
        if (r.minor != -1 && r.minor != minor) continue;
        if (r.servicePack != -1 && r.servicePack > servicePack) continue;
        return 1;
    }
    return 0;
}

int ComparePackageVersion(const wchar_t* packageVersion, DWORD installedHigh, DWORD installedLow) {
    if (!packageVersion) return 0;
    DWORD parts[4] = {};
    int count = 0;
    const wchar_t* p = packageVersion;
    while (*p == L'.') ++p;
    if (!*p) return 0;
    while (*p && count < 4) {
        const wchar_t* start = p;
        while (*p && *p != L'.') ++p;
        // Cutting to 16 bits keeps a part from spilling into its neighbour: 65537 counts as 1.
        parts[count++] = LeadingDecimal(start) & 0xFFFF;
        while (*p == L'.') ++p;
    }
    DWORD high = parts[0] << 16 | parts[1], low = parts[2] << 16 | parts[3];
    if (installedHigh == high && installedLow == low) return 1;
    if (installedHigh > high || (installedHigh == high && installedLow > low)) return 2;
    return 0;
}

// The result is 0 only for a missing or too small record. Otherwise it is 1, even for a blocked
// component, and the answer is in the record.
int ComponentInstaller::GetStatus(void* record, size_t size, const wchar_t* language) {
    if (!record || size < static_cast<size_t>(StatusRecordBytes)) return 0;
    WriteStatus(record, StatusUndecided, L"");
    if (!IsOperatingSystemSupported()) {
        WriteStatus(record, StatusBlocked, StatusText(MsgOsNotSupported, language));
        return 1;
    }
    if (!HasEnoughDiskSpace(nullptr)) {
        WriteStatus(record, StatusBlocked, StatusText(MsgNotEnoughDiskSpace, language));
        return 1;
    }
    // All checks run before any of them decides. The device check can scan the buses, and what it
    // finds stays in detector_ for a later InstallPnp.
    int devices = AreSupportedDevicesPresent();
    int installed = IsInstalled();
    int marked = IsMarkedForRemoval();
    int comparison = CompareInstalledVersion();
    std::vector<wchar_t> veto(4096, L'\0');
    int allowed = CanInstall(veto.data(), veto.size(), language);
    // An override of CanInstall may fill the whole buffer; this end mark keeps the later reading
    // of it inside.
    veto.back() = L'\0';
    // Missing hardware outranks a refusal, a removal mark and the version.
    if (!devices) {
        WriteStatus(record, installed ? StatusNoHardwareInstalled : StatusNoHardware, L"");
        return 1;
    }
    const wchar_t* text = L"";
    if (!allowed && veto[0]) text = veto.data();
    if (allowed && !marked) {
        int code = StatusUndecided;
        if (!installed) {
            code = StatusReady;
        } else if (comparison == 1) {
            code = StatusCurrent;
        } else if (comparison == 0) {
            // The comparison is also 0 when either version cannot be read, so an installed
            // component of unknown version is answered as older.
            code = StatusOlder;
        } else if (comparison == 2) {
            code = StatusNewer;
        }
        WriteStatus(record, code, text);
        return 1;
    }
    // The removal mark's text replaces a refusal's text when both apply.
    if (marked) text = StatusText(MsgMarkedForRemoval, language);
    WriteStatus(record, StatusBlocked, text);
    return 1;
}

int ComponentInstaller::IsOperatingSystemSupported() {
    // A package without a list accepts any system. With a list, a system that cannot be identified
    // counts as unsupported.
    if (package_.operatingSystems.empty()) return 1;
    WORD architecture = 0;
    OsVersion version;
    if (!NativeArchitecture(&architecture) || !GetOsVersion(&version)) return 0;
    return MatchesOperatingSystem(package_.operatingSystems, PlatformName(version.platformId, architecture),
                                  static_cast<int>(version.major), static_cast<int>(version.minor),
                                  ServicePackNumber(version.servicePack.c_str()));
}

// A failed query counts as 32-bit, and then ScanHardware installs and removes the driver around
// its scan.
int ComponentInstaller::Is64BitSystem() {
    WORD architecture = 0;
    OsVersion version;
    if (!NativeArchitecture(&architecture) || !GetOsVersion(&version) ||
        version.platformId != VER_PLATFORM_WIN32_NT)
        return 0;
    return architecture == PROCESSOR_ARCHITECTURE_IA64 ||
                   architecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                   architecture == PROCESSOR_ARCHITECTURE_IA32_ON_WIN64
               ? 1
               : 0;
}

int ComponentInstaller::HasEnoughDiskSpace(const wchar_t* directory) {
    if (package_.requiredDiskSpaceKb == 0) return 1;
    // The free bytes are divided because multiplying the unsigned requirement by 1,024 could
    // overflow. A started kilobyte does not count: 1,048,575 bytes are 1,023 KB and do not satisfy
    // 1,024.
    return GetFreeDiskSpaceBytes(directory) / 1024 >= package_.requiredDiskSpaceKb ? 1 : 0;
}

// The two id lists are separate conditions. One match satisfies a list and an empty list is
// satisfied already, so a package with both lists needs a match in each.
int ComponentInstaller::AreSupportedDevicesPresent() {
    bool listed = true;
    if (!package_.deviceIds.empty()) {
        ScanHardware();
        listed = false;
        for (const WideString& id : package_.deviceIds) {
            if (detector_.ContainsId(id.c_str())) {
                listed = true;
                break;
            }
        }
    }
    bool pnp = package_.pnpIds.empty();
    for (const WideString& id : package_.pnpIds) {
        if (IsHardwareIdPresent(id.c_str())) {
            pnp = true;
            break;
        }
    }
    return listed && pnp ? 1 : 0;
}

// The service named in the INF decides, and one that is disabled or marked for removal counts as
// not installed. If the INF gives no service name, the existence of the file at the install path
// decides instead.
int ComponentInstaller::IsInstalled() {
    InfFile inf(install_.infFileName.c_str());
    wchar_t name[260];
    if (inf.IsOpen() && inf.GetServiceName(nullptr, name, 260) && name[0]) {
        Service service(name);
        int installed = service.Exists() && !service.IsDisabled() && !service.IsMarkedForRemoval();
        OsVersion version;
        // The existing service is not enough for a plug-and-play INF with a class and class GUID
        // from major version 5 on; its device instances are checked too.
        if (installed && GetOsVersion(&version) && version.major > 4 && inf.GetClass() &&
            inf.GetClassGuid() && install_.infType == InfTypePnp)
            installed = AreDeviceInstancesInstalled(name);
        return installed;
    }
    return FileExists(package_.installPath.c_str());
}

int ComponentInstaller::AreDeviceInstancesInstalled(const wchar_t* serviceName) {
    if (package_.deviceIds.empty()) return 1;
    ScanHardware();
    WideString path(L"SYSTEM\\CurrentControlSet\\Services\\");
    path += serviceName;
    path += L"\\Enum";
    RegistryKey key(HKEY_LOCAL_MACHINE, path.c_str());
    key.SetAccessMask(KEY_READ);
    DWORD count = 0;
    // Windows keeps the number of a driver service's device instances in `Count` under its Enum
    // key, and their paths in values named "0", "1" and so on. Without a readable count the
    // component is not installed.
    if (!key.ReadDword(L"Count", &count)) return 0;
    WideString first;
    // A single LEGACY_ instance stands for the service itself and not for a piece of hardware.
    if (count == 1 && key.ReadString(L"0", &first) && wcsstr(first.c_str(), L"LEGACY_")) return 0;
    DWORD matches = 0;
    for (const WideString& id : package_.deviceIds) {
        for (const auto& device : detector_.Devices()) {
            wchar_t text[1024];
            if (!device->GetId(text, 1024)) continue;
            WideString deviceText(text);
            // Either text may be the shorter one, so containment is tried both ways. `matches`
            // counts pairs of id and device.
            if (deviceText.FindNoCase(id.c_str()) >= 0 || id.FindNoCase(text) >= 0) ++matches;
        }
    }
    // With two matches and a count of 1, some hardware is not served by the driver yet, and the
    // result is 0.
    return count >= matches ? 1 : 0;
}

int ComponentInstaller::IsMarkedForRemoval() {
    WideString name = InfServiceName(install_.infFileName);
    // Without a service name there is nothing that could carry a removal mark.
    if (name.IsEmpty()) return 0;
    return Service(name.c_str()).IsMarkedForRemoval();
}

int ComponentInstaller::CompareInstalledVersion() {
    FileVersion installed(package_.installPath.c_str());
    if (!installed.HasVersion()) return 0;
    wchar_t version[256];
    if (!GetPackageVersion(version, 256)) return 0;
    return ComparePackageVersion(version, installed.FileVersionHigh(), installed.FileVersionLow());
}

// This class never refuses. An override that returns 0 can leave its reason in the text buffer,
// which GetStatus puts into the blocked answer.
int ComponentInstaller::CanInstall(wchar_t*, size_t, const wchar_t*) { return 1; }

int ComponentInstaller::GetInstalledVersion(wchar_t* buffer, size_t size) {
    FileVersion installed(package_.installPath.c_str());
    return CopyTextProperty(installed.GetFileVersionText(), buffer, size);
}
