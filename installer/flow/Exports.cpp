#include "flow/Exports.h"

#include <windows.h>

#include "flow/ProviderInstaller.h"
#include "system/SystemQueries.h"

namespace {

// The one installer behind the exports. It prepares itself on the first call of an export,
// never under the loader lock, and is freed when the host unloads the plug-in.
ProviderInstaller* GlobalInstaller = nullptr;

ProviderInstaller& PreparedInstaller() {
    if (!GlobalInstaller) {
        GlobalInstaller = new ProviderInstaller();
        GlobalInstaller->Prepare();
    }
    return *GlobalInstaller;
}

}  // namespace

int __cdecl GetInterfaceVersion(int* version) {
    PreparedInstaller();
    if (version) *version = 100;
    return 1;
}

int __cdecl GetProperty(unsigned int id, void* buffer, int size, const wchar_t* language) {
    return PreparedInstaller().GetProperty(id, buffer, size, language);
}

int __cdecl Install(int first, LogCallback log, wchar_t* errorText, int fourth,
                    const wchar_t* language) {
    return PreparedInstaller().Install(first, log, errorText, fourth, language);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        SetModuleHandle(module);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded by the host (not the end of the process): memory is given back, and
        // nothing else runs under the loader lock.
        delete GlobalInstaller;
        GlobalInstaller = nullptr;
    }
    return TRUE;
}
