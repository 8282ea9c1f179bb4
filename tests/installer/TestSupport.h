#pragma once

// Fixtures shared by the installer's tests under wine: the stand-in detection driver's
// tables, devices registered with the setup API, and small file and registry helpers.
#include <windows.h>
#include <setupapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ksvra_test {

// One PCI function the stand-in driver reports: its address and configuration header ids.
struct PciFunction {
    uint32_t bus, device, function;
    uint16_t vendor, deviceId, subsystemVendor, subsystemId;
};
// One EISA board: its slot and compressed id, bytes lowest first.
struct EisaBoard {
    uint32_t slot;
    uint8_t id[4];
};

// Writes the tables the stand-in driver answers from; read again at each open of its device.
void SetDetectionTables(const std::vector<PciFunction>& pci, const std::vector<EisaBoard>& eisa);
void ClearDetectionTables();
// Makes the stand-in fail the request for that PCI address (bus * 256 + device * 8 +
// function) or EISA slot and every later one; NoFailure for none.
constexpr DWORD NoFailure = 0xFFFFFFFF;
void SetDetectionFailures(DWORD pciAt, DWORD eisaAt);

// Registers a root-enumerated device of a setup class with the given hardware ids
// ("ROOT\\<name>\\0000" unless `instanceId` is given) and answers its instance id.
std::wstring RegisterDevice(const GUID& setupClass, const wchar_t* name,
                            const std::vector<std::wstring>& hardwareIds,
                            const wchar_t* instanceId = nullptr);
bool RemoveDevice(const wchar_t* instanceId);
// Makes a setup class known by name, as the system's class list has it.
void RegisterSetupClass(const GUID& setupClass, const wchar_t* name);
extern const GUID LegacyDriverClass;  // "LegacyDriver"
extern const GUID ScsiAdapterClass;   // "SCSIAdapter"
extern const GUID NetClass;           // "Net"
extern const GUID ImageClass;         // "Image", not one of the installer's 17 classes
bool DeviceExists(const wchar_t* instanceId);

// Runs the test setup host on the plug-in in `directory` with the given arguments; the
// host's output lines, and its exit code in `exitCode`.
std::vector<std::wstring> RunSetupHost(const std::wstring& directory,
                                       const std::vector<std::wstring>& arguments,
                                       DWORD* exitCode = nullptr);

// Points the module's import of `function` from `library` at `replacement`, and hands back
// the import it had: what a test counts or adds to a system call the plug-in makes.
bool RedirectImport(HMODULE module, const char* library, const char* function, void* replacement,
                    void** original);

bool WriteFileBytes(const std::wstring& path, const void* data, size_t size);
std::vector<unsigned char> ReadFileBytes(const std::wstring& path);
bool RegistryKeyExists(HKEY root, const wchar_t* path);
std::wstring SystemDirectory();
std::wstring ProgramDirectory();
// A new empty file of this run's own in the prefix's temporary folder (empty text if none
// could be made): the test groups share the program's folder and run at once.
std::wstring OwnTempFile(const wchar_t* prefix);

}  // namespace ksvra_test
