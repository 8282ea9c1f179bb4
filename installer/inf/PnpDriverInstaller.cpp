/*
 * Stages a driver package in a folder reserved for administrators and the system, then runs the
 * system's driver update on the staged INF once for each hardware id. UpdateDrivers drives the
 * sequence: it looks up the update function, then has CopyDriverPackage read the INF, extend the
 * file list and copy the files into the folder CreateProtectedFolder prepares. The ids and the INF
 * name must be set before it runs, as the name selects both the package file and its staged copy.
 */
#include "inf/PnpDriverInstaller.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <setupapi.h>

#include <algorithm>

#include "detect/DetectedDevice.h"
#include "inf/InfFile.h"
#include "system/SystemQueries.h"

namespace {

using UpdateDriverFn = BOOL(WINAPI*)(HWND, LPCWSTR, LPCWSTR, DWORD, PBOOL);
constexpr DWORD InstallFlagForce = 1;

// Full control for the built-in administrators and the system, nothing inherited.
const wchar_t StagingFolderSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// The owner is the user this process runs as, and that user is an administrator.
bool IsAdministratorCaller(PSID owner) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    // The SID pointer in TOKEN_USER points into the same buffer, so `user` has to outlive
    // EqualSid.
    bool same = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
                EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    CloseHandle(token);
    if (!same) return false;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof administrators;
    BOOL member = FALSE;
    // A null token tests the caller's own token, and only an enabled group counts: an
    // administrator running without elevation is not a member here.
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize) &&
           CheckTokenMembership(nullptr, administrators, &member) && member;
}

bool Listed(const std::vector<WideString>& list, const wchar_t* text) {
    return std::any_of(list.begin(), list.end(), [text](const WideString& s) { return s == text; });
}

}  // namespace

// driver.sys has its dot at 6 of 10 characters; 10 - 6 = 4 is above 3, so the last one is
// replaced: driver.sy_. For a.vx the difference is 3 and the result is a.vx_. A name without a
// dot, readme, becomes readme._, and null counts as an empty name.
WideString CompressedFileName(const wchar_t* name) {
    std::wstring text(name ? name : L"");
    size_t dot = text.rfind(L'.');
    if (dot == std::wstring::npos) {
        text += L"._";
    } else if (text.size() - dot > 3) {
        text.back() = L'_';
    } else {
        text += L'_';
    }
    return WideString(text.c_str());
}

WideString PnpStagingFolder() {
    WideString system = SystemDirectoryPath();
    if (system.Length() < 2) return WideString();
    WideString folder = system.Mid(0, 2);
    folder += L"\\VADIRIVAR\\pnpdrvs";
    return folder;
}

int CreateProtectedFolder(const wchar_t* path) {
    if (!path || !path[0]) return 0;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(StagingFolderSddl, SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return 0;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::wstring full(path);
    int result = 1;
    // Every level below the drive's root is made for administrators and the system only. A
    // level that was there already is used only when they own it, and the last level gets
    // the same protection.
    for (size_t at = full.find(L'\\', 3);; at = full.find(L'\\', at + 1)) {
        const bool last = at == std::wstring::npos;
        // The search starts at 3, past the drive's root, so C:\VADIRIVAR\pnpdrvs gives
        // C:\VADIRIVAR (separator at 12) and then, with npos, the whole path as the last level.
        std::wstring level = full.substr(0, at);
        // The descriptor takes effect only on a folder this call creates. For one that exists the
        // owner matters, because an owner can rewrite the folder's permissions whatever they are
        // now.
        if (!CreateDirectoryW(level.c_str(), &attributes)) {
            DWORD attributesNow = GetFileAttributesW(level.c_str());
            result = GetLastError() == ERROR_ALREADY_EXISTS &&
                             attributesNow != INVALID_FILE_ATTRIBUTES &&
                             (attributesNow & FILE_ATTRIBUTE_DIRECTORY) &&
                             IsOwnedByAdministrators(level.c_str()) &&
                             (!last || SetFileSecurityW(level.c_str(), DACL_SECURITY_INFORMATION,
                                                        descriptor))
                         ? 1
                         : 0;
        }
        if (last || !result) break;
    }
    LocalFree(descriptor);
    return result;
}

int IsOwnedByAdministrators(const wchar_t* path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    if (!path || GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                       nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return 0;
    // The caller's own account counts too, as a folder an administrator creates can belong to that
    // account instead of the group. `owner` points into `descriptor`, so that is freed only after
    // these tests.
    int trusted = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                            IsWellKnownSid(owner, WinLocalSystemSid) || IsAdministratorCaller(owner));
    LocalFree(descriptor);
    return trusted ? 1 : 0;
}

PnpDriverInstaller::PnpDriverInstaller(const wchar_t* infName, int force)
    : infName_(infName), force_(force ? 1 : 0) {}

void PnpDriverInstaller::AddHardwareId(const wchar_t* id) {
    if (id && !Listed(hardwareIds_, id)) hardwareIds_.emplace_back(id);
}

void PnpDriverInstaller::AddDeviceId(const wchar_t* id) {
    AddHardwareId(DeviceIdToHardwareId(id).c_str());
}

// Keeps driverFiles_ in pairs, the name at an even index and its compressed name right after it;
// CopyDriverPackage steps by two and depends on that. A name equal to either half of an earlier
// pair is skipped: after driver.sys, driver.sy_ adds nothing. The result is 1 in every case.
int PnpDriverInstaller::AddDriverFile(const wchar_t* name) {
    if (!name || !name[0] || Listed(driverFiles_, name)) return 1;
    driverFiles_.emplace_back(name);
    driverFiles_.push_back(CompressedFileName(name));
    return 1;
}

int PnpDriverInstaller::CopyDriverPackage(const wchar_t* folder) {
    // The INF is staged too, because UpdateDrivers passes the staged copy. If it cannot be opened,
    // only the names already listed are copied.
    AddDriverFile(infName_.c_str());
    WideString infPath = PackageFilePath(infName_.c_str());
    HINF inf = SetupOpenInfFileW(infPath.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    if (inf != INVALID_HANDLE_VALUE) {
        for (const wchar_t* key : {L"CatalogFile", L"CatalogFile.nt", L"CatalogFile.ntx86",
                                   L"CatalogFile.ntia64", L"CatalogFile.ntamd64"}) {
            WideString catalog;
            if (InfLineValue(inf, L"Version", key, &catalog)) AddDriverFile(catalog.c_str());
        }
        std::vector<WideString> fileLists;
        for (const WideString& section : InfSectionNames(infPath.c_str())) {
            INFCONTEXT line;
            for (BOOL found = SetupFindFirstLineW(inf, section.c_str(), L"CopyFiles", &line); found;
                 found = SetupFindNextMatchLineW(&line, L"CopyFiles", &line)) {
                DWORD fields = SetupGetFieldCount(&line);
                for (DWORD f = 1; f <= fields; ++f) {
                    WideString field;
                    if (!InfField(&line, f, &field) || field.IsEmpty()) continue;
                    if (field.c_str()[0] == L'@') {
                        AddDriverFile(field.c_str() + 1);
                    } else if (SetupGetLineCountW(inf, field.c_str()) > 0) {
                        fileLists.push_back(field);
                    }
                }
            }
        }
        for (const WideString& list : fileLists) {
            LONG lines = SetupGetLineCountW(inf, list.c_str());
            for (LONG i = 0; i < lines; ++i) {
                INFCONTEXT line;
                if (!SetupGetLineByIndexW(inf, list.c_str(), static_cast<DWORD>(i), &line))
                    continue;
                WideString source;
                // A list line reads destination,source: a.sys,b.sys gives b.sys, while a line with
                // a.sys alone has no second field and gives a.sys, its name in the package.
                if (!InfField(&line, 2, &source) || source.IsEmpty()) InfField(&line, 1, &source);
                AddDriverFile(source.c_str());
            }
        }
        SetupCloseInfFile(inf);
    }
    // Comes before the first copy, so that the files are created in a folder whose access is
    // already restricted.
    if (!CreateProtectedFolder(folder)) return 0;
    int result = 1;
    // Files come in pairs of a name and its compressed name; a package carries either.
    for (size_t i = 0; i + 1 < driverFiles_.size(); i += 2) {
        int copied = 0, failed = 0;
        for (size_t k = i; k < i + 2; ++k) {
            WideString source = PackageFilePath(driverFiles_[k].c_str());
            if (!FileExists(source.c_str())) continue;
            WideString target(folder);
            target += L"\\";
            target += driverFiles_[k];
            // CopyFileW cannot overwrite a read-only or hidden target. Failure here is ignored,
            // since the target may not exist yet.
            SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (CopyFileW(source.c_str(), target.c_str(), FALSE)) {
                ++copied;
            } else {
                ++failed;
            }
        }
        // A pair with neither file present fails the package, as does a copy that went wrong, but
        // the remaining pairs are still tried.
        if (!copied || failed) result = 0;
    }
    return result;
}

int PnpDriverInstaller::UpdateDrivers() {
    if (hardwareIds_.empty()) return PnpNoHardwareIds;
    WideString library = SystemDirectoryPath();
    library += L"\\newdev.dll";
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    HMODULE newdev = LoadLibraryW(library.c_str());
    SetErrorMode(previous);
    if (!newdev) return PnpNoUpdateLibrary;
    auto update = reinterpret_cast<UpdateDriverFn>(
        reinterpret_cast<void*>(GetProcAddress(newdev, "UpdateDriverForPlugAndPlayDevicesW")));
    if (!update) {
        FreeLibrary(newdev);
        return PnpNoUpdateFunction;
    }
    // Staging waits until the update function is found, so a system without it gets no files. Each
    // exit from here on must release newdev.
    WideString folder = PnpStagingFolder();
    if (!CopyDriverPackage(folder.c_str())) {
        FreeLibrary(newdev);
        return PnpPackageNotStaged;
    }
    WideString infPath(folder);
    infPath += L"\\";
    infPath += infName_;
    int result = PnpUpdated;
    for (const WideString& id : hardwareIds_) {
        BOOL restart = FALSE;
        // An id of 255 characters or more, or a path that does not fit MAX_PATH with its
        // terminator, skips the call and counts as a failure.
        BOOL ok =
            id.Length() < 255 && infPath.Length() < MAX_PATH &&
            update(nullptr, id.c_str(), infPath.c_str(), force_ ? InstallFlagForce : 0, &restart);
        if (restart) reboot_ = 1;
        // One failure decides the result of the whole run, while the later ids are still tried.
        if (!ok) result = PnpUpdateFailed;
    }
    FreeLibrary(newdev);
    return result;
}
