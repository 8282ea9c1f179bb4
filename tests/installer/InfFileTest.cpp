/*
 * Runs InfFile against small INF files written for each test and checks what the installs leave on
 * the system: copied files, services, root devices, registry values and Start-menu links. Most
 * tests write an INF with WriteInf, install it, and then compare the answer, the reboot flag and
 * the recorded error lines. Calls to the class driver setup are seen through a registry key:
 * Script sets the results it is to give, and RecordedCalls reads back what it was asked. The
 * installs work on the real system folder and registry, so the fixture and the tests must remove
 * what they create.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "flow/ComponentInstaller.h"
#include "inf/InfFile.h"
#include "system/RegistryKey.h"
#include "system/Service.h"
#include "system/SystemQueries.h"

namespace {

using namespace ksvra_test;

const wchar_t Folder[] = L"C:\\ksvra-inf";
const wchar_t RecorderKey[] = L"SOFTWARE\\KsvraTest\\ClassDriverSetup";

// Common head of the test INFs. DefaultDestDir=11 sends the copied files to the system directory,
// which is why the tests look for them there. Source disk 1 has no path of its own, so the sources
// lie beside the INF in Folder.
const char VersionSection[] =
    "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\nClass=LegacyDriver\r\n"
    "ClassGUID={8ECC055D-047F-11D1-A537-0000F8753ED1}\r\n\r\n"
    "[DestinationDirs]\r\nDefaultDestDir=11\r\n\r\n"
    "[SourceDisksNames]\r\n1=%Disk%,,,\r\n\r\n[Strings]\r\nDisk=\"Kiln disk\"\r\n\r\n";

std::wstring WriteInf(const wchar_t* name, const std::string& text) {
    CreateDirectoryW(Folder, nullptr);
    std::wstring path = std::wstring(Folder) + L"\\" + name;
    // A failed write is reported but does not stop the test, since a function that returns a value
    // cannot use ASSERT.
    EXPECT_TRUE(WriteFileBytes(path, text.data(), text.size()));
    return path;
}

// Copies the recorded install errors into standard strings, so that whole lists can be compared
// and printed.
std::vector<std::wstring> Lines() {
    std::vector<std::wstring> out;
    for (const WideString& l : InstallErrorList()) out.push_back(l.c_str());
    return out;
}

// Returns the recorded calls in their order. An absent key or value gives an empty list, which the
// tests read as no call made.
std::vector<std::wstring> RecordedCalls() {
    std::vector<std::wstring> calls;
    std::vector<wchar_t> data(65536, L'\0');
    // The size offered is two characters less than the zero-filled buffer, so the list always ends
    // in an empty string and the loop below stops inside the buffer.
    DWORD size = static_cast<DWORD>((data.size() - 2) * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, RecorderKey, L"Calls", RRF_RT_REG_MULTI_SZ, nullptr,
                     data.data(), &size) != ERROR_SUCCESS)
        return calls;
    for (const wchar_t* c = data.data(); *c; c += wcslen(c) + 1) calls.emplace_back(c);
    return calls;
}

// Registers the legacy driver class before each test and clears the recorder key on both sides, so
// neither recorded calls nor scripted results pass from one test to the next.
class InfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryW(Folder, nullptr);
        RegisterSetupClass(LegacyDriverClass, L"LegacyDriver");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, RecorderKey);
    }
    void TearDown() override {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, RecorderKey);
        // Services and root devices outlive the test process. One left behind would change the
        // next run, because an existing instance key makes the install skip the root device.
        for (const wchar_t* name : {L"ksvraleg", L"ksvrasec"}) {
            Service(name).Delete(1);
            std::wstring instance = std::wstring(L"ROOT\\LEGACY_") + name + L"\\0000";
            RemoveDevice(instance.c_str());
        }
    }
    // Sets a result for the class driver setup to give. It must be called after SetUp, which
    // deletes the key; a value then holds for all later installs in the same test until it is
    // overwritten.
    static void Script(const wchar_t* name, DWORD value) {
        RegistryKey(HKEY_LOCAL_MACHINE, RecorderKey).WriteDword(name, value);
    }
    // A legacy driver: one file, its service and its device settings.
    static std::string LegacyInf() {
        // The 2 in AddService marks the service as the device's function driver. The service is a
        // kernel driver (type 1) started on demand (3), and Depth=4 is written relative to the
        // device's settings key, where the test looks for it.
        return std::string(VersionSection) +
               "[SourceDisksFiles]\r\nksvraleg.sys=1\r\n\r\n"
               "[Install]\r\nCopyFiles=Install.Files\r\n\r\n"
               "[Install.Files]\r\nksvraleg.sys\r\n\r\n"
               "[Install.Services]\r\nAddService=ksvraleg,2,Service.Install\r\n\r\n"
               "[Service.Install]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=1\r\n"
               "ServiceBinary=%11%\\ksvraleg.sys\r\n\r\n"
               "[Install.SoftwareSettings]\r\nAddReg=Settings.Reg\r\n\r\n"
               "[Settings.Reg]\r\nHKR,,\"Depth\",0x00010001,4\r\n";
    }
};

TEST_F(InfFileTest, EveryCopyFilesSectionRunsAndAMissingFileFailsTheInstall) {
    for (const wchar_t* f : {L"ksvra-one.dat", L"ksvra-two.dat"})
        WriteFileBytes(std::wstring(Folder) + L"\\" + f, "1", 1);
    // The absent file stands in the first section, so the copy of ksvra-two.dat shows that the
    // second section still runs after the first has failed.
    std::wstring path = WriteInf(
        L"two.inf",
        std::string(VersionSection) +
            "[SourceDisksFiles]\r\nksvra-absent.dat=1\r\nksvra-one.dat=1\r\nksvra-two.dat=1\r\n\r\n"
            "[First]\r\nCopyFiles=First.Files\r\n\r\n[First.Files]\r\nksvra-one.dat\r\nksvra-"
            "absent.dat\r\n\r\n"
            "[Second]\r\nCopyFiles=Second.Files\r\n\r\n[Second.Files]\r\nksvra-two.dat\r\n");
    std::wstring system = SystemDirectory();
    InfFile inf(path.c_str());
    ASSERT_TRUE(inf.IsOpen());
    EXPECT_EQ((std::vector<WideString>{L"First", L"Second"}), inf.CopyFilesSections());
    // 7 is neither answer the install can give, so reading 0 afterwards proves that the call wrote
    // the flag even though it failed.
    int reboot = 7;
    EXPECT_EQ(0, inf.InstallLegacyDriver(&reboot));
    EXPECT_EQ(0, reboot);
    std::vector<std::wstring> lines = Lines();
    // Exactly one line: the two files that were copied add nothing, and the failure is recorded
    // once.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(
        L"File Copy Error: C:\\ksvra-inf\\ksvra-absent.dat --> " + system + L"\\ksvra-absent.dat",
        lines[0]);
    for (const wchar_t* f : {L"\\ksvra-one.dat", L"\\ksvra-two.dat"}) {
        EXPECT_TRUE(FileExists((system + f).c_str())) << f;
        DeleteFileW((system + f).c_str());
    }
}

// The first request for the media of a missing file is answered as if it were there; the
// second fails the install instead of asking again.
TEST_F(InfFileTest, ASecondRequestForMediaFailsTheInstall) {
    std::wstring path =
        WriteInf(L"media.inf",
                 std::string(VersionSection) +
                     "[SourceDisksFiles]\r\nksvra-gone.dat=1\r\n\r\n"
                     "[First]\r\nCopyFiles=First.Files\r\n\r\n[First.Files]\r\nksvra-gone.dat\r\n");
    int reboot = 7;
    EXPECT_EQ(0, InfFile(path.c_str()).InstallLegacyDriver(&reboot));
    EXPECT_FALSE(FileExists((SystemDirectory() + L"\\ksvra-gone.dat").c_str()));
}

// wine's setup API never delays a file operation: a file in use is a copy error. Windows
// copies it at the next restart and says so with SPFILENOTIFY_FILEOPDELAYED; this stand-in
// for the setup API's install does the same, over the real one, so the plug-in's own path
// from that notification to the install's answer runs.
PSP_FILE_CALLBACK_W pluginCallback = nullptr;
using InstallFromSectionFn = BOOL(WINAPI*)(HWND, HINF, PCWSTR, UINT, HKEY, PCWSTR, UINT,
                                           PSP_FILE_CALLBACK_W, PVOID, HDEVINFO, PSP_DEVINFO_DATA);
// Filled in by RedirectImport, and needed again at the end of the test to put the import back.
InstallFromSectionFn realInstallFromSection = nullptr;

// Turns a copy error caused by a file in use into a delayed copy; every other notification goes to
// the plug-in's callback unchanged. If a step of the delayed copy fails, the original copy error
// is passed on as well.
UINT CALLBACK DelayingCallback(PVOID context, UINT notification, UINT_PTR first, UINT_PTR second) {
    auto* paths = reinterpret_cast<FILEPATHS_W*>(first);
    if (notification == SPFILENOTIFY_COPYERROR && paths &&
        paths->Win32Error == ERROR_SHARING_VIOLATION) {
        wchar_t folder[MAX_PATH], temp[MAX_PATH];
        // A unique number of 0 makes GetTempFileNameW create the file, so the copy over it must be
        // allowed to overwrite. The temporary file has to stay, since it is the source of the move
        // at the restart.
        if (GetTempPathW(MAX_PATH, folder) && GetTempFileNameW(folder, L"SET", 0, temp) &&
            CopyFileW(paths->Source, temp, FALSE) &&
            MoveFileExW(temp, paths->Target, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            // The plug-in learns of the delay here; its return value does not matter, because the
            // setup API is told to skip the file and go on.
            pluginCallback(context, SPFILENOTIFY_FILEOPDELAYED, first, 0);
            return FILEOP_SKIP;
        }
    }
    return pluginCallback(context, notification, first, second);
}

BOOL WINAPI DelayingInstallFromSection(HWND owner, HINF inf, PCWSTR section, UINT flags, HKEY key,
                                       PCWSTR source, UINT style, PSP_FILE_CALLBACK_W callback,
                                       PVOID context, HDEVINFO set, PSP_DEVINFO_DATA device) {
    // Saved before the real install starts, since DelayingCallback is called during it. A null
    // callback stays null, so there is nothing to forward in that case.
    pluginCallback = callback;
    return realInstallFromSection(owner, inf, section, flags, key, source, style,
                                  callback ? DelayingCallback : nullptr, context, set, device);
}

TEST_F(InfFileTest, AFileInUseIsCopiedAtTheRestartAndTheInstallAsksForIt) {
    WriteFileBytes(std::wstring(Folder) + L"\\ksvra-busy.sys", "new", 3);
    std::wstring path = WriteInf(
        L"busy.inf", std::string(VersionSection) +
                         "[SourceDisksFiles]\r\nksvra-busy.sys=1\r\n\r\n"
                         "[Install]\r\nCopyFiles=Install.Files\r\n\r\n"
                         "[Install.Files]\r\nksvra-busy.sys\r\n");
    std::wstring target = SystemDirectory() + L"\\ksvra-busy.sys";
    ASSERT_TRUE(WriteFileBytes(target, "old", 3));
    // Share mode 0 makes every other open of the target fail with a sharing violation for as long
    // as this handle is open, which is the error DelayingCallback waits for.
    HANDLE busy = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, busy);
    // The installer code runs inside the test program here, so it is this program's own import
    // that is redirected, not one of the plug-in DLL.
    ASSERT_TRUE(RedirectImport(GetModuleHandleW(nullptr), "setupapi.dll",
                               "SetupInstallFromInfSectionW",
                               reinterpret_cast<void*>(&DelayingInstallFromSection),
                               reinterpret_cast<void**>(&realInstallFromSection)));
    ComponentInstaller installer;
    installer.SetInfFile(path.c_str(), InfTypeLegacy);
    // The marker text shows whether Install wrote to the buffer; an install that only needs a
    // restart must leave it alone.
    wchar_t errorText[192] = L"untouched";
    int result = installer.Install(0, nullptr, errorText, 0, L"en");
    void* unused = nullptr;
    // The import is put back before the first check, so a failing assertion cannot leave later
    // tests with the delaying version.
    RedirectImport(GetModuleHandleW(nullptr), "setupapi.dll", "SetupInstallFromInfSectionW",
                   reinterpret_cast<void*>(realInstallFromSection), &unused);
    // The target cannot be read or deleted until this exclusive handle is closed.
    CloseHandle(busy);
    // 2 is the answer for an install that succeeded but needs a restart.
    EXPECT_EQ(2, result);
    EXPECT_STREQ(L"untouched", errorText);
    EXPECT_TRUE(Lines().empty());
    // The copy waits for the restart; the file in use is left as it was.
    std::vector<unsigned char> now = ReadFileBytes(target);
    EXPECT_EQ("old", std::string(now.begin(), now.end()));
    std::vector<wchar_t> pending(32768, L'\0');
    DWORD size = static_cast<DWORD>((pending.size() - 2) * sizeof(wchar_t));
    ASSERT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                           L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                           pending.data(), &size));
    bool named = false;
    for (const wchar_t* p = pending.data(); *p; p += wcslen(p) + 1)
        named = named || wcsstr(p, L"ksvra-busy.sys") != nullptr;
    EXPECT_TRUE(named);
    DeleteFileW(target.c_str());
}

TEST_F(InfFileTest, LegacyDriverWithItsRootDeviceServiceAndSettings) {
    // The file only has to be there to be copied; the service is started on demand, so two bytes
    // do.
    WriteFileBytes(std::wstring(Folder) + L"\\ksvraleg.sys", "MZ", 2);
    std::wstring path = WriteInf(L"legacy.inf", LegacyInf());
    InfFile inf(path.c_str());
    ASSERT_TRUE(inf.IsOpen());
    EXPECT_STREQ(L"LegacyDriver", inf.GetClass());
    wchar_t name[64];
    ASSERT_EQ(1, inf.GetServiceName(nullptr, name, 64));
    EXPECT_STREQ(L"ksvraleg", name);
    // ksvraleg has 8 characters and needs 9 with its terminator, so a buffer of 8 is one too short
    // and the call answers 0 instead of cutting the name.
    EXPECT_EQ(0, inf.GetServiceName(nullptr, name, 8));  // does not fit
    int start = 0;
    EXPECT_EQ(1, inf.GetServiceStartType(nullptr, &start));
    EXPECT_EQ(3, start);
    int reboot = 7;
    ASSERT_EQ(1, inf.InstallLegacyDriver(&reboot)) << (Lines().empty() ? L"" : Lines()[0]);
    EXPECT_EQ(0, reboot);
    // Comparing the whole list checks the order too: the driver is selected for the device first
    // and installed second, each once.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"select ROOT\\LEGACY_KSVRALEG\\0000 C:\\ksvra-inf\\legacy.inf 01030000",
                  L"install ROOT\\LEGACY_KSVRALEG\\0000"}),
              RecordedCalls());
    EXPECT_TRUE(DeviceExists(L"ROOT\\LEGACY_KSVRALEG\\0000"));
    EXPECT_EQ(1, Service(L"ksvraleg").Exists());
    DWORD depth = 0;
    // The INF's relative HKR entry ends up in Device0 below the service's own key.
    EXPECT_EQ(1, RegistryKey(L"System\\CurrentControlSet\\Services\\ksvraleg\\Device0")
                     .ReadDword(L"Depth", &depth));
    EXPECT_EQ(4u, depth);

    // With its instance key there, the next install makes no second root device; a service
    // that exists already does not fail it.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, RecorderKey);
    InfFile again(path.c_str());
    EXPECT_EQ(1, again.InstallLegacyDriver(&reboot));
    EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(InfFileTest, AFailedClassInstallLeavesNoDeviceAndARestartIsReported) {
    WriteFileBytes(std::wstring(Folder) + L"\\ksvraleg.sys", "MZ", 2);
    std::wstring path = WriteInf(L"legacy.inf", LegacyInf());
    // Selecting succeeds and installing fails. Both calls are therefore recorded, and the root
    // device made for them must be gone again; if it stayed, the next install would find its
    // instance key and skip the device.
    Script(L"InstallResult", 0);
    int reboot = 7;
    EXPECT_EQ(0, InfFile(path.c_str()).InstallLegacyDriver(&reboot));
    EXPECT_EQ(2u, RecordedCalls().size());
    EXPECT_FALSE(DeviceExists(L"ROOT\\LEGACY_KSVRALEG\\0000"));

    Script(L"InstallResult", 1);
    // Now the selection itself fails, which must clean up the device in the same way.
    Script(L"SelectResult", 0);
    EXPECT_EQ(0, InfFile(path.c_str()).InstallLegacyDriver(&reboot));
    EXPECT_FALSE(DeviceExists(L"ROOT\\LEGACY_KSVRALEG\\0000"));

    Script(L"SelectResult", 1);
    // The restart request comes from the device's install flags and not from a delayed file. The
    // install still answers 1 and reports the restart only through the flag.
    Script(L"InstallFlags", DI_NEEDREBOOT);
    EXPECT_EQ(1, InfFile(path.c_str()).InstallLegacyDriver(&reboot));
    EXPECT_EQ(1, reboot);
}

TEST_F(InfFileTest, AnInfWithoutServiceInstallsWithoutRootDevice) {
    WriteFileBytes(std::wstring(Folder) + L"\\ksvraleg.sys", "MZ", 2);
    // Without an AddService entry there is no service to name a root device after, so the files
    // are copied and the class driver setup is not called.
    std::wstring path = WriteInf(
        L"noservice.inf",
        std::string(VersionSection) +
            "[SourceDisksFiles]\r\nksvraleg.sys=1\r\n\r\n"
            "[Install]\r\nCopyFiles=Install.Files\r\n\r\n[Install.Files]\r\nksvraleg.sys\r\n");
    int reboot = 7;
    EXPECT_EQ(1, InfFile(path.c_str()).InstallLegacyDriver(&reboot));
    EXPECT_TRUE(RecordedCalls().empty());
}

TEST_F(InfFileTest, ASectionInstallFindsItsServicesIgnoringCase) {
    std::string services =
        "[Service.Install]\r\nServiceType=16\r\nStartType=3\r\nErrorControl=1\r\n"
        "ServiceBinary=%11%\\notepad.exe\r\n";
    // The section is installed as Setup but its services stand under setup.services, so the
    // service appears only if the two names are matched without regard to case.
    std::wstring path = WriteInf(
        L"section.inf", std::string(VersionSection) +
                            "[Setup]\r\nAddReg=Setup.Reg\r\n\r\n[Setup.Reg]\r\nHKLM,"
                            "\"SOFTWARE\\KsvraTest\\Section\",\"Ran\",0x00010001,1\r\n\r\n"
                            "[setup.services]\r\nAddService=ksvrasec,,Service.Install\r\n\r\n" +
                            services);
    int reboot = 7;
    EXPECT_EQ(1, InfFile(path.c_str()).InstallSection(L"Setup", &reboot, 1));
    EXPECT_EQ(1, Service(L"ksvrasec").Exists());
    DWORD ran = 0;
    EXPECT_EQ(1, RegistryKey(L"SOFTWARE\\KsvraTest\\Section").ReadDword(L"Ran", &ran));
    // Deleted at once, so that its absence after the second install proves that INF added nothing.
    Service(L"ksvrasec").Delete(1);

    // Here Setup.Services exists but holds no AddService, and the AddService stands in a section
    // unrelated to Setup. The install must succeed without borrowing that entry.
    std::wstring other = WriteInf(
        L"section2.inf", std::string(VersionSection) +
                             "[Setup]\r\nAddReg=Setup.Reg\r\n\r\n[Setup.Reg]\r\nHKLM,"
                             "\"SOFTWARE\\KsvraTest\\Section\",\"Ran\",0x00010001,2\r\n\r\n"
                             "[Setup.Services]\r\nOther=ksvrasec\r\n\r\n[Elsewhere]\r\nAddService="
                             "ksvrasec,,Service.Install\r\n\r\n" +
                             services);
    EXPECT_EQ(1, InfFile(other.c_str()).InstallSection(L"Setup", &reboot, 1));
    EXPECT_EQ(0, Service(L"ksvrasec").Exists());
}

TEST_F(InfFileTest, SuppressedDeleteErrorsAreNeitherRecordedNorFatal) {
    // The empty AddReg gives the install nothing to do; it is run only to set how the object
    // treats delete errors.
    std::wstring path =
        WriteInf(L"plain.inf", std::string(VersionSection) + "[Setup]\r\nAddReg=\r\n");
    InfFile inf(path.c_str());
    int reboot = 0;
    ASSERT_EQ(1, inf.InstallSection(L"Setup", &reboot, 1));
    FILEPATHS_W paths{};
    paths.Target = L"C:\\locked.dat";
    // The callback is called directly with the InfFile as its context. The last argument of the
    // install before it, 1, still applies: the error is skipped and not recorded.
    EXPECT_EQ(UINT(FILEOP_SKIP), FileQueueCallback(&inf, SPFILENOTIFY_DELETEERROR,
                                                   reinterpret_cast<UINT_PTR>(&paths), 0));
    EXPECT_TRUE(Lines().empty());
    // With 0 the same notification is recorded, which shows that each install sets the choice
    // anew.
    EXPECT_EQ(1, inf.InstallSection(L"Setup", &reboot, 0));
    FileQueueCallback(&inf, SPFILENOTIFY_DELETEERROR, reinterpret_cast<UINT_PTR>(&paths), 0);
    EXPECT_EQ((std::vector<std::wstring>{L"File Delete Error: C:\\locked.dat"}), Lines());
}

// Section names are listed whatever their number: the list grows until all of them fit.
TEST_F(InfFileTest, SectionsBeyondAnyFixedListAreFound) {
    std::string text(VersionSection);
    // The 1200 names take 31,290 characters with their terminators, far more than a small fixed
    // buffer holds. The wanted section comes last, so a list cut short would lose it.
    for (int i = 0; i < 1200; ++i)
        text += "[Filler.Section.Number." + std::to_string(i) + "]\r\nx=1\r\n";
    text +=
        "[Late.Services]\r\nAddService=ksvralate,,Late.Install\r\n\r\n[Late.Install]"
        "\r\nServiceType=16\r\n";
    std::wstring path = WriteInf(L"many.inf", text);
    InfFile inf(path.c_str());
    ASSERT_TRUE(inf.IsOpen());
    EXPECT_EQ((std::vector<WideString>{L"Late.Services"}), inf.AddServiceSections());
    wchar_t name[32];
    // With no section named, the service is found through the AddService sections, here the single
    // one at the end.
    EXPECT_EQ(1, inf.GetServiceName(nullptr, name, 32));
    EXPECT_STREQ(L"ksvralate", name);
}

TEST_F(InfFileTest, VersionTextsOfAnyLength) {
    // wine's INF parser keeps at most 511 characters of a field.
    std::string longClass(500, 'C');
    std::wstring path =
        WriteInf(L"long.inf", "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\nClass=" + longClass +
                                  "\r\nClassGUID={8ECC055D-047F-11D1-A537-0000F8753ED1}\r\n");
    InfFile inf(path.c_str());
    ASSERT_NE(nullptr, inf.GetClass());
    EXPECT_EQ(500u, wcslen(inf.GetClass()));
    EXPECT_STREQ(L"{8ECC055D-047F-11D1-A537-0000F8753ED1}", inf.GetClassGuid());
    // An INF that does not exist leaves the object unopened, and IsOpen is how the caller learns
    // of it.
    EXPECT_EQ(0, InfFile(L"C:\\ksvra-inf\\absent.inf").IsOpen());
}

// Start-menu links are made on the oldest systems only (this group runs as one).
TEST(InfStartMenu, LinksOfTheFirstCopyFilesSectionStayInTheProgramsFolder) {
    // Three links are asked for: one with a proper group, one whose group climbs out of the
    // programs folder with "..", and one without a group. Only the first may be made.
    std::wstring path = WriteInf(
        L"links.inf",
        std::string(VersionSection) +
            "[Install]\r\nCopyFiles=Install.Files\r\nTvkStartMenuItems=Link.Tool,Link.Escape,Link."
            "NoGroup\r\n\r\n"
            "[Install.Files]\r\n\r\n"
            "[Link.Tool]\r\nName=Tool\r\nPath=%SystemRoot%\\notepad.exe\r\nGroup=Kiln Tools\r\n\r\n"
            "[Link.Escape]\r\nName=Escape\r\nPath=%SystemRoot%\\notepad.exe\r\nGroup=.."
            "\\Startup\r\n\r\n"
            "[Link.NoGroup]\r\nName=Loose\r\nPath=%SystemRoot%\\notepad.exe\r\n");
    wchar_t programs[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, programs)));
    InfFile inf(path.c_str());
    int reboot = 0;
    // The two refused links do not fail the install.
    EXPECT_EQ(1, inf.InstallLegacyDriver(&reboot));
    std::wstring folder = std::wstring(programs) + L"\\Kiln Tools";
    EXPECT_TRUE(FileExists((folder + L"\\Tool.lnk").c_str()));
    EXPECT_FALSE(FileExists((std::wstring(programs) + L"\\..\\Startup\\Escape.lnk").c_str()));
    EXPECT_FALSE(FileExists((std::wstring(programs) + L"\\Loose.lnk").c_str()));
    // The link goes first, because RemoveDirectoryW removes only an empty folder.
    DeleteFileW((folder + L"\\Tool.lnk").c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(InfStartMenu, NoLinksOnNewerSystems) {
    // The link is well formed, so only the system version can keep it from being made. Its names
    // differ from those of the other test, so a link left over from there cannot be mistaken for
    // this one.
    std::wstring path =
        WriteInf(L"links2.inf", std::string(VersionSection) +
                                    "[Install]\r\nCopyFiles=Install.Files\r\nTvkStartMenuItems="
                                    "Link.Tool\r\n\r\n[Install.Files]\r\n\r\n"
                                    "[Link.Tool]\r\nName=Tool2\r\nPath=%SystemRoot%\\notepad."
                                    "exe\r\nGroup=Kiln Tools 2\r\n");
    wchar_t programs[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, programs)));
    int reboot = 0;
    EXPECT_EQ(1, InfFile(path.c_str()).InstallLegacyDriver(&reboot));
    EXPECT_FALSE(FileExists((std::wstring(programs) + L"\\Kiln Tools 2\\Tool2.lnk").c_str()));
}

}  // namespace
