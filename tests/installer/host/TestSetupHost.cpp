// A setup host for the tests: loads the plug-in as the real host does (by path, in the
// current directory it was started in) and calls its exports as the command line says,
// writing one UTF-8 line per answer to standard output, or with KSVRA_HOST_OUTPUT set to
// that file, which only the host writes: programs the plug-in runs may write to the standard
// output they were handed.
//   ksvra_test_host <dll> [version] [property <id> <language> <size>] [install <language>]...
//                   [exit]   (the process ends there, the plug-in still loaded)
// Output: "version <result> <value>", "property <id> <result> <answer>" (texts; for 5 the
// status code and text; for 6 to 8 the int; "-" when the buffer was left untouched),
// "log <line>" per log callback, and "install <result> <error text>". Every buffer is
// followed by guard bytes; a write past the size the plug-in was given adds " GUARD".
// Line ends inside texts are written as \r and \n. With KSVRA_FLOW_LOG set, every log
// line is also appended to that file, where the stand-ins record their calls.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using GetInterfaceVersionFn = int(__cdecl*)(int*);
using GetPropertyFn = int(__cdecl*)(unsigned int, void*, int, const wchar_t*);
using LogCallback = void(__cdecl*)(const wchar_t*);
using InstallFn = int(__cdecl*)(int, LogCallback, wchar_t*, int, const wchar_t*);

HANDLE OutputHandle() {
    static HANDLE output = [] {
        wchar_t path[MAX_PATH];
        DWORD n = GetEnvironmentVariableW(L"KSVRA_HOST_OUTPUT", path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return GetStdHandle(STD_OUTPUT_HANDLE);
        return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }();
    return output;
}

void Write(const std::wstring& line) {
    std::wstring escaped;
    for (wchar_t c : line) {
        if (c == L'\r') escaped += L"\\r";
        else if (c == L'\n') escaped += L"\\n";
        else escaped += c;
    }
    escaped += L'\n';
    int n = WideCharToMultiByte(CP_UTF8, 0, escaped.c_str(), static_cast<int>(escaped.size()),
                                nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, escaped.c_str(), static_cast<int>(escaped.size()), &utf8[0], n,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(OutputHandle(), utf8.data(), static_cast<DWORD>(utf8.size()),
              &written, nullptr);
}

constexpr unsigned char Fill = 0xA5;
constexpr size_t GuardBytes = 64;

bool Untouched(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != Fill) return false;
    return true;
}

void AppendToFlowLog(const std::wstring& line) {
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"KSVRA_FLOW_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string utf8;
    for (wchar_t c : line) utf8 += c < 0x80 ? static_cast<char>(c) : '?';
    utf8 += "\r\n";
    DWORD written = 0;
    WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(f);
}

void __cdecl OnLog(const wchar_t* line) {
    std::wstring text = std::wstring(L"log ") + (line ? line : L"");
    Write(text);
    AppendToFlowLog(text);
}

FARPROC Export(HMODULE dll, const char* name) { return GetProcAddress(dll, name); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    if (OutputHandle() == INVALID_HANDLE_VALUE) return 5;  // no answer could be read
    HMODULE dll = LoadLibraryW(argv[1]);
    if (!dll) {
        Write(L"load failed " + std::to_wstring(GetLastError()));
        return 3;
    }
    auto getVersion = reinterpret_cast<GetInterfaceVersionFn>(
        reinterpret_cast<void*>(Export(dll, "GetInterfaceVersion")));
    auto getProperty =
        reinterpret_cast<GetPropertyFn>(reinterpret_cast<void*>(Export(dll, "GetProperty")));
    auto install = reinterpret_cast<InstallFn>(reinterpret_cast<void*>(Export(dll, "Install")));
    if (!getVersion || !getProperty || !install) {
        Write(L"exports missing");
        return 4;
    }
    for (int i = 2; i < argc; ++i) {
        std::wstring command = argv[i];
        if (command == L"version") {
            int value = 0;
            int result = getVersion(&value);
            Write(L"version " + std::to_wstring(result) + L" " + std::to_wstring(value));
        } else if (command == L"property" && i + 3 < argc) {
            unsigned id = static_cast<unsigned>(wcstoul(argv[i + 1], nullptr, 10));
            const wchar_t* language = argv[i + 2];
            int size = static_cast<int>(wcstol(argv[i + 3], nullptr, 10));
            i += 3;
            // Sizes count characters for the texts and bytes for the status record.
            size_t bytes = static_cast<size_t>(size > 0 ? size : 0) * (id == 5 ? 1 : 2);
            if (id >= 6 && id <= 8) bytes = sizeof(int);
            std::vector<unsigned char> buffer(bytes + GuardBytes, Fill);
            int result = getProperty(id, buffer.data(), size, language);
            std::wstring answer;
            buffer.push_back(0);
            buffer.push_back(0);
            if (Untouched(buffer.data(), bytes)) {
                answer = L"-";
            } else if (id >= 1 && id <= 4) {
                answer.assign(reinterpret_cast<const wchar_t*>(buffer.data()),
                              wcsnlen(reinterpret_cast<const wchar_t*>(buffer.data()), bytes / 2));
            } else if (id == 5) {
                int code = 0;
                memcpy(&code, buffer.data(), sizeof code);
                answer = std::to_wstring(code) + L" " +
                         std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof code),
                                      wcsnlen(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof code),
                                              (bytes - sizeof code) / 2));
            } else if (id >= 6 && id <= 8) {
                int value = 0;
                memcpy(&value, buffer.data(), sizeof value);
                answer = std::to_wstring(value);
            }
            if (!Untouched(buffer.data() + bytes, GuardBytes)) answer += L" GUARD";
            Write(L"property " + std::to_wstring(id) + L" " + std::to_wstring(result) + L" " + answer);
        } else if (command == L"install" && i + 1 < argc) {
            const wchar_t* language = argv[++i];
            std::vector<unsigned char> errorText(192 * 2 + GuardBytes, Fill);
            errorText[0] = errorText[1] = 0;
            int result = install(0, OnLog, reinterpret_cast<wchar_t*>(errorText.data()), 0, language);
            std::wstring text(reinterpret_cast<const wchar_t*>(errorText.data()),
                              wcsnlen(reinterpret_cast<const wchar_t*>(errorText.data()), 192));
            if (!Untouched(errorText.data() + 192 * 2, GuardBytes)) text += L" GUARD";
            Write(L"install " + std::to_wstring(result) + L" " + text);
        } else if (command == L"exit") {
            ExitProcess(0);  // ends without unloading the plug-in
        } else {
            Write(L"bad command " + command);
            return 2;
        }
    }
    FreeLibrary(dll);
    return 0;
}
