// A setup host for the tests: loads the plug-in as the real host does (by path, in the
// current directory it was started in) and calls its exports as the command line says,
// writing one UTF-8 line per answer to standard output:
//   ksvra_test_host <dll> [version] [property <id> <language> <size>] [install <language>]...
// Output: "version <result> <value>", "property <id> <result> <answer>" (texts; for 5 the
// status code and text; for 6 to 8 the int), "log <line>" per log callback, and
// "install <result> <error text>". Line ends inside texts are written as \r and \n.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using GetInterfaceVersionFn = int(__cdecl*)(int*);
using GetPropertyFn = int(__cdecl*)(unsigned int, void*, int, const wchar_t*);
using LogCallback = void(__cdecl*)(const wchar_t*);
using InstallFn = int(__cdecl*)(int, LogCallback, wchar_t*, int, const wchar_t*);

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
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()),
              &written, nullptr);
}

void __cdecl OnLog(const wchar_t* line) { Write(std::wstring(L"log ") + (line ? line : L"")); }

FARPROC Export(HMODULE dll, const char* name) { return GetProcAddress(dll, name); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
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
            std::vector<unsigned char> buffer(static_cast<size_t>(size > 0 ? size : 0) * 2 + 16, 0);
            int result = getProperty(id, buffer.data(), size, language);
            std::wstring answer;
            if (id >= 1 && id <= 4) {
                answer = reinterpret_cast<const wchar_t*>(buffer.data());
            } else if (id == 5) {
                int code = 0;
                memcpy(&code, buffer.data(), sizeof code);
                answer = std::to_wstring(code) + L" " +
                         reinterpret_cast<const wchar_t*>(buffer.data() + sizeof code);
            } else if (id >= 6 && id <= 8) {
                int value = 0;
                memcpy(&value, buffer.data(), sizeof value);
                answer = std::to_wstring(value);
            }
            Write(L"property " + std::to_wstring(id) + L" " + std::to_wstring(result) + L" " + answer);
        } else if (command == L"install" && i + 1 < argc) {
            const wchar_t* language = argv[++i];
            wchar_t errorText[192] = {};
            int result = install(0, OnLog, errorText, 0, language);
            Write(L"install " + std::to_wstring(result) + L" " + errorText);
        } else {
            Write(L"bad command " + command);
            return 2;
        }
    }
    FreeLibrary(dll);
    return 0;
}
