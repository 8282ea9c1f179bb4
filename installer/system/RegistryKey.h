#pragma once

#include <windows.h>

#include "system/WideString.h"

// A registry key named by root, machine and path. Every operation connects to the machine's
// root, opens or creates the key, acts, and closes both handles before it returns.
class RegistryKey {
public:
    explicit RegistryKey(const wchar_t* subKey);
    RegistryKey(const wchar_t* machine, const wchar_t* subKey);
    RegistryKey(HKEY root, const wchar_t* subKey);
    RegistryKey(HKEY root, const wchar_t* machine, const wchar_t* subKey);
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    virtual ~RegistryKey();

    void SetAccessMask(REGSAM access) { access_ = access; }

    int Open();
    int Create();
    int CreateVolatile();
    void Close();
    int Exists();

    int ReadDword(const wchar_t* name, DWORD* value);
    // A REG_BINARY value; `size` gives the buffer's size in bytes and receives the value's.
    int ReadBinary(const wchar_t* name, void* buffer, DWORD* size);
    // A REG_SZ value of at most 260 bytes, terminator included.
    int ReadString(const wchar_t* name, WideString* value);
    // A value of any type; `size` in bytes in and out, `type` receives the type when given.
    int ReadRaw(const wchar_t* name, void* buffer, DWORD* size, DWORD* type = nullptr);
    int WriteDword(const wchar_t* name, DWORD value);
    int WriteValue(const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ);
    int DeleteValue(const wchar_t* name);
    int DeleteTree();

    const WideString& SubKey() const { return subKey_; }

private:
    int Connect();
    int OpenWith(REGSAM access);
    int CreateWith(DWORD options);

    HKEY root_ = HKEY_LOCAL_MACHINE;
    HKEY key_ = nullptr;
    HKEY connected_ = nullptr;
    WideString machine_;
    WideString subKey_;
    REGSAM access_ = KEY_ALL_ACCESS;
};
