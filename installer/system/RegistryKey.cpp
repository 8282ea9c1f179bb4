/*
 * Each operation follows the same path: Connect reaches the root on the local or a remote machine,
 * OpenWith or CreateWith gets the key below it, and the caller acts and calls Close. The two
 * handles belong together, so a failed open drops the connection too. Reads and value deletion
 * need an existing key and use the settable access mask, while writes create a missing key with
 * full access.
 */
#include "system/RegistryKey.h"

RegistryKey::RegistryKey(const wchar_t* subKey) : subKey_(subKey) {}
RegistryKey::RegistryKey(const wchar_t* machine, const wchar_t* subKey)
    : machine_(machine), subKey_(subKey) {}
RegistryKey::RegistryKey(HKEY root, const wchar_t* subKey) : root_(root), subKey_(subKey) {}
RegistryKey::RegistryKey(HKEY root, const wchar_t* machine, const wchar_t* subKey)
    : root_(root), machine_(machine), subKey_(subKey) {}

RegistryKey::~RegistryKey() { Close(); }

int RegistryKey::Connect() {
    if (connected_) return 1;
    // An empty machine name stands for the local computer, which the API expects as a null
    // pointer.
    const wchar_t* machine = machine_.IsEmpty() ? nullptr : machine_.c_str();
    return RegConnectRegistryW(machine, root_, &connected_) == ERROR_SUCCESS ? 1 : 0;
}

int RegistryKey::OpenWith(REGSAM access) {
    // Handles from an earlier Open are released first, since the call below overwrites key_.
    Close();
    if (subKey_.IsEmpty() || !Connect()) return 0;
    if (RegOpenKeyExW(connected_, subKey_.c_str(), 0, access, &key_) != ERROR_SUCCESS) {
        // Close must not see a handle value from a failed call, so the member is cleared before it
        // runs.
        key_ = nullptr;
        Close();
        return 0;
    }
    return 1;
}

int RegistryKey::CreateWith(DWORD options) {
    Close();
    if (subKey_.IsEmpty() || !Connect()) return 0;
    if (RegCreateKeyExW(connected_, subKey_.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr) != ERROR_SUCCESS) {
        key_ = nullptr;
        Close();
        return 0;
    }
    return 1;
}

int RegistryKey::Open() { return OpenWith(access_); }
int RegistryKey::Create() { return CreateWith(REG_OPTION_NON_VOLATILE); }
int RegistryKey::CreateVolatile() { return CreateWith(REG_OPTION_VOLATILE); }

void RegistryKey::Close() {
    if (key_) RegCloseKey(key_);
    if (connected_) RegCloseKey(connected_);
    key_ = nullptr;
    connected_ = nullptr;
}

// Tells whether the key can be opened with the current access mask. It closes the key again, so a
// caller that wants to use it has to open it anew.
int RegistryKey::Exists() {
    int opened = Open();
    Close();
    return opened;
}

int RegistryKey::ReadDword(const wchar_t* name, DWORD* value) {
    if (!value || !Open()) return 0;
    DWORD type = 0, data = 0, size = sizeof data;
    LONG rc = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    Close();
    // The caller's variable is written only for a value of the right type and full size; otherwise
    // it keeps what it had.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data) return 0;
    *value = data;
    return 1;
}

int RegistryKey::ReadBinary(const wchar_t* name, void* buffer, DWORD* size) {
    DWORD type = 0, given = size ? *size : 0;
    if (!ReadRaw(name, buffer, &given, &type)) return 0;
    if (type != REG_BINARY) return 0;
    *size = given;
    return 1;
}

int RegistryKey::ReadString(const wchar_t* name, WideString* value) {
    if (!value) return 0;
    wchar_t text[130] = {};  // 260 bytes
    DWORD type = 0, size = sizeof text;
    if (!ReadRaw(name, text, &size, &type) || type != REG_SZ) return 0;
    // A value stored without its terminator still ends inside the buffer.
    size_t chars = size / sizeof(wchar_t);
    // "abc" stored with its terminator takes 8 bytes, which makes 4 characters and, after this
    // step, 3.
    if (chars > 0 && text[chars - 1] == L'\0') --chars;
    // 130 characters without a terminator fill the whole array and are refused; 129 are the most
    // that pass.
    if (chars >= sizeof text / sizeof text[0]) return 0;
    *value = WideString(text, chars);
    return 1;
}

int RegistryKey::ReadRaw(const wchar_t* name, void* buffer, DWORD* size, DWORD* type) {
    if (!buffer || !size || !Open()) return 0;
    DWORD valueType = 0;
    // When the buffer is too small the call fails but still puts the needed byte count into size.
    LONG rc = RegQueryValueExW(key_, name, nullptr, &valueType, static_cast<BYTE*>(buffer), size);
    Close();
    if (rc != ERROR_SUCCESS) return 0;
    if (type) *type = valueType;
    return 1;
}

int RegistryKey::WriteDword(const wchar_t* name, DWORD value) {
    if (!Create()) return 0;
    LONG rc = RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value);
    Close();
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int RegistryKey::WriteValue(const wchar_t* name, const wchar_t* text, DWORD type) {
    // The type is checked before Create, so a refused call leaves no new key behind.
    if (!text || (type != REG_SZ && type != REG_EXPAND_SZ) || !Create()) return 0;
    // The byte count includes the terminator: "abc" is stored as 8 bytes.
    DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    LONG rc = RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(text), bytes);
    Close();
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int RegistryKey::DeleteValue(const wchar_t* name) {
    if (!Open()) return 0;
    LONG rc = RegDeleteValueW(key_, name);
    Close();
    return rc == ERROR_SUCCESS ? 1 : 0;
}

// Removes the key with everything below it, children first, because RegDeleteKeyW refuses a key
// that still has subkeys. A missing key counts as success. A failure stops the work at once, and
// subkeys deleted until then stay deleted.
int RegistryKey::DeleteTree() {
    if (!Exists()) return 1;
    if (!OpenWith(KEY_ALL_ACCESS)) return 0;
    for (;;) {
        wchar_t name[261];
        // The call replaces the length with that of the name found, so it is set again in each
        // round.
        DWORD length = 261;
        // Index 0 is asked for every time: the child found is deleted before the next round, and
        // the remaining ones move up. A rising index would skip some.
        LONG rc = RegEnumKeyExW(key_, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            Close();
            return 0;
        }
        WideString path(subKey_);
        path += L"\\";
        path += name;
        RegistryKey child(root_, machine_.c_str(), path.c_str());
        if (!child.DeleteTree()) {
            Close();
            return 0;
        }
    }
    LONG rc = RegDeleteKeyW(connected_, subKey_.c_str());
    Close();
    return rc == ERROR_SUCCESS ? 1 : 0;
}
