#pragma once

#include <windows.h>

#include <cstdint>

#include "system/WideString.h"

// The plug-in's own module, stored once at process attach.
void SetModuleHandle(HMODULE module);
HMODULE GetPluginModule();
// The folder of the plug-in's file, without the last backslash, cut to `size` characters.
int GetModuleDirectory(wchar_t* buffer, size_t size);

// A package file's path: a path with a drive or a leading backslash as it is, any other name
// in the plug-in's folder (never the current directory).
WideString PackageFilePath(const wchar_t* name);
// The system directory, or the empty text.
WideString SystemDirectoryPath();

// Expands environment variables into `out` of `size` characters; 0, and the empty text,
// when the result does not fit.
int ExpandText(const wchar_t* text, wchar_t* out, size_t size);

int FileExists(const wchar_t* path);
// Free bytes the caller may use on the directory's volume, or on the system drive with none;
// 0 when the query fails.
uint64_t GetFreeDiskSpaceBytes(const wchar_t* directory);
int IsTerminalServices();
int ProductSuiteContains(const wchar_t* name);
const wchar_t* GetUiLanguageCode();

// Runs a command line in `directory` with a new console; waits up to `timeoutMs` (0: no
// wait). `exitCode` receives the exit code, or -1 when the process did not end in time.
int RunProcess(const wchar_t* commandLine, const wchar_t* directory, DWORD timeoutMs,
               int* exitCode);

// The system's version as the kernel reports it, not as compatibility shims cap it.
struct OsVersion {
    DWORD platformId = 0;
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    WideString servicePack;
};
int GetOsVersion(OsVersion* version);
