/* A driver-update library without its update function. */
#include <windows.h>

__declspec(dllexport) int KsvraNothing(void) { return 0; }
