#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "detect/DetectionDriver.h"
#include "flow/ComponentInstaller.h"
#include "system/Service.h"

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

// Loading does nothing but note the module: the preparation (on a 32-bit system the
// detection driver) waits for the first call, and the clean-up comes with the unload, not
// with the end of the process.
TEST(Exports, PreparesOnTheFirstCallAndCleansUpWhenUnloaded) {
    if (ComponentInstaller().Is64BitSystem())
        GTEST_SKIP() << "no detection driver on a 64-bit system";
    Service driver(DetectionDriverServiceName());
    ASSERT_EQ(0, driver.Exists());
    HMODULE dll = LoadLibraryW(KSVRA_DLL_NAME);
    ASSERT_NE(nullptr, dll);
    EXPECT_EQ(0, driver.Exists());
    using GetInterfaceVersionFn = int(__cdecl*)(int*);
    auto getInterfaceVersion = reinterpret_cast<GetInterfaceVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "GetInterfaceVersion")));
    int version = 0;
    ASSERT_EQ(1, getInterfaceVersion(&version));
    EXPECT_EQ(1, driver.IsRunning());
    FreeLibrary(dll);
    EXPECT_EQ(0, driver.Exists());

    DWORD exitCode = 1;
    ksvra_test::RunSetupHost(L"C:\\", {L"version", L"exit"}, &exitCode);
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(1, driver.Exists());
    RemoveDetectionDriverService();
}

}  // namespace
