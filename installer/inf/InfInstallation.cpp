// The installation of a legacy component from an opened INF, and the state it shares with
// the setup API's file-queue callback.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

#include "inf/InfFile.h"
#include "inf/RootDeviceSetup.h"
#include "system/Service.h"
#include "system/SystemQueries.h"

namespace {

// The state of one INF installation, shared with the file-queue callback.
struct InstallState {
    std::vector<WideString> errors;
    // Set by the callback when a file operation fails. It is cleared when an InfFile is
    // constructed, not when an install starts, so once set it makes further installs from the same
    // object return 0.
    bool errorFlag = false;
    // InstallSection sets it on each call, and the value holds until the next such call or the
    // next InfFile.
    bool deleteErrorsSuppressed = false;
    // Counts within one InstallFromSection call, which sets it back to 0.
    int mediaRequests = 0;
};

// One instance for the process, built on first use. The callback's context carries just the
// InfFile, so both sides reach the state through this function.
InstallState& State() {
    static InstallState state;
    return state;
}

constexpr DWORD AllInstallOperations = 511;  // SPINST_ALL
constexpr DWORD RestartFlags = DI_NEEDRESTART | DI_NEEDREBOOT;

// A copy error reads "File Copy Error: source --> target", while a delete error names the target
// alone. The line and the flag are set together, because the flag is what turns the install's
// result to 0.
void RecordFileError(const wchar_t* what, const FILEPATHS_W* paths, bool withSource) {
    WideString line(what);
    if (paths) {
        if (withSource) {
            line += paths->Source;
            line += L" --> ";
        }
        line += paths->Target;
    }
    State().errors.push_back(line);
    State().errorFlag = true;
}

}  // namespace

// This is the live list, not a copy: the next InstallLegacyDriver or InstallSection empties it, so
// a caller has to read it before then.
std::vector<WideString>& InstallErrorList() { return State().errors; }

void InfFile::ResetInstallState() {
    State().errorFlag = false;
    State().deleteErrorsSuppressed = false;
}

bool IsPlainLinkName(const wchar_t* name) {
    if (!name || !name[0] || wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) return false;
    // Refuses separators and the drive colon, so "Tools\Sub" and "C:x" fail while "Tools" passes.
    // Together with the test for "." and ".." this keeps a joined path in the intended folder.
    return wcspbrk(name, L"\\/:") == nullptr;
}

int InfFile::InstallRootDeviceIfNeeded(int* reboot) {
    wchar_t name[254];
    // Without a service there is no root device to make; the INF still installs.
    if (!GetServiceName(nullptr, name, 254) || !name[0]) return 1;
    // An existing instance key means an earlier install already made the device. That case, and an
    // INF without class details, counts as success because there is nothing to do.
    if (Service(name).HasLegacyInstanceKey() || !GetClass() || !GetClassGuid()) return 1;
    return InstallLegacyRootDevice(reboot);
}

int InfFile::InstallLegacyDriver(int* reboot) {
    if (!IsOpen()) return 0;
    if (reboot) *reboot = 0;
    State().errors.clear();
    int result = 1;
    // Files and registry entries come first, so that a service's files are in place before the
    // device and the service that use them. Results are gathered with &=, which lets later steps
    // run after a failure; the conversion to 1 or 0 matters because 1 & 2 would be 0.
    for (const WideString& s : copyFilesSections_)
        result &= InstallFromSection(s.c_str(), HKEY_LOCAL_MACHINE) ? 1 : 0;
    result &= InstallRootDeviceIfNeeded(reboot) ? 1 : 0;
    for (const WideString& s : addServiceSections_) result &= InstallServices(s.c_str());
    for (const WideString& s : softwareSections_) result &= InstallSoftwareSettings(s.c_str());
    CreateStartMenuItems();
    // The callback answers a failed file operation with a skip, so the setup call may still report
    // success. The flag brings such failures into the result.
    if (State().errorFlag) result = 0;
    // Comes after the root device step, which writes *reboot itself and would overwrite an earlier
    // value. This line can only raise it to 1, so a restart asked for by the device is kept.
    if (result && rebootFlag_ && reboot) *reboot = 1;
    return result;
}

int InfFile::InstallSection(const wchar_t* section, int* reboot, int suppressDeleteErrors) {
    if (!IsOpen() || !section) return 0;
    // Has to be set before InstallFromSection, during which the callback reads it.
    State().deleteErrorsSuppressed = suppressDeleteErrors != 0;
    if (reboot) *reboot = 0;
    State().errors.clear();
    int result = 1;
    WideString services(section), settings(section);
    // For a section "Foo" the companions are "Foo.Services" and "Foo.SoftwareSettings".
    services += L".Services";
    settings += L".SoftwareSettings";
    result &= InstallFromSection(section, HKEY_LOCAL_MACHINE) ? 1 : 0;
    result &= InstallRootDeviceIfNeeded(reboot) ? 1 : 0;
    // The names are read from the file again because addServiceSections_ leaves out sections that
    // contain only DelService lines, and those have to be processed too. With no matching section
    // the result stays as it is.
    for (const WideString& s : InfSectionNames(fullPath_.c_str())) {
        if ((HasLine(s.c_str(), L"AddService") || HasLine(s.c_str(), L"DelService")) &&
            s.CompareNoCase(services.c_str()) == 0) {
            result &= InstallServices(s.c_str());
            break;
        }
    }
    for (const WideString& s : softwareSections_) {
        // If no collected name contains the companion's name, the step is skipped without counting
        // as a failure.
        if (s.FindNoCase(settings.c_str()) >= 0) {
            result &= InstallSoftwareSettings(settings.c_str());
            break;
        }
    }
    CreateStartMenuItems();
    if (State().errorFlag) result = 0;
    if (result && rebootFlag_ && reboot) *reboot = 1;
    return result;
}

int InfFile::InstallFromSection(const wchar_t* section, HKEY root) {
    // The count starts again for each section, so each one gets its single favourable answer to a
    // media request.
    State().mediaRequests = 0;
    if (!section || !root || !IsOpen()) return 0;
    // Registry entries given relative to HKR land below root. The context has to be an InfFile
    // pointer, since FileQueueCallback casts it back to set the reboot flag.
    return SetupInstallFromInfSectionW(nullptr, handle_, section, AllInstallOperations, root,
                                       sourceRoot_.c_str(), SP_COPY_NOSKIP, FileQueueCallback, this,
                                       nullptr, nullptr)
               ? 1
               : 0;
}

int InfFile::InstallServices(const wchar_t* section) {
    if (!IsOpen() || !section) return 0;
    if (SetupInstallServicesFromInfSectionW(handle_, section, 0)) return 1;
    DWORD error = GetLastError();
    // A service that already exists counts as installed, so running the setup again does not fail
    // here. The error is read at once, before another call can replace it.
    return error == ERROR_SERVICE_EXISTS || error == ERROR_DUPLICATE_SERVICE_NAME ? 1 : 0;
}

int InfFile::InstallSoftwareSettings(const wchar_t* section) {
    wchar_t name[2048];
    // The service comes from the first AddService section, whichever settings section is being
    // installed, so all settings go to that one service's Device0 key.
    if (!GetServiceName(nullptr, name, 2048) || !name[0]) return 0;
    WideString path(L"System\\CurrentControlSet\\Services\\");
    path += name;
    path += L"\\Device0";
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                        KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    // With SPINST_REGISTRY alone no files are handled, so neither a source folder nor a callback
    // is passed. The section's HKR entries are written below the key opened above, which must stay
    // open until the call returns.
    BOOL ok = SetupInstallFromInfSectionW(nullptr, handle_, section, SPINST_REGISTRY, key, nullptr,
                                          0, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return ok ? 1 : 0;
}

int InfFile::CopyFilesFromSection(const wchar_t* section) {
    if (!IsOpen() || !section) return 0;
    HSPFILEQ queue = SetupOpenFileQueue();
    if (queue == INVALID_HANDLE_VALUE) return 0;
    // The files are queued first and then committed in one go; if queuing fails, nothing is
    // committed. The queue is closed in either case.
    BOOL ok = SetupInstallFilesFromInfSectionW(handle_, nullptr, queue, section,
                                               sourceRoot_.c_str(), SP_COPY_NOSKIP) &&
              SetupCommitFileQueueW(nullptr, queue, FileQueueCallback, this);
    SetupCloseFileQueue(queue);
    return ok ? 1 : 0;
}

// On 1 the caller owns the device set and must destroy it. After the argument check, a failure
// leaves *set as INVALID_HANDLE_VALUE with nothing to release.
int InfFile::CreateRootDeviceInfo(HDEVINFO* set, SP_DEVINFO_DATA* device, const wchar_t* name) {
    if (!set || !device || !name || !GetClass()) return 0;
    *set = INVALID_HANDLE_VALUE;
    GUID classes[8];
    DWORD count = 0;
    // A class name can stand for several GUIDs; the first is used. More than 8 matches would not
    // fit the array and make the call fail.
    if (!SetupDiClassGuidsFromNameW(class_.c_str(), classes, 8, &count) || count == 0) return 0;
    HDEVINFO created = SetupDiCreateDeviceInfoList(&classes[0], nullptr);
    if (created == INVALID_HANDLE_VALUE) return 0;
    device->cbSize = sizeof *device;
    // Kept apart from ok because a later step can fail after the registration, and the cleanup
    // then has to remove the device as well as the set.
    bool registered = false;
    // DICD_GENERATE_ID makes name a device ID from which a unique instance ID is formed.
    // SPRDI_FIND_DUPS makes the registration fail if an equal device already exists.
    bool ok = SetupDiCreateDeviceInfoW(created, name, &classes[0], nullptr, nullptr,
                                       DICD_GENERATE_ID | DICD_INHERIT_CLASSDRVS, device) &&
              (registered = SetupDiRegisterDeviceInfo(created, device, SPRDI_FIND_DUPS, nullptr,
                                                      nullptr, nullptr) != FALSE);
    if (ok) {
        SP_DEVINSTALL_PARAMS_W params{};
        params.cbSize = sizeof params;
        // The length test protects the wcscpy below, as DriverPath holds MAX_PATH characters
        // including the terminator.
        ok = SetupDiGetDeviceInstallParamsW(created, device, &params) &&
             fullPath_.Length() < MAX_PATH;
        if (ok) {
            wcscpy(params.DriverPath, fullPath_.c_str());
            // DI_ENUMSINGLEINF makes DriverPath count as one INF file instead of a folder. It has
            // to be in effect before SelectClassDrivers builds the list, so that the drivers come
            // from this INF. DI_NOFILECOPY keeps the device install from copying files.
            params.Flags |= DI_ENUMSINGLEINF | DI_DONOTCALLCONFIGMG | DI_NOFILECOPY;
            ok = SetupDiSetDeviceInstallParamsW(created, device, &params) &&
                 SelectClassDrivers(created, device);
        }
    }
    if (!ok) {
        // A device that was registered is not left behind without a driver.
        if (registered) SetupDiRemoveDevice(created, device);
        SetupDiDestroyDeviceInfoList(created);
        return 0;
    }
    *set = created;
    return 1;
}

int InfFile::InstallLegacyRootDevice(int* reboot) {
    wchar_t name[254];
    if (!GetServiceName(nullptr, name, 254) || !name[0]) return 0;
    // A service named "abc" gives the device name LEGACY_ABC.
    WideString device(L"LEGACY_");
    device += name;
    device.MakeUpper();
    HDEVINFO set;
    SP_DEVINFO_DATA data{};
    if (!CreateRootDeviceInfo(&set, &data, device.c_str())) return 0;
    int result = InstallSelectedDevice(set, &data);
    if (reboot) {
        *reboot = 0;
        SP_DEVINSTALL_PARAMS_W params{};
        params.cbSize = sizeof params;
        // Read after the install, because the flags are set in the course of it. Either flag,
        // restart or reboot, is enough for 1.
        if (SetupDiGetDeviceInstallParamsW(set, &data, &params) && (params.Flags & RestartFlags))
            *reboot = 1;
    }
    // A failed install does not leave the registered device behind. The removal needs the set, so
    // it comes before the set is destroyed.
    if (!result) SetupDiRemoveDevice(set, &data);
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

void InfFile::CreateStartMenuItems() {
    OsVersion version;
    // Links are made on major version 4 alone; elsewhere this does nothing. The function returns
    // nothing, so trouble with a link does not affect the install's result.
    if (!GetOsVersion(&version) || version.major != 4) return;
    HRESULT init = CoInitialize(nullptr);
    // A failed initialisation must not be balanced by CoUninitialize, so the function leaves here.
    // S_FALSE, for a thread already initialised, is a success and does need the call at the end.
    if (FAILED(init)) return;
    WideString list;
    INFCONTEXT line;
    // Only the first CopyFiles section is searched. Each field of its line names a further section
    // that describes one link.
    if (!copyFilesSections_.empty() &&
        SetupFindFirstLineW(handle_, copyFilesSections_.front().c_str(), L"TvkStartMenuItems",
                            &line)) {
        wchar_t programs[MAX_PATH];
        bool haveFolder =
            SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, programs));
        WideString name;
        DWORD fields = SetupGetFieldCount(&line);
        for (DWORD f = 1; f <= fields; ++f) {
            WideString section;
            if (!InfField(&line, f, &section)) continue;
            IShellLinkW* link = nullptr;
            IPersistFile* file = nullptr;
            if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkW, reinterpret_cast<void**>(&link))))
                continue;
            // From here on two references are held. Each way out of the pass releases those it has
            // obtained.
            if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
                link->Release();
                continue;
            }
            WideString value;
            wchar_t expanded[260];
            // The limit matches the 260 characters used for the expanded texts below.
            if (InfLineValue(handle_, section.c_str(), L"Name", &value) && value.Length() < 260) {
                name = value;
                link->SetDescription(name.c_str());
            }
            if (InfLineValue(handle_, section.c_str(), L"Path", &value) &&
                ExpandText(value.c_str(), expanded, 260))
                link->SetPath(expanded);
            if (InfLineValue(handle_, section.c_str(), L"Args", &value))
                link->SetArguments(value.c_str());
            if (InfLineValue(handle_, section.c_str(), L"WorkingDir", &value) &&
                ExpandText(value.c_str(), expanded, 260))
                link->SetWorkingDirectory(expanded);
            // The link's file name and its group come from the INF: one folder level each,
            // inside the programs folder.
            WideString group;
            // An empty name fails the plain-name test too, so a link without a name is not saved.
            if (haveFolder && InfLineValue(handle_, section.c_str(), L"Group", &group) &&
                IsPlainLinkName(group.c_str()) && IsPlainLinkName(name.c_str())) {
                WideString folder(programs);
                folder += L"\\";
                folder += group;
                // The result is ignored because the folder may already exist. If it really could
                // not be made, the Save below fails.
                CreateDirectoryW(folder.c_str(), nullptr);
                WideString target(folder);
                target += L"\\";
                target += name;
                target += L".lnk";
                // The finished path, for example programs\Tools\Viewer.lnk, must stay below
                // MAX_PATH with its terminator; a longer one is passed over.
                if (target.Length() < MAX_PATH) file->Save(target.c_str(), TRUE);
            }
            file->Release();
            link->Release();
        }
    }
    CoUninitialize();
}

UINT CALLBACK FileQueueCallback(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR) {
    InstallState& state = State();
    // The meaning of param1 depends on the notification. The cast pointer is used only in the
    // error cases, where it refers to a FILEPATHS_W.
    auto* paths = reinterpret_cast<const FILEPATHS_W*>(param1);
    switch (notification) {
    case SPFILENOTIFY_DELETEERROR:
        // A suppressed delete error is neither listed nor flagged, so it cannot fail the install.
        // The file is skipped either way.
        if (!state.deleteErrorsSuppressed) RecordFileError(L"File Delete Error: ", paths, false);
        return FILEOP_SKIP;
    case SPFILENOTIFY_COPYERROR:
        RecordFileError(L"File Copy Error: ", paths, true);
        // Skipping lets the rest of the queue go on, so one run can collect several errors.
        return FILEOP_SKIP;
    case SPFILENOTIFY_RENAMEERROR:
        RecordFileError(L"File Rename Error: ", paths, true);
        return FILEOP_SKIP;
    case SPFILENOTIFY_BACKUPERROR:
        RecordFileError(L"File Backup Error: ", paths, true);
        return FILEOP_SKIP;
    case SPFILENOTIFY_NEEDMEDIA:
        // The first request is answered as if the media were there; a second one fails.
        if (state.mediaRequests++ == 0) return FILEOP_DOIT;
        // Raises the flag without adding a line, so an install can fail while InstallErrorList is
        // empty.
        state.errorFlag = true;
        return FILEOP_SKIP;
    case SPFILENOTIFY_FILEOPDELAYED:
        // The operation was put off until the next restart, typically because the file is in use.
        // The object remembers this for the end of the install, where *reboot is set.
        if (context) static_cast<InfFile*>(context)->SetRebootFlag();
        return FILEOP_DOIT;
    // Start and end notifications arrive here too; answering FILEOP_DOIT lets the operations go
    // ahead.
    default: return FILEOP_DOIT;
    }
}
