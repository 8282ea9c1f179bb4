#pragma once

// The three functions the setup host calls, cdecl, exported undecorated by ksvra.def.
extern "C" {
typedef void(__cdecl* LogCallback)(const wchar_t* line);

int __cdecl GetInterfaceVersion(int* version);
int __cdecl GetProperty(unsigned int id, void* buffer, int size, const wchar_t* language);
int __cdecl Install(int, LogCallback log, wchar_t* errorText, int, const wchar_t* language);
}
