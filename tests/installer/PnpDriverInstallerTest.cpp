/*
 * Stages driver packages with PnpDriverInstaller and checks which files are listed and copied,
 * then checks the access rights of protected folders. Put writes the source files beside the test
 * program, where the installer looks for them, and records them so that the fixture can delete
 * them after each test. CopyDriverPackage then reads the INF and copies what it names to a folder
 * below Package. The staged copies and the protected folders are left on disk.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "inf/PnpDriverInstaller.h"
#include "system/SystemQueries.h"

namespace {

using namespace ksvra_test;

// Holds only the staged copies; no source file is written here, so it also serves as a current
// directory without package files.
const wchar_t Package[] = L"C:\\ksvra-pnp";

// Package files are the plug-in's neighbours, here the test program's.
std::vector<std::wstring>& Written() {
    // Shared by Put and TearDown and emptied after each test.
    static std::vector<std::wstring> written;
    return written;
}

std::wstring Put(const wchar_t* name, const std::string& text = "x") {
    std::wstring path = ProgramDirectory() + L"\\" + name;
    EXPECT_TRUE(WriteFileBytes(path, text.data(), text.size()));
    Written().push_back(path);
    return path;
}

class PnpDriverPackage : public ::testing::Test {
protected:
    void SetUp() override { CreateDirectoryW(Package, nullptr); }
    // Runs even when an ASSERT has ended the test early, so a leftover source file cannot make a
    // missing file look present in the next test.
    void TearDown() override {
        for (const std::wstring& path : Written()) DeleteFileW(path.c_str());
        Written().clear();
    }
};

std::vector<std::wstring> Texts(const std::vector<WideString>& list) {
    std::vector<std::wstring> out;
    for (const WideString& s : list) out.push_back(s.c_str());
    return out;
}

std::wstring DaclOf(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return L"(unreadable)";
    wchar_t* text = nullptr;
    std::wstring out = L"(none)";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        out = text;
        LocalFree(text);
    }
    // The access list points into this descriptor, so it is released with it and must not be freed
    // on its own.
    LocalFree(sd);
    return out;
}

const char Inf[] =
    "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\nCatalogFile.ntx86=kpnp.cat\r\n\r\n"
    "[Install]\r\nCopyFiles=@kpnp.sys,Files.Extra\r\nCopyFiles=Files.More,Files.Empty,"
    "NoSuchSection\r\n\r\n"
    "[Files.Extra]\r\nkpnp.dll\r\nkpnp.hlp,kpnp_src.hlp\r\n\r\n"
    "[Files.More]\r\nkpnpreadme\r\n\r\n[Files.Empty]\r\n\r\n";

TEST_F(PnpDriverPackage, ListsTheInfItsCatalogAndEveryFileWithCompressedNames) {
    Put(L"kpnp.inf", Inf);
    for (const wchar_t* f : {L"kpnp.cat", L"kpnp.sys", L"kpnp.dll", L"kpnp_src.hlp", L"kpnpreadme"})
        Put(f);
    PnpDriverInstaller installer(L"kpnp.inf", 1);
    std::wstring target = std::wstring(Package) + L"\\staged\\level";
    // The current directory holds nothing of the package.
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(Package);
    int copied = installer.CopyDriverPackage(target.c_str());
    // Restored before the ASSERT, which could otherwise leave later tests in the wrong directory.
    SetCurrentDirectoryW(previous);
    ASSERT_EQ(1, copied);
    // Each source is followed by its compressed name, whether that file exists or not. The last
    // character of the extension becomes an underscore, so kpnp.sys gives kpnp.sy_, and a name
    // without extension gets "._" added.
    EXPECT_EQ(
        (std::vector<std::wstring>{L"kpnp.inf", L"kpnp.in_", L"kpnp.cat", L"kpnp.ca_", L"kpnp.sys",
                                   L"kpnp.sy_", L"kpnp.dll", L"kpnp.dl_", L"kpnp_src.hlp",
                                   L"kpnp_src.hl_", L"kpnpreadme", L"kpnpreadme._"}),
        Texts(installer.DriverFiles()));
    for (const wchar_t* f :
         {L"kpnp.inf", L"kpnp.cat", L"kpnp.sys", L"kpnp.dll", L"kpnp_src.hlp", L"kpnpreadme"})
        EXPECT_TRUE(FileExists((target + L"\\" + f).c_str())) << f;
    // The copy keeps the source name; the target name of the INF line is not used for staging.
    EXPECT_FALSE(FileExists((target + L"\\kpnp.hlp").c_str()));
}

TEST_F(PnpDriverPackage, AFileMissingInBothNamesFailsTheCopy) {
    Put(L"kpnp2.inf",
        "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\n\r\n"
        "[Install]\r\nCopyFiles=@present.sys,@absent.sys,@packed.sys\r\n");
    Put(L"present.sys");
    Put(L"packed.sy_");
    PnpDriverInstaller installer(L"kpnp2.inf", 0);
    std::wstring target = std::wstring(Package) + L"\\staged2";
    // The missing file fails the result but does not stop the work: packed.sys comes after
    // absent.sys in the INF and is still staged, under its compressed name.
    EXPECT_EQ(0, installer.CopyDriverPackage(target.c_str()));
    EXPECT_TRUE(FileExists((target + L"\\present.sys").c_str()));
    EXPECT_TRUE(FileExists((target + L"\\packed.sy_").c_str()));

    Put(L"absent.sys");
    PnpDriverInstaller complete(L"kpnp2.inf", 0);
    EXPECT_EQ(1, complete.CopyDriverPackage(target.c_str()));
}

TEST_F(PnpDriverPackage, AReadOnlyCopyIsOverwritten) {
    Put(L"kpnp3.inf",
        "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\n\r\n"
        "[Install]\r\nCopyFiles=@ro.sys\r\n");
    Put(L"ro.sys", "new");
    std::wstring target = std::wstring(Package) + L"\\staged3";
    CreateDirectoryW(target.c_str(), nullptr);
    std::wstring old = target + L"\\ro.sys";
    WriteFileBytes(old, "old", 3);
    // CopyFileW refuses a read-only destination, so the installer has to deal with the attribute
    // before it can replace the file.
    SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_READONLY);
    PnpDriverInstaller installer(L"kpnp3.inf", 0);
    EXPECT_EQ(1, installer.CopyDriverPackage(target.c_str()));
    std::vector<unsigned char> bytes = ReadFileBytes(old);
    EXPECT_EQ("new", std::string(bytes.begin(), bytes.end()));
}

TEST(PnpStagingFolder, MadeWithEveryLevelForAdministratorsAndTheSystemOnly) {
    std::wstring system = SystemDirectory();
    // The staging folder is on the system drive, taken from the first two characters of the system
    // directory, such as "C:".
    EXPECT_EQ(system.substr(0, 2) + L"\\VADIRIVAR\\pnpdrvs", PnpStagingFolder().c_str());
    // The process id makes the top folder new, so all three levels have to be created by the call.
    std::wstring deep =
        std::wstring(L"C:\\ksvra-stage-") + std::to_wstring(GetCurrentProcessId()) + L"\\one\\two";
    ASSERT_EQ(1, CreateProtectedFolder(deep.c_str()));
    DWORD attributes = GetFileAttributesW(deep.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // wine keeps a folder's access as its file mode: what shows is the system and the owner
    // (the administrator here), and no one else.
    std::wstring dacl = DaclOf(deep);
    // In this notation SY is the local system, WD everyone, BU the built-in users and AU
    // authenticated users. Finding SY also shows that the list was really read, which the searches
    // for absent entries cannot show.
    EXPECT_NE(std::wstring::npos, dacl.find(L";;;SY)")) << dacl;
    EXPECT_EQ(std::wstring::npos, dacl.find(L";;;WD)")) << dacl;
    EXPECT_EQ(std::wstring::npos, dacl.find(L";;;BU)")) << dacl;
    EXPECT_EQ(std::wstring::npos, dacl.find(L";;;AU)")) << dacl;
    // So is every level it made above the last one.
    std::wstring parent = deep.substr(0, deep.rfind(L'\\'));
    EXPECT_EQ(std::wstring::npos, DaclOf(parent).find(L";;;WD)")) << DaclOf(parent);
    EXPECT_EQ(1, IsOwnedByAdministrators(parent.c_str()));
    // A folder that was there already is protected the same way.
    std::wstring existing =
        std::wstring(L"C:\\ksvra-stage-open-") + std::to_wstring(GetCurrentProcessId());
    // The folder has to be made here with default access; if it were left from elsewhere, the
    // check would not show that CreateProtectedFolder changed it.
    ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr));
    ASSERT_EQ(1, CreateProtectedFolder(existing.c_str()));
    EXPECT_EQ(std::wstring::npos, DaclOf(existing).find(L";;;WD)")) << DaclOf(existing);
    // A file where the folder should be is no folder.
    std::wstring file = existing + L"\\plain";
    WriteFileBytes(file, "x", 1);
    EXPECT_EQ(0, CreateProtectedFolder(file.c_str()));
}

}  // namespace
