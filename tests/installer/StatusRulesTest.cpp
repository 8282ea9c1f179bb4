/*
 * Checks the installer's decision rules and text helpers, largely with tables that pair inputs
 * with expected answers. Most of these rules work on their arguments alone: versions and platforms
 * are passed in as plain values and not taken from the running system. The file queue test
 * differs, as its callback adds lines to an error list that outlives a single call, so the list is
 * emptied before the callback runs.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "flow/ComponentInstaller.h"
#include "inf/InfFile.h"
#include "inf/PnpDriverInstaller.h"
#include "system/TextCopy.h"

namespace {

// A number of -1 matches any value. The platform text has to fit its field with the terminator, as
// wcscpy does not check the room.
OsRequirement Requirement(const wchar_t* platform, int major, int minor, int servicePack) {
    OsRequirement r;
    wcscpy(r.platform, platform);
    r.major = major;
    r.minor = minor;
    r.servicePack = servicePack;
    return r;
}

TEST(StatusRules, OperatingSystemMatching) {
    // The major version must be equal, any minor version will do, and the service pack is a
    // minimum: 3 and 2 pass, 1 and none fail. The platform is compared without regard to case but
    // as a whole, so nt does not cover nt_x86-64.
    std::vector<OsRequirement> list{Requirement(L"nt", 5, -1, 2)};
    struct Case {
        const wchar_t* platform;
        int major, minor;
        const wchar_t* servicePack;
        int expected;
    } cases[] = {
        {L"nt", 5, 1, L"Service Pack 3", 1}, {L"NT", 5, 2, L"Service Pack 2", 1},
        {L"nt", 5, 1, L"Service Pack 1", 0}, {L"nt", 5, 1, L"", 0},
        {L"nt", 6, 0, L"Service Pack 3", 0}, {L"nt_x86-64", 5, 1, L"Service Pack 3", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, MatchesOperatingSystem(list, c.platform, c.major, c.minor,
                                                     ServicePackNumber(c.servicePack)))
            << c.platform << " " << c.major << "." << c.minor << " " << c.servicePack;
    }
    // One matching entry is enough. 10.0 passes through the second entry; 6.1 fails it, and the
    // first entry, though open to all versions, is for another platform.
    std::vector<OsRequirement> any{Requirement(L"nt64", -1, -1, -1),
                                   Requirement(L"nt_x86-64", 10, -1, -1)};
    EXPECT_EQ(1, MatchesOperatingSystem(any, L"nt_x86-64", 10, 0, 0));
    EXPECT_EQ(0, MatchesOperatingSystem(any, L"nt_x86-64", 6, 1, 1));
    // An unknown platform arrives as an empty name and matches no entry.
    EXPECT_EQ(0, MatchesOperatingSystem(any, L"", 6, 1, 1));
}

TEST(StatusRules, ServicePackNumberAndPlatformName) {
    EXPECT_EQ(3, ServicePackNumber(L"Service Pack 3"));
    // The number is the first run of digits, whatever text stands around it. Text without digits
    // gives 0, which then fails a minimum of 1 or more.
    EXPECT_EQ(12, ServicePackNumber(L"SP12a"));
    EXPECT_EQ(0, ServicePackNumber(L"Service Pack"));
    EXPECT_EQ(0, ServicePackNumber(L""));
    EXPECT_STREQ(L"nt", PlatformName(VER_PLATFORM_WIN32_NT, PROCESSOR_ARCHITECTURE_INTEL));
    EXPECT_STREQ(L"nt64", PlatformName(VER_PLATFORM_WIN32_NT, PROCESSOR_ARCHITECTURE_IA64));
    EXPECT_STREQ(L"nt_x86-64", PlatformName(VER_PLATFORM_WIN32_NT, PROCESSOR_ARCHITECTURE_AMD64));
    EXPECT_STREQ(L"", PlatformName(VER_PLATFORM_WIN32_NT, PROCESSOR_ARCHITECTURE_ARM));
    // Outside the NT family the name is empty even for a known processor.
    EXPECT_STREQ(L"", PlatformName(VER_PLATFORM_WIN32_WINDOWS, PROCESSOR_ARCHITECTURE_INTEL));
}

TEST(StatusRules, PackageVersionAgainstTheInstalledFile) {
    struct Case {
        const wchar_t* package;
        DWORD high, low;
        int expected;
    } cases[] = {
        {L"2.1", 0x00020001, 0x00000000, 1},
        {L"2.1.0.5", 0x00020001, 0x00000004, 0},
        {L"2.1.0.5", 0x00030000, 0x00000000, 2},
        {L"2..1...0.5", 0x00020001, 0x00000005, 1},
        {L"2.1.0.5", 0x00020001, 0x00000006, 2},
        {L"65537.1", 0x00010001, 0x00000000, 1},  // each number is kept in 16 bits
        {L"...", 0x00020001, 0x00000000, 0},
        {L"", 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ComparePackageVersion(c.package, c.high, c.low)) << c.package;
    EXPECT_EQ(0, ComparePackageVersion(nullptr, 0, 0));
}

TEST(StatusRules, LeadingDecimalNeverOverflows) {
    EXPECT_EQ(9ul, LeadingDecimal(L"9"));
    EXPECT_EQ(12ul, LeadingDecimal(L"12 users"));
    EXPECT_EQ(0ul, LeadingDecimal(L"none"));
    // A sign is no digit, so reading stops before the number begins.
    EXPECT_EQ(0ul, LeadingDecimal(L"-3"));
    // A value too large for 32 bits stays at the maximum and does not wrap round.
    EXPECT_EQ(0xFFFFFFFFul, LeadingDecimal(L"99999999999999999999"));
}

TEST(TextProperties, CopiedOnlyWhenTheyFitWithTheirTerminator) {
    struct Case {
        const wchar_t* text;
        // Counted in characters with the terminator, so Kiln needs 4 + 1 = 5. Empty and null texts
        // are refused whatever the room.
        size_t size;
        int result;
    } cases[] = {{L"Kiln", 4, 0}, {L"Kiln", 5, 1}, {L"Kiln", 6, 1}, {L"", 5, 0}, {nullptr, 5, 0}};
    for (const Case& c : cases) {
        wchar_t buffer[8];
        // The filler shows whether a refused copy wrote to the buffer.
        wmemset(buffer, L'#', 8);
        EXPECT_EQ(c.result, CopyTextProperty(c.text, buffer, c.size)) << c.size;
        if (c.result) {
            EXPECT_STREQ(c.text, buffer);
        } else {
            EXPECT_EQ(L'#', buffer[0]);
        }
    }
}

TEST(TextProperties, BoundedCopyStopsAtTheSize) {
    wchar_t buffer[6];
    wmemset(buffer, L'#', 6);
    // A size of 5 leaves four characters and the terminator; the sixth place must keep its filler.
    CopyBounded(L"a long text", buffer, 5);
    EXPECT_STREQ(L"a lo", buffer);
    EXPECT_EQ(L'#', buffer[5]);
    // Null clears the buffer here, whereas CopyTextProperty leaves it as it was.
    CopyBounded(nullptr, buffer, 5);
    EXPECT_STREQ(L"", buffer);
}

// A three-letter extension has its last letter replaced by an underscore, and a shorter one gets
// the underscore added. A name without a dot gains both dot and underscore. Only the part after
// the last dot counts, so tar.gz becomes tar.gz_.
TEST(PnpRules, CompressedNames) {
    struct Case {
        const wchar_t* name;
        const wchar_t* compressed;
    } cases[] = {{L"drv.sys", L"drv.sy_"},
                 {L"a.hl", L"a.hl_"},
                 {L"readme", L"readme._"},
                 {L"x.", L"x._"},
                 {L"archive.tar.gz", L"archive.tar.gz_"}};
    for (const Case& c : cases)
        EXPECT_STREQ(c.compressed, CompressedFileName(c.name).c_str()) << c.name;
}

// Five additions leave three entries. The exact repeat is dropped, but the lower-case form stays
// because the comparison heeds case. The eight-digit device id adds no entry of its own, and the
// seven-character one is stored with an asterisk in front.
TEST(PnpRules, HardwareIdsKeepOneOfEachExactText) {
    PnpDriverInstaller installer(L"kiln.inf", 5);
    installer.AddHardwareId(L"PCI\\VEN_7A5C&DEV_3E10");
    installer.AddHardwareId(L"PCI\\VEN_7A5C&DEV_3E10");
    installer.AddHardwareId(L"pci\\ven_7a5c&dev_3e10");
    installer.AddDeviceId(L"7A5C3E10");
    installer.AddDeviceId(L"ABC1234");
    ASSERT_EQ(3u, installer.HardwareIds().size());
    EXPECT_STREQ(L"pci\\ven_7a5c&dev_3e10", installer.HardwareIds()[1].c_str());
    EXPECT_STREQ(L"*ABC1234", installer.HardwareIds()[2].c_str());
}

TEST(InfRules, LinkNamesStayOneLevelInsideTheProgramsFolder) {
    for (const wchar_t* good : {L"Tool", L"Kiln Tools", L"a.b"})
        EXPECT_TRUE(IsPlainLinkName(good)) << good;
    // Separators, a drive colon and the dot names could each lead out of the folder the link
    // belongs in. A dot inside a name, as in a.b, is harmless.
    for (const wchar_t* bad : {L"", L".", L"..", L"..\\Startup", L"a/b", L"C:evil", L"x\\y"})
        EXPECT_FALSE(IsPlainLinkName(bad)) << bad;
    EXPECT_FALSE(IsPlainLinkName(nullptr));
}

// Every error notification is recorded and skipped, so that no file operation is retried
// without end; only the first request for media is answered as if it were there.
TEST(InfRules, FileQueueCallbackSkipsEveryError) {
    InfFile inf(L"C:\\absent-ksvra.inf");  // clears the state of the last install
    InstallErrorList().clear();
    FILEPATHS_W paths{};
    paths.Source = L"C:\\src\\a.sys";
    paths.Target = L"C:\\dst\\a.sys";
    // The setup API hands the callback its FILEPATHS_W as an integer parameter, so the test passes
    // the address the same way.
    auto p = reinterpret_cast<UINT_PTR>(&paths);
    EXPECT_EQ(UINT(FILEOP_SKIP), FileQueueCallback(&inf, SPFILENOTIFY_COPYERROR, p, 0));
    EXPECT_EQ(UINT(FILEOP_SKIP), FileQueueCallback(&inf, SPFILENOTIFY_DELETEERROR, p, 0));
    EXPECT_EQ(UINT(FILEOP_SKIP), FileQueueCallback(&inf, SPFILENOTIFY_RENAMEERROR, p, 0));
    EXPECT_EQ(UINT(FILEOP_SKIP), FileQueueCallback(&inf, SPFILENOTIFY_BACKUPERROR, p, 0));
    // An ordinary notification lets the operation go ahead and adds no line to the list.
    EXPECT_EQ(UINT(FILEOP_DOIT), FileQueueCallback(&inf, SPFILENOTIFY_STARTCOPY, p, 0));
    std::vector<std::wstring> lines;
    for (const WideString& l : InstallErrorList()) lines.push_back(l.c_str());
    // The lines keep the order of the calls. A delete error names the target alone, the other
    // three name source and target.
    EXPECT_EQ((std::vector<std::wstring>{L"File Copy Error: C:\\src\\a.sys --> C:\\dst\\a.sys",
                                         L"File Delete Error: C:\\dst\\a.sys",
                                         L"File Rename Error: C:\\src\\a.sys --> C:\\dst\\a.sys",
                                         L"File Backup Error: C:\\src\\a.sys --> C:\\dst\\a.sys"}),
              lines);
}

}  // namespace
