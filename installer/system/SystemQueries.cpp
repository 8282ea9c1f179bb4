/*
 * Answers questions about the machine and the module's own place on disk, and starts child
 * processes. SetModuleHandle has to run before GetModuleDirectory and PackageFilePath, because
 * with a null module GetModuleFileNameW reports the path of the process's executable. The stored
 * handle is the only state kept between calls. Failures show in the return value: 0, an empty text
 * or a fallback.
 */
#include "system/SystemQueries.h"

#include <vector>

#include "system/RegistryKey.h"

namespace {
HMODULE g_module = nullptr;
}

void SetModuleHandle(HMODULE module) { g_module = module; }
HMODULE GetPluginModule() { return g_module; }

int GetModuleDirectory(wchar_t* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    std::vector<wchar_t> path(32768);
    DWORD n = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
    // GetModuleFileNameW reports a cut path by returning the full buffer size, so that counts as a
    // failure just like 0.
    if (n == 0 || n >= path.size()) {
        buffer[0] = L'\0';
        return 0;
    }
    std::wstring folder(path.data(), n);
    size_t slash = folder.rfind(L'\\');
    if (slash != std::wstring::npos) folder.resize(slash);
    // One character is kept for the terminator. A longer folder is cut and still returns 1: with
    // size 4, "C:\Temp" becomes "C:\".
    size_t copied = folder.size() < size - 1 ? folder.size() : size - 1;
    folder.copy(buffer, copied);
    buffer[copied] = L'\0';
    return 1;
}

WideString PackageFilePath(const wchar_t* name) {
    WideString path(name);
    const wchar_t* p = path.c_str();
    // The empty test comes first, so p[1] is at worst the terminator. "C:a.inf" and
    // "\\server\a.inf" pass through, while "a.inf" gets the folder.
    if (p[0] == L'\0' || p[0] == L'\\' || p[1] == L':') return path;
    wchar_t folder[MAX_PATH];
    if (!GetModuleDirectory(folder, MAX_PATH)) return path;
    WideString full(folder);
    full += L"\\";
    full += path;
    return full;
}

WideString SystemDirectoryPath() {
    wchar_t path[MAX_PATH];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    // For a buffer that is too small the call returns the size it needs, so n >= MAX_PATH means
    // path holds no usable text.
    if (n == 0 || n >= MAX_PATH) return WideString();
    return WideString(path, n);
}

int ExpandText(const wchar_t* text, wchar_t* out, size_t size) {
    if (!out || size == 0) return 0;
    DWORD n = text ? ExpandEnvironmentStringsW(text, out, static_cast<DWORD>(size)) : 0;
    // The returned count includes the terminator: "abc" into 4 characters gives n = 4 and fits,
    // while n > size is the room that was needed.
    if (n == 0 || n > size) {
        out[0] = L'\0';
        return 0;
    }
    return 1;
}

int FileExists(const wchar_t* path) {
    if (!path) return 0;
    DWORD attributes = GetFileAttributesW(path);
    // A directory counts as no file, and so does a path whose attributes cannot be read.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t GetFreeDiskSpaceBytes(const wchar_t* directory) {
    std::wstring root;
    if (directory && directory[0]) {
        root = directory;
        // GetDiskFreeSpaceExW requires the trailing backslash when the directory is a UNC share.
        root += L'\\';
    } else {
        wchar_t system[MAX_PATH];
        UINT n = GetSystemDirectoryW(system, MAX_PATH);
        // Three characters make the drive root, "C:\" from "C:\Windows\system32", so a shorter
        // answer is refused before the copy.
        if (n < 3 || n >= MAX_PATH) return 0;
        root.assign(system, 3);
    }
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) return 0;
    return available.QuadPart;
}

int IsTerminalServices() {
    DWORD version = GetVersion();
    // The top bit marks the Windows 95 family and the lowest byte is the major version, so the
    // suite is asked for only on NT systems from 5 up.
    if ((version & 0x80000000u) || LOBYTE(LOWORD(version)) <= 4) return 0;
    using SetMask = ULONGLONG(WINAPI*)(ULONGLONG, DWORD, BYTE);
    using Verify = BOOL(WINAPI*)(OSVERSIONINFOEXA*, DWORD, DWORDLONG);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    HMODULE kernel = ::GetModuleHandleW(L"KERNEL32.DLL");
    if (!ntdll || !kernel) return 0;
    auto setMask = reinterpret_cast<SetMask>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "VerSetConditionMask")));
    auto verify = reinterpret_cast<Verify>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "VerifyVersionInfoA")));
    if (!setMask || !verify) return 0;
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.wSuiteMask = VER_SUITE_TERMINAL;
    // With VER_AND every suite bit set in info must be present; only the terminal bit is set, so
    // the answer depends on that one.
    ULONGLONG mask = setMask(0, VER_SUITENAME, VER_AND);
    return verify(&info, VER_SUITENAME, mask) ? 1 : 0;
}

int ProductSuiteContains(const wchar_t* name) {
    if (!name) return 0;
    RegistryKey key(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\ProductOptions");
    key.SetAccessMask(KEY_READ);
    std::vector<wchar_t> data(4096);
    // The size is in bytes: (4096 - 2) * 2 = 8188.
    DWORD size = static_cast<DWORD>((data.size() - 2) * sizeof(wchar_t));
    DWORD type = 0;
    if (!key.ReadRaw(L"ProductSuite", data.data(), &size, &type) || type != REG_MULTI_SZ) return 0;
    // The two spare characters keep an unterminated list ending inside the buffer.
    const wchar_t* end = data.data() + size / sizeof(wchar_t);
    // Each step passes one item and its terminator; an empty item or the end of the data stops the
    // walk. Items must match whole and in case.
    for (const wchar_t* item = data.data(); item < end && *item; item += wcslen(item) + 1) {
        if (wcscmp(item, name) == 0) return 1;
    }
    return 0;
}

const wchar_t* GetUiLanguageCode() {
    wchar_t language[128] = {};
    // This is the English name of the system locale's language, not the user's: "German" leads to
    // "de". The returned codes are literals, so the caller frees nothing.
    if (!GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, language, 128)) return L"en";
    static const struct { const wchar_t* name; const wchar_t* code; } languages[] = {
        {L"French", L"fr"}, {L"Spanish", L"es"}, {L"German", L"de"},
        {L"Italian", L"it"}, {L"Japanese", L"ja"}};
    WideString english(language);
    for (const auto& l : languages) {
        if (english.CompareNoCase(l.name) == 0) return l.code;
    }
    return L"en";
}

int RunProcess(const wchar_t* commandLine, const wchar_t* directory, DWORD timeoutMs,
               int* exitCode) {
    if (!commandLine || !directory || !exitCode) return 0;
    std::vector<wchar_t> previous(32768);
    // CreateProcessW gets no directory below, so the child inherits the current one. That setting
    // belongs to the whole process, so it is put back right after the call, even when the start
    // failed.
    DWORD had = GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data());
    if (!SetCurrentDirectoryW(directory)) return 0;
    // CreateProcessW may write into its command line, so it gets a writable copy, terminator
    // included.
    std::vector<wchar_t> line(commandLine, commandLine + wcslen(commandLine) + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                  CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                                  &startup, &process);
    if (had > 0 && had < previous.size()) SetCurrentDirectoryW(previous.data());
    if (!started) return 0;
    *exitCode = -1;
    // On a timeout, or with timeoutMs 0, the child keeps running and exitCode stays -1; the return
    // value 1 only says that it started.
    if (timeoutMs > 0 && WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) *exitCode = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

int GetOsVersion(OsVersion* version) {
    if (!version) return 0;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(
                                     GetProcAddress(ntdll, "RtlGetVersion")))
                               : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // RtlGetVersion returns 0 on success. On failure the caller's structure stays untouched.
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) return 0;
    version->platformId = info.dwPlatformId;
    version->major = info.dwMajorVersion;
    version->minor = info.dwMinorVersion;
    version->build = info.dwBuildNumber;
    info.szCSDVersion[sizeof info.szCSDVersion / sizeof(wchar_t) - 1] = L'\0';
    version->servicePack = info.szCSDVersion;
    return 1;
}
