#include "flow/Exports.h"

#include <windows.h>

#include "system/SystemQueries.h"

int __cdecl GetInterfaceVersion(int* version) {
    if (version) *version = 100;
    return 1;
}

// Property dispatch and the install flow stand on the package reader and the INF installers;
// until they are in, the plug-in answers no property and installs nothing.
int __cdecl GetProperty(unsigned int, void*, int, const wchar_t*) { return 0; }

int __cdecl Install(int, LogCallback, wchar_t*, int, const wchar_t*) { return 0; }

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetModuleHandle(module);
    return TRUE;
}
