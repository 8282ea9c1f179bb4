#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "detect/DetectionDriver.h"
#include "flow/ComponentInstaller.h"
#include "system/Service.h"
#include "system/SystemQueries.h"

namespace {

// The plug-in is loaded as the setup host loads it: by file name, exports by plain name.
TEST(Exports, ThePlugInExportsItsThreeFunctionsUndecorated) {
    HMODULE dll = LoadLibraryW(KSVRA_DLL_NAME);
    ASSERT_NE(nullptr, dll) << GetLastError();
    using GetInterfaceVersionFn = int(__cdecl*)(int*);
    auto getInterfaceVersion = reinterpret_cast<GetInterfaceVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "GetInterfaceVersion")));
    ASSERT_NE(nullptr, getInterfaceVersion);
    EXPECT_NE(nullptr, GetProcAddress(dll, "GetProperty"));
    EXPECT_NE(nullptr, GetProcAddress(dll, "Install"));
    int version = 0;
    EXPECT_EQ(1, getInterfaceVersion(&version));
    EXPECT_EQ(100, version);
    FreeLibrary(dll);
}

TEST(Exports, TheTestSetupHostCallsTheExports) {
    DWORD exitCode = 1;
    std::vector<std::wstring> lines =
        ksvra_test::RunSetupHost(L"C:\\", {L"version", L"property", L"9", L"en", L"16"}, &exitCode);
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ((std::vector<std::wstring>{L"version 1 100", L"property 9 0 -"}), lines);
}

TEST(Exports, ThePlugInCarriesItsOwnRuntime) {
    // Only system libraries may be imported: no compiler run-time DLL of our toolchain.
    HMODULE dll = LoadLibraryExW(KSVRA_DLL_NAME, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(nullptr, dll);
    auto base = reinterpret_cast<const BYTE*>(dll);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(0u, dir.VirtualAddress);
    int count = 0;
    for (auto imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name != 0; ++imp, ++count) {
        std::string name(reinterpret_cast<const char*>(base + imp->Name));
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(std::string::npos, name.find("libstdc++")) << name;
        EXPECT_EQ(std::string::npos, name.find("libgcc")) << name;
        EXPECT_EQ(std::string::npos, name.find("winpthread")) << name;
    }
    EXPECT_GT(count, 0);
    FreeLibrary(dll);
}

// Loading does nothing but note the module, and on a 32-bit system the detection driver is
// not installed by the preparation: only a scan has it, for as long as the scan lasts.
TEST(Exports, NeitherLoadingNorTheFirstCallInstallsTheDetectionDriver) {
    if (ComponentInstaller().Is64BitSystem())
        GTEST_SKIP() << "no detection driver on a 64-bit system";
    Service driver(DetectionDriverServiceName());
    ASSERT_EQ(0, driver.Exists());
    HMODULE dll = LoadLibraryW(KSVRA_DLL_NAME);
    ASSERT_NE(nullptr, dll);
    using GetInterfaceVersionFn = int(__cdecl*)(int*);
    auto getInterfaceVersion = reinterpret_cast<GetInterfaceVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "GetInterfaceVersion")));
    int version = 0;
    ASSERT_EQ(1, getInterfaceVersion(&version));
    EXPECT_EQ(0, driver.Exists());
    FreeLibrary(dll);
    EXPECT_EQ(0, driver.Exists());

    DWORD exitCode = 1;
    ksvra_test::RunSetupHost(L"C:\\", {L"version", L"exit"}, &exitCode);
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(0, driver.Exists());
    EXPECT_EQ(0, FileExists(DetectionDriverPath()));
}

// What the plug-in calls at the unload, counted in its import table: the service manager
// and the sleeps of the waits on services.
std::atomic<int> serviceManagerOpens{0};
std::atomic<int> sleeps{0};
using OpenServiceManagerFn = SC_HANDLE(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using SleepFn = void(WINAPI*)(DWORD);
OpenServiceManagerFn realOpenServiceManager = nullptr;
SleepFn realSleep = nullptr;

SC_HANDLE WINAPI CountedOpenServiceManager(LPCWSTR machine, LPCWSTR database, DWORD access) {
    ++serviceManagerOpens;
    return realOpenServiceManager(machine, database, access);
}
void WINAPI CountedSleep(DWORD ms) {
    ++sleeps;
    realSleep(ms);
}

// A status query that scans (on a 32-bit system with the detection driver) leaves no driver
// behind, and the unload that follows, under the loader lock, calls no service and waits for
// nothing.
TEST(Exports, TheUnloadCallsNoServiceAndTheScanLeavesNoDriver) {
    const wchar_t folder[] = L"C:\\ksvra-unload";
    CreateDirectoryW(folder, nullptr);
    std::wstring copy = std::wstring(folder) + L"\\ksvra.dll";
    ASSERT_TRUE(CopyFileW((ksvra_test::ProgramDirectory() + L"\\" + KSVRA_DLL_NAME).c_str(),
                          copy.c_str(), FALSE));
    std::string package =
        "<tvk_package><prerequisites><supported_devices><supported_devices_and>"
        "<supported_device type='eisa'><supported_device_data name='id'>ABC1234"
        "</supported_device_data></supported_device></supported_devices_and>"
        "</supported_devices></prerequisites></tvk_package>";
    ASSERT_TRUE(ksvra_test::WriteFileBytes(std::wstring(folder) + L"\\tvkiln.xml", package.data(),
                                           package.size()));
    ksvra_test::SetDetectionTables({}, {{1, {0x04, 0x43, 0x12, 0x34}}});
    const bool narrow = !ComponentInstaller().Is64BitSystem();

    HMODULE dll = LoadLibraryW(copy.c_str());
    ASSERT_NE(nullptr, dll) << GetLastError();
    ASSERT_TRUE(ksvra_test::RedirectImport(dll, "advapi32.dll", "OpenSCManagerW",
                               reinterpret_cast<void*>(&CountedOpenServiceManager),
                               reinterpret_cast<void**>(&realOpenServiceManager)));
    ASSERT_TRUE(ksvra_test::RedirectImport(dll, "kernel32.dll", "Sleep", reinterpret_cast<void*>(&CountedSleep),
                               reinterpret_cast<void**>(&realSleep)));
    using GetPropertyFn = int(__cdecl*)(unsigned, void*, int, const wchar_t*);
    auto getProperty = reinterpret_cast<GetPropertyFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "GetProperty")));
    ASSERT_NE(nullptr, getProperty);
    std::vector<unsigned char> record(2052);
    ASSERT_EQ(1, getProperty(5, record.data(), static_cast<int>(record.size()), L"en"));
    int code = 0;
    memcpy(&code, record.data(), sizeof code);
    // The board is found only through the driver, which a 64-bit system does not install.
    EXPECT_EQ(narrow ? 5 : 6, code);
    if (narrow) {
        EXPECT_GT(serviceManagerOpens.load(), 0);  // the counting sees the scan
    }
    EXPECT_EQ(0, Service(DetectionDriverServiceName()).Exists());
    EXPECT_EQ(0, FileExists(DetectionDriverPath()));

    serviceManagerOpens = 0;
    sleeps = 0;
    ASSERT_TRUE(FreeLibrary(dll));
    EXPECT_EQ(0, serviceManagerOpens.load());
    EXPECT_EQ(0, sleeps.load());
    ksvra_test::ClearDetectionTables();
    DeleteFileW(copy.c_str());
}

}  // namespace
