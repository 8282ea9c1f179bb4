/*
 * Checks the system query helpers on the live machine, where possible against the Windows API
 * asked directly in the same test. Where a fixed answer is needed the test arranges it first, by
 * writing a registry value or by running a small command with a known exit code. The tests share
 * no fixture and can run in any order.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "TestSupport.h"
#include "system/SystemQueries.h"

namespace {

using ksvra_test::ProgramDirectory;

TEST(SystemQueries, ModuleDirectoryIsTheFolderOfTheModule) {
    SetModuleHandle(nullptr);  // the test program stands in for the plug-in
    wchar_t folder[MAX_PATH];
    ASSERT_EQ(1, GetModuleDirectory(folder, MAX_PATH));
    EXPECT_EQ(ProgramDirectory(), folder);
    wchar_t small[4];
    ASSERT_EQ(1, GetModuleDirectory(small, 4));
    EXPECT_EQ(ProgramDirectory().substr(0, 3), small);
}

TEST(SystemQueries, FileExistsOnlyForFiles) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring kernel = std::wstring(system) + L"\\kernel32.dll";
    EXPECT_EQ(1, FileExists(kernel.c_str()));
    // A folder exists but is no file, so it gives 0.
    EXPECT_EQ(0, FileExists(system));
    EXPECT_EQ(0, FileExists(L"C:\\no\\such\\file.txt"));
    EXPECT_EQ(0, FileExists(nullptr));
}

TEST(SystemQueries, FreeDiskSpaceOfAFolderOrTheSystemDrive) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    ULARGE_INTEGER expected{};
    // The first three characters of the system directory are the root of its drive, such as C:\,
    // which is what the null path below stands for.
    ASSERT_TRUE(GetDiskFreeSpaceExW(std::wstring(system, 3).c_str(), &expected, nullptr, nullptr));
    uint64_t systemDrive = GetFreeDiskSpaceBytes(nullptr);
    EXPECT_GT(systemDrive, 0u);
    // Other programs write to the same disk: the two queries agree within a few megabytes.
    EXPECT_NEAR(static_cast<double>(expected.QuadPart), static_cast<double>(systemDrive), 64e6);
    EXPECT_GT(GetFreeDiskSpaceBytes(L""), 0u);
    EXPECT_GT(GetFreeDiskSpaceBytes(L"C:\\windows"), 0u);
    // A drive that cannot be queried gives 0, the same as a full one.
    EXPECT_EQ(0u, GetFreeDiskSpaceBytes(L"Q:\\nothing\\here"));
}

TEST(SystemQueries, ProductSuiteIsAnExactMultiStringMatch) {
    const wchar_t* const key = L"System\\CurrentControlSet\\Control\\ProductOptions";
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &k, nullptr));
    // Each name brings its own zero and the literal's terminator ends the list, so sizeof is
    // exactly the size a REG_MULTI_SZ needs.
    const wchar_t suites[] = L"Terminal Server\0Small Business\0";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(k, L"ProductSuite", 0, REG_MULTI_SZ,
                                            reinterpret_cast<const BYTE*>(suites), sizeof suites));
    RegCloseKey(k);
    EXPECT_EQ(1, ProductSuiteContains(L"Terminal Server"));
    EXPECT_EQ(1, ProductSuiteContains(L"Small Business"));
    // Case counts, and so does the whole string: the beginning of an entry is not enough.
    EXPECT_EQ(0, ProductSuiteContains(L"terminal server"));
    EXPECT_EQ(0, ProductSuiteContains(L"Terminal"));
}

// The test group sets the prefix's system locale and names the code it expects.
TEST(SystemQueries, UiLanguageCodeOfTheSystemLocale) {
    // The default stands when the variable is not set.
    wchar_t expected[16] = L"en";
    GetEnvironmentVariableW(L"KSVRA_EXPECTED_UI_LANGUAGE", expected, 16);
    EXPECT_STREQ(expected, GetUiLanguageCode());
}

TEST(SystemQueries, RunProcessWaitsAndGivesTheExitCode) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    wchar_t before[MAX_PATH];
    // Kept to show that RunProcess gives the folder to the child alone and leaves this process
    // where it was.
    GetCurrentDirectoryW(MAX_PATH, before);

    int code = 0;
    // The file is named without a path, so 7 comes back only from a child started in C:\windows;
    // anywhere else it would be 3.
    ASSERT_EQ(1, RunProcess(L"cmd.exe /c if exist win.ini (exit 7) else (exit 3)", L"C:\\windows",
                            30000, &code));
    EXPECT_EQ(7, code);  // ran in the given folder
    wchar_t after[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(before, after);

    // A wait of 0 starts the program and returns at once. The call succeeds, and -1 replaces the 7
    // from the run before.
    ASSERT_EQ(1, RunProcess(L"cmd.exe /c exit 5", system, 0, &code));
    EXPECT_EQ(-1, code);  // not waited for
    // Each of these fails before a process starts: an unknown program, no command, no folder and a
    // folder that does not exist.
    EXPECT_EQ(0, RunProcess(L"no-such-program-anywhere.exe", system, 1000, &code));
    EXPECT_EQ(0, RunProcess(nullptr, system, 1000, &code));
    EXPECT_EQ(0, RunProcess(L"cmd.exe /c exit 1", nullptr, 1000, &code));
    EXPECT_EQ(0, RunProcess(L"cmd.exe /c exit 1", L"C:\\no\\such\\folder", 1000, &code));
}

TEST(SystemQueries, OsVersionIsNotCappedByCompatibility) {
    OsVersion version;
    ASSERT_EQ(1, GetOsVersion(&version));
    EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), version.platformId);
    // Without a compatibility manifest the older query is capped (at 6.2); the kernel is not.
    OSVERSIONINFOW capped{};
    capped.dwOSVersionInfoSize = sizeof capped;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(&capped));
#pragma GCC diagnostic pop
    // Major and minor are joined so that one comparison orders them: 10.0 gives 1000 and 6.2 gives
    // 602.
    EXPECT_GE(version.major * 100 + version.minor, capped.dwMajorVersion * 100 + capped.dwMinorVersion);
    EXPECT_GE(version.major, 10u) << "the prefix reports a current system";
    EXPECT_GT(version.build, 0u);
}

TEST(SystemQueries, TerminalServicesFollowsTheSuiteMask) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.wSuiteMask = VER_SUITE_TERMINAL;
    // VER_AND asks that all suites named in the mask be present. The result is a BOOL, in which
    // any non-zero value is true, so it is reduced to 1 or 0 before comparing.
    BOOL expected = VerifyVersionInfoW(&info, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND));
    EXPECT_EQ(expected ? 1 : 0, IsTerminalServices());
}

}  // namespace
