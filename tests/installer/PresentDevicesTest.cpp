/*
 * Registers three made-up devices with the system and checks how they are enumerated, how their
 * hardware ids are read and how ComponentInstaller collects and looks them up. PresentDeviceList
 * must be enumerated before its ids are read by index; ComponentInstaller keeps the ids it
 * collects and fills that cache itself on the first lookup. The devices are registered once for
 * the suite, and the tests only read them. Real devices of the machine may be listed too, so the
 * checks search for the made-up ids and do not rely on positions or exact counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "detect/PresentDeviceList.h"
#include "flow/ComponentInstaller.h"

namespace {

using namespace ksvra_test;

// The first and most specific id of the SCSI device. It is the only one of the fixture's ids with
// a revision, which the collecting tests depend on.
const wchar_t RevFirst[] = L"PCI\\VEN_7A5C&DEV_3E10&SUBSYS_40807A5C&REV_02";

class PresentDevicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scsi_ = RegisterDevice(ScsiAdapterClass, L"KSVRA_SCSI",
                               {RevFirst, L"PCI\\VEN_7A5C&DEV_3E10&SUBSYS_40807A5C",
                                L"PCI\\VEN_7A5C&DEV_3E10&CC_010400", L"PCI\\VEN_7A5C&DEV_3E10"});
        net_ = RegisterDevice(NetClass, L"KSVRA_NET", {L"*KSV0001"});
        image_ = RegisterDevice(ImageClass, L"KSVRA_IMAGE", {L"USB\\VID_7A5C&PID_0001"});
    }
    static void TearDownTestSuite() {
        // Removes the devices from the system, where they would otherwise outlast the test
        // program.
        for (const std::wstring* id : {&scsi_, &net_, &image_}) RemoveDevice(id->c_str());
    }

    // Every hardware id of the listed devices, each multi-string joined by "|".
    static std::vector<std::wstring> AllIds(const PresentDeviceList& list) {
        std::vector<std::wstring> all;
        for (size_t i = 0; i < list.Count(); ++i) {
            wchar_t ids[2048];
            // The size goes in as the buffer's length in bytes, not characters.
            DWORD size = sizeof ids;
            if (!list.GetHardwareIds(i, ids, &size)) continue;
            std::wstring joined;
            // The ids lie one after another, each with its own terminator, and an empty string
            // ends the list. Each step skips one id and its terminator.
            for (const wchar_t* p = ids; *p; p += wcslen(p) + 1) joined += std::wstring(p) + L"|";
            all.push_back(joined);
        }
        return all;
    }
    static bool HasIdStartingWith(const std::vector<std::wstring>& all, const std::wstring& first) {
        for (const std::wstring& ids : all) {
            // Only the start is compared. A caller that ends its text with "|" therefore asks for
            // a complete first id, since that mark follows each id in the joined text.
            if (ids.compare(0, first.size(), first) == 0) return true;
        }
        return false;
    }

    static std::wstring scsi_, net_, image_;
};
std::wstring PresentDevicesTest::scsi_, PresentDevicesTest::net_, PresentDevicesTest::image_;

TEST_F(PresentDevicesTest, FixtureDevicesAreRegistered) {
    // An empty id means that registration failed. Checking it here tells a failed setup apart from
    // a failed enumeration.
    ASSERT_FALSE(scsi_.empty());
    ASSERT_FALSE(net_.empty());
    ASSERT_FALSE(image_.empty());
}

TEST_F(PresentDevicesTest, EnumeratesTheInstallersClassesOrAll) {
    PresentDeviceList classes;
    classes.Enumerate(0);
    std::vector<std::wstring> ids = AllIds(classes);
    EXPECT_TRUE(HasIdStartingWith(ids, RevFirst));
    EXPECT_TRUE(HasIdStartingWith(ids, L"*KSV0001|"));
    // The image device is registered, but its class is left out with argument 0 and appears only
    // with argument 1 below.
    EXPECT_FALSE(HasIdStartingWith(ids, L"USB\\VID_7A5C&PID_0001|"));

    PresentDeviceList all;
    all.Enumerate(1);
    EXPECT_GE(all.Count(), 3u);
    EXPECT_TRUE(HasIdStartingWith(AllIds(all), L"USB\\VID_7A5C&PID_0001|"));
    all.Release();
    EXPECT_EQ(0u, all.Count());
}

TEST_F(PresentDevicesTest, HardwareIdsAskForTheirSizeFirst) {
    PresentDeviceList list;
    list.Enumerate(0);
    // Count() stands for "not found", as it is one past the last valid index; the ASSERT after the
    // loop relies on that.
    size_t index = list.Count();
    for (size_t i = 0; i < list.Count(); ++i) {
        wchar_t ids[2048];
        DWORD size = sizeof ids;
        if (list.GetHardwareIds(i, ids, &size) && std::wstring(ids) == RevFirst) index = i;
    }
    ASSERT_LT(index, list.Count());
    DWORD needed = 0;
    EXPECT_EQ(0, list.GetHardwareIds(index, nullptr, &needed));
    DWORD expected = 0;
    for (const wchar_t* id : {RevFirst, L"PCI\\VEN_7A5C&DEV_3E10&SUBSYS_40807A5C",
                              L"PCI\\VEN_7A5C&DEV_3E10&CC_010400", L"PCI\\VEN_7A5C&DEV_3E10"})
        expected += static_cast<DWORD>((wcslen(id) + 1) * sizeof(wchar_t));
    // The size covers each id with its terminator plus one more character for the empty string
    // that ends the list.
    EXPECT_EQ(expected + sizeof(wchar_t), needed);
    // One character too short, so the call must fail and report the full size again instead of
    // cutting the list.
    std::vector<wchar_t> small(needed / sizeof(wchar_t) - 1);
    DWORD size = static_cast<DWORD>(small.size() * sizeof(wchar_t));
    EXPECT_EQ(0, list.GetHardwareIds(index, small.data(), &size));
    EXPECT_EQ(needed, size);
    std::vector<wchar_t> exact(needed / sizeof(wchar_t));
    size = needed;
    EXPECT_EQ(1, list.GetHardwareIds(index, exact.data(), &size));
    EXPECT_EQ(0, list.GetHardwareIds(list.Count(), exact.data(), &size));  // bad index
}

TEST_F(PresentDevicesTest, CollectsIdsWithoutRevisionOrClassCode) {
    ComponentInstaller installer;
    ASSERT_EQ(1, installer.CollectPresentHardwareIds(0));
    // A reference to the installer's own cache, not a copy. The checks after the second collection
    // therefore see the new content through the same lambda.
    const std::vector<WideString>& ids = installer.PresentHardwareIds();
    auto has = [&](const wchar_t* id) {
        for (const WideString& w : ids) if (w.str() == id) return true;
        return false;
    };
    EXPECT_FALSE(has(RevFirst));
    EXPECT_TRUE(has(L"PCI\\VEN_7A5C&DEV_3E10&SUBSYS_40807A5C"));
    EXPECT_FALSE(has(L"PCI\\VEN_7A5C&DEV_3E10&CC_010400"));
    EXPECT_TRUE(has(L"PCI\\VEN_7A5C&DEV_3E10"));
    EXPECT_TRUE(has(L"*KSV0001"));
    EXPECT_FALSE(has(L"USB\\VID_7A5C&PID_0001"));  // not one of the 17 classes

    // Collecting again replaces the cache and does not add to it: the shorter id found a moment
    // ago is gone, and the id with the revision, dropped in mode 0, is now the one kept.
    ASSERT_EQ(1, installer.CollectPresentHardwareIds(1));
    EXPECT_TRUE(has(RevFirst));  // the first id alone
    EXPECT_FALSE(has(L"PCI\\VEN_7A5C&DEV_3E10"));
}

TEST_F(PresentDevicesTest, LooksUpIdsIgnoringCaseAndFillsTheCacheOnDemand) {
    ComponentInstaller installer;
    EXPECT_TRUE(installer.PresentHardwareIds().empty());
    // Nothing has been collected yet, so this lookup has to fill the cache before it can answer.
    EXPECT_EQ(1, installer.IsHardwareIdPresent(L"pci\\ven_7a5c&dev_3e10&subsys_40807a5c"));
    EXPECT_FALSE(installer.PresentHardwareIds().empty());
    EXPECT_EQ(1, installer.IsHardwareIdPresent(L"*ksv0001"));
    // Of the fixture's ids only RevFirst contains this text, and filling the cache on demand
    // leaves that id out.
    EXPECT_EQ(0, installer.IsHardwareIdPresent(L"&REV_02"));  // not cached in mode 0
    EXPECT_EQ(0, installer.IsHardwareIdPresent(L"PCI\\VEN_FFFF"));
}

}  // namespace
