/*
 * Runs the detection driver through its whole life on a real service manager: writing its file,
 * creating and starting the service, scanning for devices, and removing it all again. The tests
 * fill tables with made-up PCI and EISA hardware, which the driver reports to HardwareDetector,
 * and can make its requests fail from a chosen point. The driver file, service and tables are
 * shared by the whole system, so the fixture clears them before and after each test, and the tests
 * cannot run side by side.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "detect/DetectionDriver.h"
#include "detect/DetectionDriverImage.h"
#include "detect/HardwareDetector.h"
#include "flow/ComponentInstaller.h"
#include "system/RegistryKey.h"
#include "system/Service.h"
#include "system/SystemQueries.h"

namespace {

using namespace ksvra_test;

const wchar_t ServiceKey[] = L"System\\CurrentControlSet\\Services\\TKDETECT";

std::vector<std::wstring> Ids(const HardwareDetector& d) {
    std::vector<std::wstring> ids;
    for (const auto& device : d.Devices()) {
        wchar_t id[255];
        // A device whose id cannot be read still takes a place as "?", so the list keeps its
        // length and order.
        ids.push_back(device->GetId(id, 255) ? id : L"?");
    }
    return ids;
}

class DetectionDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Also done before the test, since a run that was cut short may have left the service or
        // its file behind.
        Cleanup();
        // A PCI row starts with bus, device and function, followed by the four id values; an EISA
        // row holds the slot and its id bytes. Slot 15 is listed before slot 0 on purpose, so the
        // expected order can only come from the scan. The subsystem vendors 0xFFFF and 0 stand for
        // no subsystem.
        SetDetectionTables(
            {{0, 0, 0, 0x7A5C, 0x3E01, 0xFFFF, 0},
             {2, 31, 7, 0x7A5C, 0x3E10, 0x7A5C, 0x4080},
             {31, 31, 7, 0x1D0F, 0x0046, 0, 0}},
            {{15, {0x25, 0x8D, 0x40, 0x02}}, {0, {0x04, 0x43, 0x12, 0x34}}});
    }
    void TearDown() override { Cleanup(); }
    static void Cleanup() {
        Service s(DetectionDriverServiceName());
        // Stopped before it is deleted, because Windows keeps a deleted service that is still
        // running until it stops. The file goes after the service that uses it.
        s.Stop();
        s.Delete(1);
        DeleteFileW(DetectionDriverPath());
        ClearDetectionTables();
    }
    static bool FileHoldsImage() {
        std::vector<unsigned char> bytes = ReadFileBytes(DetectionDriverPath());
        return bytes == std::vector<unsigned char>(DetectionDriverImage,
                                                   DetectionDriverImage + DetectionDriverImageSize);
    }
};

TEST_F(DetectionDriverTest, InstallScanAndRemoveTheDriver) {
    ASSERT_EQ(1, InstallDetectionDriverService(1));
    EXPECT_TRUE(FileHoldsImage());
    EXPECT_EQ(1, IsDetectionDriverFileCurrent());
    Service service(DetectionDriverServiceName());
    EXPECT_EQ(1, service.IsRunning());
    DWORD type = 0, start = 0, errorControl = 0;
    RegistryKey key(ServiceKey);
    EXPECT_EQ(1, key.ReadDword(L"Type", &type));
    EXPECT_EQ(1, key.ReadDword(L"Start", &start));
    EXPECT_EQ(1, key.ReadDword(L"ErrorControl", &errorControl));
    // In the registry, type 1 is a kernel driver, start 3 is on demand, and error control 1 logs a
    // failed start and lets the system carry on.
    EXPECT_EQ(1u, type);
    EXPECT_EQ(3u, start);
    EXPECT_EQ(1u, errorControl);
    wchar_t image[128];
    DWORD size = sizeof image;
    ASSERT_EQ(1, key.ReadRaw(L"ImagePath", image, &size));
    EXPECT_STREQ(L"%systemroot%\\system32\\drivers\\tkdetect.sys", image);
    WideString display;
    EXPECT_EQ(1, key.ReadString(L"DisplayName", &display));
    EXPECT_STREQ(L"Torvik Hardware Detection Service", display.c_str());

    HardwareDetector detector;
    ASSERT_EQ(1, detector.Scan());
    // PCI in bus, device and function order, then EISA in slot order.
    EXPECT_EQ((std::vector<std::wstring>{L"7A5C3E01", L"7A5C3E107A5C4080", L"1D0F0046", L"ABC1234",
                                         L"ILM4002"}),
              Ids(detector));
    EXPECT_EQ(DetectedDevice::Pci, detector.Devices()[0]->GetKind());
    EXPECT_EQ(DetectedDevice::Eisa, detector.Devices()[4]->GetKind());
    // A part of the id is enough here and case is ignored: this text is only the first half of
    // 7A5C3E107A5C4080. CountById matches the same way, so "7A5C3E" finds two devices.
    EXPECT_EQ(1, detector.ContainsId(L"7a5c3e10"));
    EXPECT_EQ(2, detector.CountById(L"7A5C3E"));
    EXPECT_EQ(0, detector.ContainsId(L"FFFF"));
    // Compares addresses: the result points at the detector's own object, not at a copy.
    EXPECT_EQ(detector.Devices()[3].get(), detector.FindById(L"abc1234"));
    EXPECT_EQ(nullptr, detector.FindById(L"ABC123"));  // FindById wants the whole id

    // The driver reads its tables at each open, so a new scan sees the new hardware.
    SetDetectionTables({{5, 6, 1, 0x1234, 0x5678, 0x9876, 0xABCD}}, {});
    ASSERT_EQ(1, detector.Scan());
    // Only the new device is listed, so a scan replaces the earlier results instead of adding to
    // them.
    EXPECT_EQ((std::vector<std::wstring>{L"123456789876ABCD"}), Ids(detector));

    ASSERT_EQ(1, RemoveDetectionDriverService());
    EXPECT_EQ(0, service.Exists());
    EXPECT_EQ(0, FileExists(DetectionDriverPath()));
    EXPECT_EQ(0, detector.Scan());  // no device: the first request fails, nothing found
    EXPECT_TRUE(detector.Devices().empty());
    EXPECT_EQ(0, RemoveDetectionDriverService());  // nothing to remove
}

TEST_F(DetectionDriverTest, AFailedRequestEndsItsBusOnly) {
    ASSERT_EQ(1, InstallDetectionDriverService(1));
    SetDetectionTables({{0, 0, 0, 0x1111, 0x0001, 0, 0}, {0, 3, 0, 0x1111, 0x0002, 0, 0},
                        {1, 0, 0, 0x1111, 0x0003, 0, 0}},
                       {{2, {0x04, 0x43, 0x12, 0x34}}, {12, {0x04, 0x43, 0x56, 0x78}}});
    HardwareDetector detector;
    // With eight functions to a device, request 12 * 8 + 4 = 100 is the first to fail, counting
    // from 0. Device 3 on bus 0 is request 24 and is still found, but the device on bus 1 is not.
    SetDetectionFailures(100, NoFailure);  // fails from bus 0, device 12, function 4 on
    EXPECT_EQ(1, detector.Scan());         // the EISA scan went through all slots
    EXPECT_EQ((std::vector<std::wstring>{L"11110001", L"11110002", L"ABC1234", L"ABC5678"}),
              Ids(detector));

    // Slot 2 is read before the failures begin at 8, and slot 12 is lost. The scan returns 0 here
    // although it found four devices, so its result does not tell whether the list is empty.
    SetDetectionFailures(NoFailure, 8);
    EXPECT_EQ(0, detector.Scan());  // the last request made failed
    EXPECT_EQ((std::vector<std::wstring>{L"11110001", L"11110002", L"11110003", L"ABC1234"}),
              Ids(detector));
}

TEST_F(DetectionDriverTest, AStoppedDriverIsRemoved) {
    ASSERT_EQ(1, InstallDetectionDriverService(1));
    Service service(DetectionDriverServiceName());
    ASSERT_EQ(1, service.Stop());
    EXPECT_EQ(1, RemoveDetectionDriverService());
    EXPECT_EQ(0, service.Exists());
}

TEST_F(DetectionDriverTest, ALegacyDeviceInstanceIsRemovedWithTheDriver) {
    RegisterSetupClass(LegacyDriverClass, L"LegacyDriver");
    std::wstring id = RegisterDevice(LegacyDriverClass, L"LEGACY_TKDETECT", {});
    // Without a registered instance, the final check would pass with nothing having been removed.
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(1, InstallDetectionDriverService(1));
    EXPECT_EQ(1, RemoveDetectionDriverService());
    EXPECT_FALSE(DeviceExists(id.c_str()));
}

TEST_F(DetectionDriverTest, InstallingAgainKeepsTheRunningDriver) {
    ASSERT_EQ(1, InstallDetectionDriverService(1));
    ASSERT_EQ(1, InstallDetectionDriverService(1));
    HardwareDetector detector;
    EXPECT_EQ(1, detector.Scan());
    EXPECT_EQ(5u, detector.Devices().size());
}

TEST_F(DetectionDriverTest, ADifferentDriverFileIsReplacedWithItsService) {
    ASSERT_EQ(1, InstallDetectionDriverService(1));
    Service service(DetectionDriverServiceName());
    ASSERT_EQ(1, service.Stop());
    std::vector<unsigned char> other(DetectionDriverImage, DetectionDriverImage + DetectionDriverImageSize);
    // Flipping one byte in the middle keeps the size the same, so only a comparison of the
    // contents can notice the difference.
    other[other.size() / 2] ^= 0xFF;
    ASSERT_TRUE(WriteFileBytes(DetectionDriverPath(), other.data(), other.size()));
    EXPECT_EQ(0, IsDetectionDriverFileCurrent());

    ASSERT_EQ(1, InstallDetectionDriverService(1));
    EXPECT_TRUE(FileHoldsImage());
    EXPECT_EQ(1, service.IsRunning());
}

TEST_F(DetectionDriverTest, AServiceThatDoesNotStartIsRemoved) {
    // The service exists, but its file is not a driver: the start fails, and the service,
    // its file and its device instance go, so the next load makes them afresh.
    Service service(DetectionDriverServiceName());
    ASSERT_EQ(1, service.Create(L"Torvik Hardware Detection Service",
                                L"%systemroot%\\system32\\drivers\\tkdetect.sys",
                                SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, nullptr, nullptr));
    // Twelve is the length of the text without its terminator.
    ASSERT_TRUE(WriteFileBytes(DetectionDriverPath(), "not a driver", 12));
    // The call returns 1 although the service is gone afterwards, so with argument 0 the result
    // does not show that the driver is running.
    EXPECT_EQ(1, InstallDetectionDriverService(0));
    EXPECT_EQ(0, service.Exists());
    EXPECT_EQ(0, FileExists(DetectionDriverPath()));
}

TEST_F(DetectionDriverTest, ADriverFileThatCannotBeWrittenFailsTheInstall) {
    // A directory with the driver's name makes creating the file fail, whatever rights the test
    // runs with.
    ASSERT_TRUE(CreateDirectoryW(DetectionDriverPath(), nullptr));  // in the file's place
    EXPECT_EQ(0, WriteDetectionDriverFile());
    EXPECT_EQ(0, InstallDetectionDriverService(1));
    EXPECT_EQ(0, Service(DetectionDriverServiceName()).Exists());
    // Needed here because the fixture's cleanup uses DeleteFileW, which does not remove
    // directories; a leftover one would block later installs.
    RemoveDirectoryW(DetectionDriverPath());
}

TEST_F(DetectionDriverTest, TheInstallerInstallsAndRemovesTheDriver) {
    ComponentInstaller installer;
    ASSERT_EQ(1, installer.InstallDetectionDriver());
    // The installer's own detector is used, which shows that it reaches the driver the installer
    // has just started.
    EXPECT_EQ(1, installer.Detector().Scan());
    EXPECT_EQ(1, installer.Detector().ContainsId(L"ABC1234"));
    EXPECT_EQ(1, installer.RemoveDetectionDriver());
    EXPECT_EQ(0, Service(DetectionDriverServiceName()).Exists());
}

TEST_F(DetectionDriverTest, DeviceNameFollowsTerminalServices) {
    // Under Terminal Services a session has its own device names, and the Global prefix reaches
    // the system-wide one.
    EXPECT_STREQ(IsTerminalServices() ? L"\\\\.\\Global\\TKDETECT" : L"\\\\.\\TKDETECT",
                 DetectionDeviceName());
    EXPECT_EQ(SystemDirectory() + L"\\drivers\\tkdetect.sys", std::wstring(DetectionDriverPath()));
}

}  // namespace
