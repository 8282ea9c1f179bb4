/*
 * Checks how FileVersion resolves a path, reads version data and compares two versions. The file
 * tests build an object from a path and query it, while the comparison test builds objects
 * straight from the packed version words. The fixture sets the module handle first, because
 * relative names are resolved against that module's folder and not against the current directory.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "TestSupport.h"
#include "system/FileVersion.h"
#include "system/SystemQueries.h"

namespace {

using ksvra_test::ProgramDirectory;

class FileVersionTest : public ::testing::Test {
protected:
    void SetUp() override { SetModuleHandle(nullptr); }  // the test program's folder
};

TEST_F(FileVersionTest, ReadsTheVersionResource) {
    FileVersion v(L"ksvra_versioned.dll");  // relative: from the plug-in's folder
    EXPECT_EQ(ProgramDirectory() + L"\\ksvra_versioned.dll", v.Path().str());
    EXPECT_EQ(1, v.HasVersion());
    EXPECT_STREQ(L"1.2.3.4", v.GetFileVersionText());
    EXPECT_STREQ(L"5.6.7.8", v.ProductVersionText().c_str());
    EXPECT_EQ(0x00010002u, v.FileVersionHigh());
    EXPECT_EQ(0x00030004u, v.FileVersionLow());
    EXPECT_STREQ(L"Kestrane Test Works", v.CompanyName().c_str());
    EXPECT_STREQ(L"versioned", v.InternalName().c_str());
    EXPECT_GT(v.Size(), 0u);
    EXPECT_FALSE(v.DateText().IsEmpty());
    EXPECT_FALSE(v.TimeText().IsEmpty());
}

TEST_F(FileVersionTest, AbsolutePathsAreTakenAsTheyStand) {
    std::wstring kernel = ksvra_test::SystemDirectory() + L"\\kernel32.dll";
    struct Case { std::wstring path; std::wstring stored; bool version; };
    const Case cases[] = {
        {L"D:\\x\\tool.exe", L"D:\\x\\tool.exe", false},
        {kernel, kernel, true},
        {kernel.substr(2), kernel.substr(2), true},  // rooted on the current drive
        {L"\\\\no-such-host\\share\\tool.exe", L"\\\\no-such-host\\share\\tool.exe", false},
        {L"sub\\tool.exe", ProgramDirectory() + L"\\sub\\tool.exe", false},
    };
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(L"C:\\");
    for (const Case& c : cases) {
        FileVersion v(c.path.c_str());
        EXPECT_EQ(c.stored, v.Path().str());
        EXPECT_EQ(c.version ? 1 : 0, v.HasVersion()) << std::string(c.path.begin(), c.path.end());
    }
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    SetCurrentDirectoryW(before);
    FileVersion empty(L"");
    EXPECT_EQ(0, empty.Read());
    EXPECT_STREQ(L"", empty.GetFileVersionText());
}

TEST_F(FileVersionTest, AFileWithoutResourceHasItsTimeButNoVersionText) {
    const std::wstring path = ksvra_test::OwnTempFile(L"FVT");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(ksvra_test::WriteFileBytes(path, "plain", 5));
    FileVersion v(path.c_str());
    // Read answers 0 for want of a version resource, yet HasVersion answers 1; the two must not be
    // taken as equivalent.
    EXPECT_EQ(0, v.Read());
    EXPECT_EQ(1, v.HasVersion());
    EXPECT_STREQ(L"", v.GetFileVersionText());
    EXPECT_EQ(5u, v.Size());
    DeleteFileW(path.c_str());
}

TEST_F(FileVersionTest, ComparesFileVersionWordsUnsigned) {
    FILETIME t{};
    auto make = [&](DWORD high, DWORD low) { return FileVersion(high, low, 0, 0, t, L"", 0); };
    struct Case { DWORD h1, l1, h2, l2; int same, newer, older; };
    // The high word decides first: 0x00030000 with low 0 is newer than 0x00020001 with low 9. The
    // low word counts only when the high words are equal.
    const Case cases[] = {
        {0x00020001, 0, 0x00020001, 0, 1, 0, 0},
        {0x00020001, 5, 0x00020001, 4, 0, 1, 0},
        {0x00030000, 0, 0x00020001, 9, 0, 1, 0},
        {0x00020001, 4, 0x00020001, 5, 0, 0, 1},
        {0x80000000, 0, 0x00010000, 0, 0, 1, 0},  // unsigned: the high bit counts up
        {0x00010000, 0xFFFFFFFF, 0x00010001, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        FileVersion a = make(c.h1, c.l1), b = make(c.h2, c.l2);
        EXPECT_EQ(c.same, a.IsSameAs(b));
        EXPECT_EQ(c.newer, a.IsNewerThan(b));
        EXPECT_EQ(c.older, a.IsOlderThan(b));
        EXPECT_EQ(c.newer, b.IsOlderThan(a));
    }
    FileVersion v = make(0x00020001, 0x00000005);
    // High 0x00020001 gives 2 and 1, low 0x00000005 gives 0 and 5.
    EXPECT_STREQ(L"2.1.0.5", v.GetFileVersionText());
    // Two zero words count as having no version, so the text is empty and not 0.0.0.0.
    EXPECT_EQ(0, make(0, 0).HasVersion());
    EXPECT_STREQ(L"", make(0, 0).GetFileVersionText());
}

}  // namespace
