// Stands in for the CIM object manager around which the plug-in installs:
//   ks_SMIS_CIMObjectManager.exe /SMS   its installer: records the call, writes the object
//       manager's key with "Version", the post-install batch file, and creates and starts
//       the service "ksSMISCIMOM" (this program again). KSVRA_CIMOM_EXIT gives its exit
//       code (default 0).
//   ks_SMIS_CIMObjectManager.exe service   the service: records its start and its stop.
// Records are lines appended to C:\ksvra-flow.log; the batch file appends "batch". A copy
// outside the package folder C:\pkg, planted where a search for a program would look,
// records "planted <path> <arguments>" and does nothing else.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

namespace {

const wchar_t FlowLog[] = L"C:\\ksvra-flow.log";
const wchar_t ServiceName[] = L"ksSMISCIMOM";
SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Record(const char* line) {
    HANDLE f = CreateFileW(FlowLog, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string text = std::string(line) + "\r\n";
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

void Report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(g_status, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING);
        SetEvent(g_stop);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_status = RegisterServiceCtrlHandlerExW(ServiceName, Control, nullptr);
    Record("service start");
    Report(SERVICE_RUNNING);
    WaitForSingleObject(g_stop, INFINITE);
    Record("service stop");
    Report(SERVICE_STOPPED);
}

int InstallObjectManager() {
    Record("cimom-installer /SMS");
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrane\\ks Dunmere SMI-S\\CIMOM", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        const wchar_t version[] = L"2.0";
        RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                       sizeof version);
        RegCloseKey(key);
    }
    wchar_t programs[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programs))) {
        std::wstring folder = programs;
        for (const wchar_t* part : {L"\\Kestrane", L"\\SMI-S", L"\\cimom"}) {
            folder += part;
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        HANDLE f = CreateFileW((folder + L"\\i.bat").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            const char text[] = "@echo batch>>C:\\ksvra-flow.log\r\n";
            DWORD written = 0;
            WriteFile(f, text, sizeof text - 1, &written, nullptr);
            CloseHandle(f);
        }
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring image = L"\"" + std::wstring(self) + L"\" service";
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager) {
        SC_HANDLE service =
            CreateServiceW(manager, ServiceName, ServiceName, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!service) service = OpenServiceW(manager, ServiceName, SERVICE_ALL_ACCESS);
        if (service) {
            // A loaded machine may start the service process too late for the service
            // manager, which then gives the start up; start it again until it runs.
            ULONGLONG deadline = GetTickCount64() + 60000;
            StartServiceW(service, 0, nullptr);
            while (GetTickCount64() < deadline) {
                SERVICE_STATUS status{};
                if (!QueryServiceStatus(service, &status) ||
                    status.dwCurrentState == SERVICE_RUNNING)
                    break;
                if (status.dwCurrentState == SERVICE_STOPPED) StartServiceW(service, 0, nullptr);
                Sleep(50);
            }
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
    }
    wchar_t code[16];
    DWORD n = GetEnvironmentVariableW(L"KSVRA_CIMOM_EXIT", code, 16);
    return n > 0 && n < 16 ? static_cast<int>(wcstol(code, nullptr, 10)) : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n < 8 || _wcsnicmp(self, L"C:\\pkg\\", 7) != 0) {
        std::string line = "planted ";
        for (DWORD i = 0; i < n; ++i) line += self[i] < 0x80 ? static_cast<char>(self[i]) : '?';
        for (int i = 1; i < argc; ++i) {
            line += ' ';
            for (const wchar_t* c = argv[i]; *c; ++c)
                line += *c < 0x80 ? static_cast<char>(*c) : '?';
        }
        Record(line.c_str());
        return 0;
    }
    if (argc == 2 && wcscmp(argv[1], L"/SMS") == 0) return InstallObjectManager();
    if (argc == 2 && wcscmp(argv[1], L"service") == 0) {
        wchar_t name[] = L"ksSMISCIMOM";
        SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherW(table) ? 0 : 1;
    }
    Record("cimom-installer called with unknown arguments");
    return 2;
}
