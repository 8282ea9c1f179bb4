/*
 * Supplies the installer tests with a prepared system: detection tables in the registry,
 * registered devices and setup classes, files, and a host process whose output is captured. Much
 * of this changes the live machine, so a test has to undo what it sets up, with the clearing and
 * removing functions here where they apply. Failures come back as false or an empty result, while
 * the functions that only write to the registry return without a sign. The import redirection
 * works in memory, on one loaded module.
 */
#include "TestSupport.h"

#include <objbase.h>

#include <cstring>

namespace ksvra_test {

namespace {

// Tables and failure settings share this key, so deleting it resets both.
const wchar_t TablesKey[] = L"SOFTWARE\\KsvraTest\\DetectionTables";

// Appends the lowest byte first whatever the machine's order: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites bytes already there; the vector must reach at least to at + 1.
void Put16At(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void SetBinary(HKEY key, const wchar_t* name, const std::vector<uint8_t>& data) {
    // An empty table removes the value, so the reader finds none and not one left from an earlier
    // call.
    if (data.empty()) {
        RegDeleteValueW(key, name);
        return;
    }
    RegSetValueExW(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

}  // namespace

// A PCI record is three 32-bit numbers and 256 bytes of configuration space, 268 bytes in all. An
// EISA record is the slot number and four id bytes, 8 in all. Both tables are replaced on each
// call.
void SetDetectionTables(const std::vector<PciFunction>& pci, const std::vector<EisaBoard>& eisa) {
    std::vector<uint8_t> pciTable, eisaTable;
    for (const PciFunction& f : pci) {
        size_t start = pciTable.size();
        Put32(pciTable, f.bus);
        Put32(pciTable, f.device);
        Put32(pciTable, f.function);
        // Growing the vector fills the configuration space with zeros, so registers not set below
        // read as 0. The second record starts at 268 and its configuration space at 280.
        pciTable.resize(start + 12 + 256);
        size_t config = start + 12;
        // The offsets are those of the standard PCI configuration header, where each of these ids
        // takes two bytes.
        Put16At(pciTable, config + 0x00, f.vendor);
        Put16At(pciTable, config + 0x02, f.deviceId);
        Put16At(pciTable, config + 0x2C, f.subsystemVendor);
        Put16At(pciTable, config + 0x2E, f.subsystemId);
    }
    for (const EisaBoard& b : eisa) {
        Put32(eisaTable, b.slot);
        eisaTable.insert(eisaTable.end(), b.id, b.id + 4);
    }
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, TablesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    SetBinary(key, L"Pci", pciTable);
    SetBinary(key, L"Eisa", eisaTable);
    RegCloseKey(key);
}

// Sets both values on each call, so NoFailure also takes back a failure set before.
void SetDetectionFailures(DWORD pciAt, DWORD eisaAt) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, TablesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const struct { const wchar_t* name; DWORD value; } values[] = {{L"FailPciAt", pciAt},
                                                                   {L"FailEisaAt", eisaAt}};
    for (const auto& v : values) {
        if (v.value == NoFailure) {
            RegDeleteValueW(key, v.name);
        } else {
            RegSetValueExW(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.value),
                           sizeof v.value);
        }
    }
    RegCloseKey(key);
}

void ClearDetectionTables() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, TablesKey); }

// Returns the instance id, or empty text if the device was not registered. Without an id of its
// own the device becomes ROOT\name\0000; with one, the name is not used.
std::wstring RegisterDevice(const GUID& setupClass, const wchar_t* name,
                            const std::vector<std::wstring>& hardwareIds,
                            const wchar_t* instanceId) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&setupClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) return L"";
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    std::wstring id = instanceId ? instanceId : (std::wstring(L"ROOT\\") + name + L"\\0000");
    std::wstring result;
    // With flags of 0 the id is taken as complete and no number is generated, so the call fails if
    // a device with that id exists already.
    if (SetupDiCreateDeviceInfoW(set, id.c_str(), &setupClass, nullptr, nullptr, 0, &device)) {
        std::vector<wchar_t> multi;
        for (const std::wstring& h : hardwareIds) {
            multi.insert(multi.end(), h.begin(), h.end());
            multi.push_back(L'\0');
        }
        // A second zero ends the list: the ids A and B take five characters, or 10 bytes.
        multi.push_back(L'\0');
        if (!hardwareIds.empty())
            SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID,
                                              reinterpret_cast<const BYTE*>(multi.data()),
                                              static_cast<DWORD>(multi.size() * sizeof(wchar_t)));
        // Until it is registered the device belongs to this set alone and would vanish when the
        // set is destroyed, so the id is reported only after this succeeds.
        if (SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr)) result = id;
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

bool RemoveDevice(const wchar_t* instanceId) {
    // The set is bound to no class, so a device of any setup class can be opened in it.
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The removal runs only if the device could be opened, as otherwise the structure describes
    // none.
    bool removed = SetupDiOpenDeviceInfoW(set, instanceId, nullptr, 0, &device) &&
                   SetupDiRemoveDevice(set, &device);
    SetupDiDestroyDeviceInfoList(set);
    return removed;
}

const GUID LegacyDriverClass = {0x8ECC055D, 0x047F, 0x11D1, {0xA5, 0x37, 0x00, 0x00, 0xF8, 0x75, 0x3E, 0xD1}};
const GUID ScsiAdapterClass = {0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const GUID NetClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const GUID ImageClass = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// The class key is named by its GUID in braces, 38 characters and a terminator, which fit the
// buffer. The Class value below is what allows the class to be found by name.
void RegisterSetupClass(const GUID& setupClass, const wchar_t* name) {
    wchar_t guid[64];
    StringFromGUID2(setupClass, guid, 64);
    std::wstring path = std::wstring(L"System\\CurrentControlSet\\Control\\Class\\") + guid;
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, L"Class", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                   static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

bool DeviceExists(const wchar_t* instanceId) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // Opening adds the device to this temporary set only; the device itself is not changed.
    bool found = SetupDiOpenDeviceInfoW(set, instanceId, nullptr, 0, &device);
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Runs the host with the DLL as its first argument and returns what it wrote to standard output
// and standard error, mixed as written. The exit code is stored only if the process started, so a
// caller should preset it.
std::vector<std::wstring> RunSetupHost(const std::wstring& directory,
                                       const std::vector<std::wstring>& arguments,
                                       DWORD* exitCode) {
    std::wstring folder = ProgramDirectory();
    std::wstring line = L"\"" + folder + L"\\" KSVRA_HOST_NAME L"\" \"" + folder + L"\\" +
                        KSVRA_DLL_NAME + L"\"";
    // Each argument is put in quotes as it is, so it must not contain a quote or end in a
    // backslash.
    for (const std::wstring& a : arguments) line += L" \"" + a + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    std::vector<std::wstring> lines;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return lines;
    // The pipe was created with both ends inheritable, but the child is to get only the end it
    // writes to.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it needs a buffer of its own that can be
    // changed.
    std::vector<wchar_t> command(line.begin(), line.end());
    command.push_back(L'\0');
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  directory.c_str(), &startup, &process);
    // While this copy stays open the pipe never reports its end, and the read loop would hang
    // after the child has gone.
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char chunk[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &n, nullptr) && n > 0) output.append(chunk, n);
        // Waiting comes after reading. The other way round, a child that fills the pipe would
        // block on its write and the wait would never end.
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        if (exitCode) *exitCode = code;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    // The first call measures and the second converts. The output is converted as a whole, because
    // a UTF-8 character may be split between two chunks.
    int wide = MultiByteToWideChar(CP_UTF8, 0, output.data(), static_cast<int>(output.size()),
                                   nullptr, 0);
    std::wstring text(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, output.data(), static_cast<int>(output.size()), &text[0], wide);
    size_t start = 0;
    // Only text ended by a newline becomes a line: a\nb gives a alone. A carriage return before
    // the newline stays in the line.
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Replaces an existing file but creates no folders. A write cut short counts as failure, though
// the file remains.
bool WriteFileBytes(const std::wstring& path, const void* data, size_t size) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(f, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(f);
    return ok;
}

// A missing file and an empty one both give an empty vector.
std::vector<unsigned char> ReadFileBytes(const std::wstring& path) {
    std::vector<unsigned char> out;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    DWORD size = GetFileSize(f, nullptr);
    out.resize(size);
    DWORD read = 0;
    if (!ReadFile(f, out.data(), size, &read, nullptr)) read = 0;
    // Cut to what was really read, so a failed read gives nothing and not a block of zeros.
    out.resize(read);
    CloseHandle(f);
    return out;
}

bool RegistryKeyExists(HKEY root, const wchar_t* path) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::wstring SystemDirectory() {
    wchar_t path[MAX_PATH];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, n);
}

// Replaces one entry in the module's import table, so only that module's calls through the table
// reach the replacement. The old address goes to the caller, who needs it to call the real
// function or to put it back. The library name is compared without regard to case, the function
// name exactly. If nothing matches, the result is false and the old address is not set.
bool RedirectImport(HMODULE module, const char* library, const char* function, void* replacement,
                    void** original) {
    auto base = reinterpret_cast<BYTE*>(module);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name != 0; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), library) != 0) continue;
        // The loader has overwritten the slots with addresses, so the names come from the second
        // table. Both run in step, and the same index means the same function.
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by number has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            // The table may be read-only once the module is loaded, so it is made writable for
            // this one change and then gets its former protection back.
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection))
                return false;
            *original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    // Cuts at the last backslash and drops it: C:\t\a.exe gives C:\t.
    return p.substr(0, p.rfind(L'\\'));
}

// With a number of 0 the system picks an unused name and creates an empty file under it, which the
// caller has to delete. Failure gives empty text.
std::wstring OwnTempFile(const wchar_t* prefix) {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, prefix, 0, name)) return {};
    return name;
}

}  // namespace ksvra_test
