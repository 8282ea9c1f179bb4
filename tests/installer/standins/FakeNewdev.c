/* The driver-update library of the scenarios, loaded in place of the system's by a DLL
   override. Each call appends "<hardware id>|<INF path>|<flags>|<INF staged: 1 or 0>" to
   HKLM\SOFTWARE\KsvraTest\NewDev "Calls" (a multi-string) and answers as that key says:
   "Fail" and "Restart" are multi-strings of hardware ids that fail or ask for a restart. */
#include <windows.h>
#include <wchar.h>

static const wchar_t Key[] = L"SOFTWARE\\KsvraTest\\NewDev";

static BOOL Listed(HKEY key, const wchar_t* value, const wchar_t* id) {
    wchar_t list[4096];
    DWORD size = sizeof list - 2 * sizeof(wchar_t), type = 0;
    const wchar_t* item;
    memset(list, 0, sizeof list);
    if (RegQueryValueExW(key, value, NULL, &type, (BYTE*)list, &size) != ERROR_SUCCESS) return FALSE;
    for (item = list; *item; item += wcslen(item) + 1)
        if (wcscmp(item, id) == 0) return TRUE;
    return FALSE;
}

static void Record(HKEY key, const wchar_t* call) {
    static wchar_t calls[32768];
    DWORD size = sizeof calls - 4 * sizeof(wchar_t), type = 0, used = 0;
    size_t n = wcslen(call);
    memset(calls, 0, sizeof calls);
    if (RegQueryValueExW(key, L"Calls", NULL, &type, (BYTE*)calls, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        const wchar_t* item;
        for (item = calls; *item; item += wcslen(item) + 1) {}
        used = (DWORD)(item - calls);
    }
    if (used + n + 2 >= sizeof calls / sizeof calls[0]) return;
    wmemcpy(calls + used, call, n + 1);
    calls[used + n + 1] = L'\0';
    RegSetValueExW(key, L"Calls", 0, REG_MULTI_SZ, (const BYTE*)calls,
                   (DWORD)((used + n + 2) * sizeof(wchar_t)));
}

__declspec(dllexport) BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND owner, LPCWSTR id,
                                                                     LPCWSTR inf, DWORD flags,
                                                                     PBOOL restart) {
    HKEY key;
    wchar_t call[1024];
    BOOL fail, reboot;
    (void)owner;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) !=
        ERROR_SUCCESS)
        return FALSE;
    _snwprintf(call, 1023, L"%ls|%ls|%lu|%d", id ? id : L"", inf ? inf : L"", flags,
               inf && GetFileAttributesW(inf) != INVALID_FILE_ATTRIBUTES);
    call[1023] = L'\0';
    Record(key, call);
    fail = id && Listed(key, L"Fail", id);
    reboot = id && Listed(key, L"Restart", id);
    RegCloseKey(key);
    if (restart) *restart = reboot;
    if (fail) SetLastError(ERROR_FILE_NOT_FOUND);
    return !fail;
}
