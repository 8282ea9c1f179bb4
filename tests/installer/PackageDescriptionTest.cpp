/*
 * Writes small XML packages to disk, runs the readers of ComponentInstaller over them and checks
 * what its accessors then return. Each test writes its file first and then reads it. The package
 * tests take a fresh reader for each document, because an object accepts only one package, while
 * the install description can be read repeatedly on one object. Both readers return 0 on success,
 * 3 for an absent file, 4 for a null path and 5 for malformed XML. The files are left on disk and
 * some names are reused, so a test must write its own file before it reads.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "flow/ComponentInstaller.h"
#include "package/PackageDescription.h"

namespace {

using namespace ksvra_test;

// The install path cases spell this folder out again in their XML and expected texts, so a change
// here has to be made there as well.
const wchar_t Folder[] = L"C:\\ksvra-package";

// The readers fill protected members; the test sees them through this subclass.
class ReaderUnderTest : public ComponentInstaller {
public:
    using ComponentInstaller::is64Bit_;
};

// The result of CreateDirectoryW is ignored because the folder exists from the second call on. A
// failed write is only recorded as a test failure; the path is still returned, and the read that
// follows then works on whatever is at that path.
std::wstring Write(const wchar_t* name, const std::string& text) {
    CreateDirectoryW(Folder, nullptr);
    std::wstring path = std::wstring(Folder) + L"\\" + name;
    EXPECT_TRUE(WriteFileBytes(path, text.data(), text.size()));
    return path;
}

// The root element matters: a well-formed document with another root reads without error but
// yields nothing, as the read error test shows.
std::string Package(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tvk_package>" + body + "</tvk_package>";
}

// Converts to standard strings so that a whole list, its order included, can be compared with a
// literal vector in one check.
std::vector<std::wstring> Texts(const std::vector<WideString>& list) {
    std::vector<std::wstring> out;
    for (const WideString& s : list) out.push_back(s.c_str());
    return out;
}

TEST(PackageDescription, ReadsEveryElementOfThePackage) {
    std::wstring path = Write(
        L"tvfull.xml",
        Package(
            "<name><name_xlate lang='en'>Kiln</name_xlate></name>"
            "<version value='2.1'/>"
            "<installation><install><install_caps silent='no'/><reboot_required "
            "value='YES'/></install>"
            "</installation>"
            "<prerequisites><required_diskspace size_kb='2048'/>"
            "<supported_devices>"
            "<supported_devices_and><supported_device type='PCI'>"
            "<supported_device_data name='ven'>7A5C</supported_device_data>"
            "<supported_device_data name='dev'>3E10</supported_device_data>"
            "<supported_device_data name='subven'>7A5C</supported_device_data>"
            "<supported_device_data name='subdev'>4080</supported_device_data>"
            "</supported_device></supported_devices_and>"
            "<supported_devices_and><supported_device type='eisa'>"
            "<supported_device_data name='id'>ABC1234</supported_device_data></supported_device>"
            "</supported_devices_and>"
            "<supported_devices_and><supported_device type='pnp'>"
            "<supported_device_data name='ID'>*KSV0001</supported_device_data></supported_device>"
            "</supported_devices_and>"
            "<supported_devices_and><supported_device type='scsi'>"
            "<supported_device_data name='id'>KILN</supported_device_data></supported_device>"
            "</supported_devices_and>"
            "</supported_devices>"
            "<supported_operating_systems>"
            "<supported_operating_system platform='nt' major='5' minor='1' sr='2'/>"
            "<supported_operating_system platform='nt_x86-64'/>"
            "</supported_operating_systems></prerequisites>"));
    // The 64-bit flag keeps its constructed value here, so the PCI data is joined in the order
    // ven, dev, subven, subdev: 7A5C, 3E10, 7A5C and 4080 give 7A5C3E107A5C4080.
    ReaderUnderTest installer;
    ASSERT_EQ(0, installer.ReadPackageDescription(path.c_str()));
    EXPECT_EQ(0, installer.IsSilent());
    EXPECT_EQ(1, installer.RebootRequired());
    EXPECT_EQ(2048u, installer.RequiredDiskSpaceKb());
    // Child order: the first entry, then the others from the last back.
    EXPECT_EQ((std::vector<std::wstring>{L"7A5C3E107A5C4080", L"ABC1234"}),
              Texts(installer.DeviceIds()));
    // The pnp entry lands here although its data is named 'ID' and not 'id', just as the type
    // 'PCI' was accepted in capitals. The scsi entry appears in neither list.
    EXPECT_EQ((std::vector<std::wstring>{L"*KSV0001"}), Texts(installer.PnpIds()));
    ASSERT_EQ(2u, installer.OperatingSystems().size());
    const OsRequirement& first = installer.OperatingSystems()[0];
    EXPECT_STREQ(L"nt", first.platform);
    EXPECT_EQ(5, first.major);
    EXPECT_EQ(1, first.minor);
    EXPECT_EQ(2, first.servicePack);
    const OsRequirement& second = installer.OperatingSystems()[1];
    EXPECT_STREQ(L"nt_x86-64", second.platform);
    // The second system gives only a platform, and its absent version attributes are held as -1
    // and not as 0, which would be a real version number.
    EXPECT_EQ(-1, second.major);
    EXPECT_EQ(-1, second.servicePack);
    wchar_t text[16];
    EXPECT_EQ(1, installer.GetPackageVersion(text, 16));
    EXPECT_STREQ(L"2.1", text);
}

// The versions of an operating system are signed: "-1" is any, as a missing attribute is.
TEST(PackageDescription, OperatingSystemVersionsAreSigned) {
    std::wstring path = Write(
        L"tvsystems.xml",
        Package("<prerequisites><supported_operating_systems>"
                "<supported_operating_system platform='nt' major='-1' minor='6' sr='-1'/>"
                "<supported_operating_system platform='nt' major='10' minor='-2' "
                "sr='99999999999'/>"
                "</supported_operating_systems></prerequisites>"));
    ReaderUnderTest installer;
    ASSERT_EQ(0, installer.ReadPackageDescription(path.c_str()));
    ASSERT_EQ(2u, installer.OperatingSystems().size());
    const OsRequirement& any = installer.OperatingSystems()[0];
    EXPECT_EQ(-1, any.major);
    EXPECT_EQ(6, any.minor);
    EXPECT_EQ(-1, any.servicePack);
    const OsRequirement& other = installer.OperatingSystems()[1];
    EXPECT_EQ(10, other.major);
    EXPECT_EQ(-2, other.minor);
    EXPECT_EQ(0x7FFFFFFF, other.servicePack);  // kept within an int
    // The requirement is -1, 6, -1: major 5 and service pack 3 pass because -1 accepts any value,
    // and minor 6 passes because it is equal.
    EXPECT_EQ(1, MatchesOperatingSystem({any}, L"nt", 5, 6, 3));
}

TEST(PackageDescription, PciIdsBecomeHardwareIdsOnA64BitSystemAndMalformedOnesAreSkipped) {
    std::string devices;
    // Four entries, of which only the first is usable: ven and dev complete, ven without dev, no
    // data at all, and a ven whose last character G is not a hexadecimal digit.
    for (const char* data : {"<supported_device_data name='ven'>7A5C</supported_device_data>"
                             "<supported_device_data name='dev'>3E10</supported_device_data>",
                             "<supported_device_data name='ven'>7A5C</supported_device_data>", "",
                             "<supported_device_data name='ven'>7A5G</supported_device_data>"
                             "<supported_device_data name='dev'>3E10</supported_device_data>"})
        devices += std::string("<supported_devices_and><supported_device type='pci'>") + data +
                   "</supported_device></supported_devices_and>";
    std::wstring path = Write(L"tvpci.xml", Package("<prerequisites><supported_devices>" + devices +
                                                    "</supported_devices></prerequisites>"));
    ReaderUnderTest narrow;
    ASSERT_EQ(0, narrow.ReadPackageDescription(path.c_str()));
    // Without subven and subdev the id is just the eight digits of ven and dev.
    EXPECT_EQ((std::vector<std::wstring>{L"7A5C3E10"}), Texts(narrow.DeviceIds()));
    EXPECT_TRUE(narrow.PnpIds().empty());
    ReaderUnderTest wide;
    // Set before the read, so that the same file now fills PnpIds in the hardware id form and
    // leaves DeviceIds empty.
    wide.is64Bit_ = 1;
    ASSERT_EQ(0, wide.ReadPackageDescription(path.c_str()));
    EXPECT_TRUE(wide.DeviceIds().empty());
    EXPECT_EQ((std::vector<std::wstring>{L"PCI\\VEN_7A5C&DEV_3E10"}), Texts(wide.PnpIds()));
}

TEST(PackageDescription, EisaIdsAreTakenOnlyInTheirSevenCharacterForm) {
    // Package ids are looked for inside the detected ids: a short text would be found in
    // the ids of boards and PCI functions of any maker.
    std::string devices;
    // The accepted form is three letters and then four hexadecimal digits, in either case. The
    // others break it by length (1, 3, 6 or 8 characters), by a digit or a space among the
    // letters, or by G among the digits. The last id is seven characters once its UTF-8 bytes are
    // decoded, but starts with a letter outside A to Z. Its literal is split in two because the B
    // and C after \x84 would otherwise be read as part of the escape.
    for (const char* id : {"ABC1234", "3E1", "A", "ABC123", "ABC12345", "1BC1234", "ABC123G",
                           "AB 1234", "abc12ef", "\xC3\x84" "BC1234"})
        devices += std::string("<supported_devices_and><supported_device type='eisa'>"
                               "<supported_device_data name='id'>") +
                   id + "</supported_device_data></supported_device></supported_devices_and>";
    std::wstring path = Write(L"tveisa.xml", Package("<prerequisites><supported_devices>" + devices +
                                                     "</supported_devices></prerequisites>"));
    // Unlike PCI ids, these stay in DeviceIds with the same text on both kinds of system.
    for (int is64Bit = 0; is64Bit <= 1; ++is64Bit) {
        ReaderUnderTest installer;
        installer.is64Bit_ = is64Bit;
        ASSERT_EQ(0, installer.ReadPackageDescription(path.c_str()));
        // Child order: the first entry, then the others from the last back.
        EXPECT_EQ((std::vector<std::wstring>{L"ABC1234", L"abc12ef"}), Texts(installer.DeviceIds()))
            << is64Bit;
        EXPECT_TRUE(installer.PnpIds().empty());
    }
}

TEST(PackageDescription, InstallPathIsTheFirstCandidateThatExistsInChildOrder) {
    // Only the existence of the two files counts, not their content. The absent names must not be
    // written to this folder by any other test, since nothing cleans it up.
    Write(L"k2.dll", "x");
    Write(L"k3.dll", "x");
    struct Case {
        const char* names[3];
        const wchar_t* expected;
    } cases[] = {
        {{"absent1.dll", "absent2.dll", "absent3.dll"}, L"C:\\ksvra-package\\absent1.dll"},
        {{"absent1.dll", "k2.dll", "k3.dll"}, L"C:\\ksvra-package\\k3.dll"},
        {{"absent1.dll", "k2.dll", "absent3.dll"}, L"C:\\ksvra-package\\k2.dll"},
    };
    // With three keys the order of search is first, third, second. In the second case k2.dll and
    // k3.dll both exist and k3.dll wins because it is looked at earlier; in the third case only
    // k2.dll is there to be found. When no candidate exists, the first one is still returned, so
    // the path is not left empty.
    for (const Case& c : cases) {
        std::string keys;
        for (const char* name : c.names)
            keys += std::string("<sw_keys_and><sw_key name='") + name +
                    "'><sw_key_expectedpath>C:\\ksvra-package</sw_key_expectedpath></sw_key>"
                    "</sw_keys_and>";
        std::wstring path = Write(L"tvkeys.xml", Package("<sw_keys>" + keys + "</sw_keys>"));
        ReaderUnderTest installer;
        ASSERT_EQ(0, installer.ReadPackageDescription(path.c_str()));
        EXPECT_STREQ(c.expected, installer.InstallPath().c_str()) << c.names[1];
    }
}

TEST(PackageDescription, ExpectedPathsExpandVariablesAndKeepOneBackslash) {
    // The file name is appended to the folder with a single backslash, whether the folder already
    // ends in one (C:\folder\) or not (C:\other).
    struct Case {
        const char* keys;
        std::wstring expected;
    } cases[] = {
        {"<sw_key name='kernel32.dll'><sw_key_expectedpath>%SystemRoot%\\system32"
         "</sw_key_expectedpath></sw_key>",
         SystemDirectory() + L"\\kernel32.dll"},
        {"<sw_key name='a.dll'><sw_key_expectedpath>C:\\folder\\</sw_key_expectedpath></sw_key>",
         L"C:\\folder\\a.dll"},
        // A key without a name keeps the name of the key before it.
        {"<sw_key name='b.dll'/></sw_keys_and><sw_keys_and><sw_key>"
         "<sw_key_expectedpath>C:\\other</sw_key_expectedpath></sw_key>",
         L"C:\\other\\b.dll"},
    };
    for (const Case& c : cases) {
        // The wrapper opens and closes one sw_keys_and. The third case closes and reopens it
        // inside its own text, which makes two groups out of one.
        std::wstring path = Write(L"tvexpand.xml", Package(std::string("<sw_keys><sw_keys_and>") +
                                                           c.keys + "</sw_keys_and></sw_keys>"));
        ReaderUnderTest installer;
        ASSERT_EQ(0, installer.ReadPackageDescription(path.c_str()));
        // Case is ignored because the XML writes system32 in its own way, while the expected path
        // carries the spelling the system reports.
        EXPECT_EQ(0, _wcsicmp(c.expected.c_str(), installer.InstallPath().c_str()))
            << installer.InstallPath().c_str();
    }
}

TEST(PackageDescription, FlagsFollowYesIgnoringCase) {
    // The two flags have opposite defaults. Silent is 1 when its attribute or the whole
    // install_caps element is absent, and 'no' turns it off. Reboot is 0 when its element is
    // absent, and a value such as 'maybe' does not turn it on.
    struct Case {
        const char* install;
        int silent, reboot;
    } cases[] = {
        {"<install_caps silent='no'/>", 0, 0},
        {"<install_caps silent='YES'/><reboot_required value='yes'/>", 1, 1},
        {"<reboot_required value='maybe'/>", 1, 0},
        {"<install_caps/>", 1, 0},
    };
    for (const Case& c : cases) {
        std::wstring path = Write(L"tvflags.xml", Package(std::string("<installation><install>") +
                                                          c.install + "</install></installation>"));
        ReaderUnderTest installer;
        ASSERT_EQ(0, installer.ReadPackageDescription(path.c_str()));
        EXPECT_EQ(c.silent, installer.IsSilent()) << c.install;
        EXPECT_EQ(c.reboot, installer.RebootRequired()) << c.install;
    }
}

TEST(PackageDescription, ReadErrorsGiveTheirCodesAndReadNothing) {
    ReaderUnderTest installer;
    // A null or empty path is turned down before a document is held. Otherwise the third call
    // would already give 1 instead of 3.
    EXPECT_EQ(4, installer.ReadPackageDescription(nullptr));
    EXPECT_EQ(4, installer.ReadPackageDescription(L""));
    EXPECT_EQ(3, installer.ReadPackageDescription(L"C:\\ksvra-package\\absent.xml"));
    // The document stays held: a second read is refused.
    EXPECT_EQ(1, installer.ReadPackageDescription(L"C:\\ksvra-package\\absent.xml"));

    // The version element is never closed, so the end tag of the root does not match and parsing
    // fails.
    std::wstring broken = Write(L"tvbroken.xml", "<tvk_package><version value='1'></tvk_package>");
    ReaderUnderTest malformed;
    EXPECT_EQ(5, malformed.ReadPackageDescription(broken.c_str()));
    wchar_t text[16];
    // After a failed parse nothing of the document is available, not even the version that stood
    // before the error.
    EXPECT_EQ(0, malformed.GetPackageVersion(text, 16));

    std::wstring other = Write(L"tvother.xml", "<other><version value='1'/></other>");
    ReaderUnderTest foreign;
    // A foreign root is not an error: the read returns 0, and only the missing version shows that
    // nothing was taken from it.
    EXPECT_EQ(0, foreign.ReadPackageDescription(other.c_str()));
    EXPECT_EQ(0, foreign.GetPackageVersion(text, 16));
}

TEST(PackageDescription, NamesAndDescriptionsByLanguage) {
    std::wstring path = Write(
        L"tvnames.xml",
        Package(
            "<name><name_xlate lang='en'>Kiln</name_xlate><name_xlate lang='DE'>Ofen</name_xlate>"
            "<name_xlate lang='it'><b>x</b></name_xlate></name>"
            "<description><description_xlate lang='en'><![CDATA[All of it]]></description_xlate>"
            "<description_xlate lang='es'>plain text</description_xlate></description>"));
    ReaderUnderTest installer;
    ASSERT_EQ(0, installer.ReadPackageDescription(path.c_str()));
    // Language codes match ignoring case, so "de" finds 'DE', and "fr", which has no entry, falls
    // back to the English name. The size counts characters with the terminator: "Kiln" needs 5, so
    // 4 fails and gives no shortened text.
    struct Case {
        const wchar_t* language;
        size_t size;
        int result;
        const wchar_t* name;
    } names[] = {
        {L"en", 64, 1, L"Kiln"}, {L"de", 64, 1, L"Ofen"},
        {L"fr", 64, 1, L"Kiln"}, {L"it", 64, 0, L""},  // its first child is an element: no fallback
        {L"en", 4, 0, L""},      {L"en", 5, 1, L"Kiln"},
    };
    for (const Case& c : names) {
        // Cleared for each case, so that an empty expected name shows that a failed call left no
        // text behind and does not see the name of the case before.
        wchar_t text[64] = {};
        EXPECT_EQ(c.result, installer.GetName(text, c.size, c.language)) << c.language << c.size;
        EXPECT_STREQ(c.name, text) << c.language;
    }
    wchar_t text[64] = {};
    // Descriptions fall back to English as names do, since there is no entry for "ja".
    EXPECT_EQ(1, installer.GetDescription(text, 64, L"ja"));
    EXPECT_STREQ(L"All of it", text);
    // The entry for "es" exists, so there is no fallback to English either. Names differ from
    // descriptions here: they are taken from plain text.
    EXPECT_EQ(0, installer.GetDescription(text, 64, L"es"));  // not a CDATA section
}

TEST(InstallDescription, ReadsTheInfForThisSystemAndTheFileToOpen) {
    std::wstring path = Write(L"install.xml",
                              "<tvk_install><inf_information>"
                              "<inf_file_nt5 filename='old.inf' type='PNP'/>"
                              "<inf_file filename='kiln.inf' type='legacy' section='Setup'/>"
                              "</inf_information>"
                              "<ShellExecute><ShellExecute_Info file='%SystemRoot%\\readme.txt' "
                              "DefaultDir='%SystemRoot%'/>"
                              "</ShellExecute></tvk_install>");
    ReaderUnderTest installer;
    ASSERT_EQ(0, installer.ReadInstallDescription(path.c_str()));
    // Both INF elements are present, and the one for the running system is used. This expects a
    // system whose major version selects inf_file, that is 6 or later; on major version 5 old.inf
    // would be read instead.
    EXPECT_STREQ(L"kiln.inf", installer.GetInfFileName());
    EXPECT_EQ(InfTypeLegacy, installer.InfTypeValue());
    EXPECT_STREQ(L"Setup", installer.InfSection().c_str());
    wchar_t root[MAX_PATH];
    // The expected paths are built from the same variable that the reader expands, so the exact
    // comparison holds wherever the system is installed.
    GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    EXPECT_EQ(std::wstring(root) + L"\\readme.txt", installer.ShellExecuteFile());
    EXPECT_EQ(std::wstring(root), installer.ShellExecuteDirectory());
}

TEST(InstallDescription, OtherTypesLeaveTheTypeAndErrorsGiveTheirCodes) {
    std::wstring path =
        Write(L"install.xml",
              "<tvk_install><inf_information><inf_file filename='a.inf' type='driver'/>"
              "</inf_information></tvk_install>");
    ReaderUnderTest installer;
    ASSERT_EQ(0, installer.ReadInstallDescription(path.c_str()));
    // The type 'driver' is neither PNP nor legacy. The read still succeeds, and a caller has to
    // check for the unset type itself.
    EXPECT_EQ(InfTypeUnset, installer.InfTypeValue());
    // The same object is read again on purpose: this reader does not refuse a second call, so each
    // failure shows its own code.
    EXPECT_EQ(4, installer.ReadInstallDescription(nullptr));
    EXPECT_EQ(3, installer.ReadInstallDescription(L"C:\\ksvra-package\\absent.xml"));
    std::wstring broken = Write(L"install-broken.xml", "<tvk_install><inf_information>");
    EXPECT_EQ(5, installer.ReadInstallDescription(broken.c_str()));
}

TEST(InstallDescription, TheElementFollowsTheMajorVersionWithoutCrossingGenerations) {
    // Major versions 4 and 5 each have an element of their own, while 6 and 10 share the one
    // without a suffix.
    EXPECT_STREQ(L"inf_file_nt4", InfElementForMajorVersion(4));
    EXPECT_STREQ(L"inf_file_nt5", InfElementForMajorVersion(5));
    EXPECT_STREQ(L"inf_file", InfElementForMajorVersion(6));
    EXPECT_STREQ(L"inf_file", InfElementForMajorVersion(10));
}

// The package files are the plug-in's: a name without a folder is looked for beside it.
TEST(InstallDescription, ANameWithoutFolderIsReadFromThePlugInsFolder) {
    // The file goes beside the test program, so the process id in its name keeps runs at the same
    // time from overwriting each other's file.
    std::wstring name = L"ksvra-install-" + std::to_wstring(GetCurrentProcessId()) + L".xml";
    std::wstring path = ProgramDirectory() + L"\\" + name;
    std::string text =
        "<tvk_install><inf_information><inf_file filename='here.inf' type='PNP'/>"
        "</inf_information></tvk_install>";
    ASSERT_TRUE(WriteFileBytes(path, text.data(), text.size()));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    // Moves the current directory away from the program, so that a lookup relative to it would not
    // find the file and the read would fail.
    SetCurrentDirectoryW(L"C:\\");
    ReaderUnderTest installer;
    // Not an ASSERT, which would leave the test at once: the current directory must be restored
    // and the file deleted even if the read fails.
    EXPECT_EQ(0, installer.ReadInstallDescription(name.c_str()));
    SetCurrentDirectoryW(previous);
    DeleteFileW(path.c_str());
    EXPECT_STREQ(L"here.inf", installer.GetInfFileName());
    EXPECT_EQ(InfTypePnp, installer.InfTypeValue());
}

}  // namespace
