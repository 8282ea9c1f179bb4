/*
 * Wraps the general component install in the handling of the object manager that the provider
 * works with. Install checks the registry for the object manager, runs its installer when it is
 * missing, stops its service, calls the base class, and on success runs the batch file and updates
 * the user count before starting the service again. Only the base install decides the result; the
 * outcome of the surrounding steps is at most logged. The child processes go through
 * RunCommandAndWait, which blocks the caller but keeps its windows responsive.
 */
#include "flow/ProviderInstaller.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "flow/Messages.h"
#include "system/RegistryKey.h"
#include "system/SystemQueries.h"
#include "system/TextCopy.h"

const wchar_t ObjectManagerKey[] = L"SOFTWARE\\Kestrane\\ks Dunmere SMI-S\\CIMOM";
const wchar_t ProviderKey[] = L"SOFTWARE\\Kestrane\\KSVRA";
const wchar_t ObjectManagerService[] = L"ksSMISCIMOM";
const wchar_t ObjectManagerInstaller[] = L"ks_SMIS_CIMObjectManager.exe";

namespace {

// "net" from the system directory, never one found on the search path.
WideString NetCommand(const wchar_t* verb) {
    // The path is quoted because it may contain spaces. With C:\Windows\System32 and "stop" the
    // line is "C:\Windows\System32\net.exe" stop ksSMISCIMOM.
    WideString line(L"\"");
    line += SystemDirectoryPath();
    line += L"\\net.exe\" ";
    line += verb;
    line += L" ";
    line += ObjectManagerService;
    return line;
}

DWORD RunQuietly(const wchar_t* commandLine) {
    // Stays 0 when the command cannot be started, so 0 does not prove that it ran.
    DWORD code = 0;
    RunCommandAndWait(commandLine, nullptr, &code);
    return code;
}

}  // namespace

int HasVersionValue(const wchar_t* path) {
    HKEY key = nullptr;
    // A failure of any kind to open the key, not just a missing one, counts as not installed.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    // Asked for its size only: a value of any length counts.
    DWORD size = 0;
    // With no data buffer the call succeeds and reports the size, so no length limit applies.
    LONG rc = RegQueryValueExW(key, L"Version", nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int IsObjectManagerInstalled() { return HasVersionValue(ObjectManagerKey); }
int IsProviderInstalled() { return HasVersionValue(ProviderKey); }

int IncrementObjectManagerRefCount() {
    RegistryKey key(HKEY_LOCAL_MACHINE, ObjectManagerKey);
    if (!key.Exists()) return 0;
    WideString count;
    unsigned long long next = 1;
    // A stored "2" is written back as "3"; when no text can be read, the count starts at 1.
    if (key.ReadString(L"RefCount", &count)) next = LeadingDecimal(count.c_str()) + 1ull;
    key.WriteValue(L"RefCount", std::to_wstring(next).c_str());
    return 1;
}

int RunCommandAndWait(const wchar_t* commandLine, const wchar_t* directory, DWORD* exitCode) {
    if (!commandLine) return 0;
    // CreateProcessW may write into its command line, so it gets a writable copy; the added 1
    // takes in the terminator.
    std::vector<wchar_t> line(commandLine, commandLine + wcslen(commandLine) + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_MINIMIZE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS, nullptr, directory, &startup,
                        &process))
        return 0;
    for (;;) {
        MSG message;
        // The queue is emptied before each wait, because the wait wakes for newly arrived input
        // and not for messages an earlier peek has already seen.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DWORD woke = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
        // With one handle, WAIT_OBJECT_0 means the process ended and WAIT_OBJECT_0 + 1 means
        // messages arrived. Anything else, a failed wait included, ends the loop.
        if (woke != WAIT_OBJECT_0 + 1) break;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (exitCode) *exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

WideString ObjectManagerBatchFile() {
    wchar_t programs[MAX_PATH];
    // The empty string tells Install to skip the batch step.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programs)))
        return WideString();
    WideString path(programs);
    path += L"\\Kestrane\\SMI-S\\cimom\\i.bat";
    return path;
}

ProviderInstaller::~ProviderInstaller() = default;

int ProviderInstaller::Install(int first, LogCallback log, wchar_t* errorText, int fourth,
                               const wchar_t* language) {
    // Stays true when the object manager was missing. It is settled before the general install
    // runs, so it describes the system as it was found.
    bool providerIsNew = true;
    if (IsObjectManagerInstalled()) {
        if (log) log(ProviderMessages[ProviderCimomPresent]);
        providerIsNew = !IsProviderInstalled();
    } else {
        WideString command(L"\"");
        command += PackageFilePath(ObjectManagerInstaller);
        command += L"\" /SMS";
        DWORD code = 1;
        bool ran = RunCommandAndWait(command.c_str(), nullptr, &code) != 0;
        if (log)
            log(ProviderMessages[ran && code == 0 ? ProviderCimomInstalled : ProviderCimomFailed]);
    }
    RunQuietly(NetCommand(L"stop").c_str());
    int result = ComponentInstaller::Install(first, log, errorText, fourth, language);
    if (result != 0) {
        if (log) log(ProviderMessages[ProviderInstalled]);
        WideString batch = ObjectManagerBatchFile();
        if (!batch.IsEmpty()) {
            WideString command(L"\"");
            command += batch;
            command += L"\"";
            RunQuietly(command.c_str());
        }
        // A repeated install finds the provider present and leaves the count alone, so one
        // provider is counted once.
        if (providerIsNew) IncrementObjectManagerRefCount();
    }
    // Runs after a failed install too, so that the service stopped above does not stay down.
    RunQuietly(NetCommand(L"start").c_str());
    return result;
}
