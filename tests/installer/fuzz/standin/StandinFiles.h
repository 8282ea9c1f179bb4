#pragma once

#include <cstddef>
#include <cstdint>

// The in-memory files the stand-in Windows calls of the fuzz build open and list. Relative
// package names are taken from the plug-in's folder, C:\pkg.
void StandinPutFile(const wchar_t* fullName, const uint8_t* bytes, size_t size);
void StandinClearFiles();
