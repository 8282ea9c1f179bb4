#pragma once

// The three functions the setup host calls, exported undecorated with the cdecl convention.
extern "C" {
typedef void(__cdecl* LogCallback)(const wchar_t* line);

__declspec(dllexport) int __cdecl GetInterfaceVersion(int* version);
__declspec(dllexport) int __cdecl GetProperty(unsigned int id, void* buffer, int size,
                                              const wchar_t* language);
__declspec(dllexport) int __cdecl Install(int, LogCallback log, wchar_t* errorText, int,
                                          const wchar_t* language);
}
