// The library's loader entry: on every notification it readies the information-manager
// library and reports success.
#include "access/quillon.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    QuillonInitStatus();
    return TRUE;
}
