/*
 * Drives the service wrapper against the live service manager, always under one fixed test name.
 * The fixture removes the service, its legacy device key and the driver file around each test, so
 * a test starts with no such service. Results are checked through the wrapper and, where a stored
 * value matters, through the registry. One test writes a driver image to disk and really loads it;
 * the lock test replaces sleeping with a counter.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "TestSupport.h"
#include "detect/DetectionDriverImage.h"
#include "system/RegistryKey.h"
#include "system/Service.h"

namespace {

using namespace ksvra_test;

const wchar_t Name[] = L"KsvraTestSvc";
const wchar_t ServiceKey[] = L"System\\CurrentControlSet\\Services\\KsvraTestSvc";
const wchar_t EventLogKey[] = L"System\\CurrentControlSet\\Services\\EventLog\\System\\KsvraTestSvc";
// The root device key of a service is LEGACY_ and the service name in capitals, followed by the
// instance number.
const wchar_t LegacyKey[] = L"System\\CurrentControlSet\\Enum\\Root\\LEGACY_KSVRATESTSVC\\0000";

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Cleanup(); }
    void TearDown() override { Cleanup(); }
    // The order matters: a running service would only be marked for deletion, and a loaded driver
    // can keep its file in use. Results are ignored, because finding nothing to remove is the
    // normal case.
    void Cleanup() {
        Service s(Name);
        s.Stop();
        s.Delete(1);
        RegistryKey(L"System\\CurrentControlSet\\Enum\\Root\\LEGACY_KSVRATESTSVC").DeleteTree();
        DeleteFileW(DriverFile().c_str());
    }
    static std::wstring DriverFile() { return SystemDirectory() + L"\\drivers\\ksvratest.sys"; }
    // The program is no real service, which does not matter as these tests only register it and
    // never start it.
    static int CreateProgramService(Service& s) {
        return s.Create(L"Ksvra Test Service", L"C:\\windows\\system32\\notepad.exe",
                        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, nullptr, nullptr);
    }
    // The path leads to DriverFile(). Creating the service works without the file; only Start
    // needs it.
    static int CreateDriverService(Service& s) {
        return s.Create(L"Ksvra Test Driver", L"%systemroot%\\system32\\drivers\\ksvratest.sys",
                        SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, nullptr, nullptr);
    }
};

TEST_F(ServiceTest, CreateAndDeleteAStoppedService) {
    Service s(Name);
    EXPECT_EQ(0, s.Exists());
    ASSERT_EQ(1, CreateProgramService(s));
    EXPECT_EQ(1, s.Exists());
    EXPECT_EQ(0, s.IsRunning());
    EXPECT_EQ(0, CreateProgramService(s));  // exists already
    DWORD type = 0, start = 0;
    EXPECT_EQ(1, RegistryKey(ServiceKey).ReadDword(L"Type", &type));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS), type);
    EXPECT_EQ(1, RegistryKey(ServiceKey).ReadDword(L"Start", &start));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_DEMAND_START), start);

    EXPECT_EQ(1, s.Stop());  // not running counts as stopped
    // Planted by the test to show that Delete removes the event log source along with the service.
    ASSERT_EQ(1, RegistryKey(EventLogKey).WriteValue(L"EventMessageFile", L"x.dll"));
    EXPECT_EQ(1, s.Delete(0));
    EXPECT_EQ(0, s.Exists());
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, EventLogKey));
    EXPECT_EQ(1, s.Delete(0));  // nothing left to delete
    // A service that is absent differs from one that is merely stopped, for which Stop gave 1
    // above.
    EXPECT_EQ(0, s.Stop());     // does not open
    EXPECT_EQ(0, Service(L"").Create(L"x", L"x.exe", SERVICE_WIN32_OWN_PROCESS, 3, nullptr, nullptr));
}

TEST_F(ServiceTest, StartTypeAndRemovalMarks) {
    Service s(Name);
    // Without a service each of these gives 0, so a 0 from IsDisabled does not prove that the
    // service exists.
    EXPECT_EQ(0, s.IsDisabled());
    EXPECT_EQ(0, s.Disable());
    EXPECT_EQ(0, s.SetStartType(SERVICE_DEMAND_START));
    ASSERT_EQ(1, CreateProgramService(s));
    EXPECT_EQ(0, s.IsDisabled());
    EXPECT_EQ(1, s.Disable());
    EXPECT_EQ(1, s.IsDisabled());

    EXPECT_EQ(0, s.IsMarkedForRemoval());
    // The mark is written straight into the service's key, so the service manager itself has no
    // deletion pending and the start type can still be changed.
    ASSERT_EQ(1, RegistryKey(ServiceKey).WriteDword(L"DeleteFlag", 1));
    EXPECT_EQ(1, s.IsMarkedForRemoval());
    EXPECT_EQ(1, s.SetStartType(SERVICE_DEMAND_START));  // clears the mark
    EXPECT_EQ(0, s.IsMarkedForRemoval());
    EXPECT_EQ(0, s.IsDisabled());
    DWORD flag;
    // The value itself must be gone, not just set to 0.
    EXPECT_EQ(0, RegistryKey(ServiceKey).ReadDword(L"DeleteFlag", &flag));

    EXPECT_EQ(0, s.HasLegacyInstanceKey());
    struct Case { DWORD statusFlags; int marked; };
    // The legacy device's flags can carry the mark as well: 0x40008 counts, the same with bit 0x1
    // added does not, and neither does 0x8 without bit 0x40000.
    for (Case c : {Case{0x40008, 1}, Case{0x40009, 0}, Case{0x8, 0}}) {
        ASSERT_EQ(1, RegistryKey(LegacyKey).WriteDword(L"StatusFlags", c.statusFlags));
        EXPECT_EQ(c.marked, s.IsMarkedForRemoval()) << c.statusFlags;
    }
    EXPECT_EQ(1, s.HasLegacyInstanceKey());
    // The loop ended with 0x8, which is no mark, so the marked value has to be put back before the
    // service goes.
    ASSERT_EQ(1, RegistryKey(LegacyKey).WriteDword(L"StatusFlags", 0x40008));
    ASSERT_EQ(1, s.Delete(1));
    EXPECT_EQ(1, s.IsMarkedForRemoval());  // the device instance's mark holds without the service
}

TEST_F(ServiceTest, KernelDriverStartsStopsAndIsOnlyDisabledWhileRunning) {
    // The image must be on disk before Start, which loads it from the path given to
    // CreateDriverService.
    ASSERT_TRUE(WriteFileBytes(DriverFile(), DetectionDriverImage, DetectionDriverImageSize));
    Service s(Name);
    ASSERT_EQ(1, CreateDriverService(s));
    ASSERT_EQ(1, s.Start());
    EXPECT_EQ(1, s.IsRunning());
    EXPECT_EQ(1, s.Start());  // running already

    // The 1 does not mean that the service is gone: unforced deletion of a running service leaves
    // it registered and running.
    EXPECT_EQ(1, s.Delete(0));  // running and not forced: disabled only
    EXPECT_EQ(1, s.Exists());
    EXPECT_EQ(1, s.IsDisabled());

    EXPECT_EQ(1, s.Stop());
    EXPECT_EQ(0, s.IsRunning());
    EXPECT_EQ(1, s.Stop());
    EXPECT_EQ(1, s.Delete(1));
    EXPECT_EQ(0, s.Exists());
}

TEST_F(ServiceTest, ADriverWithoutItsFileDoesNotStart) {
    Service s(Name);
    ASSERT_EQ(1, CreateDriverService(s));
    EXPECT_EQ(0, s.Start());
    EXPECT_EQ(0, s.IsRunning());
}

// Whether the service manager answers lock-status queries (wine's does not).
bool LockStatusReadable() {
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_QUERY_LOCK_STATUS);
    if (!m) return false;
    // The lock owner's name is stored behind the structure in the same buffer, hence the extra
    // room.
    BYTE buffer[512];
    DWORD needed = 0;
    bool ok = QueryServiceLockStatusW(m, reinterpret_cast<QUERY_SERVICE_LOCK_STATUSW*>(buffer),
                                      sizeof buffer, &needed);
    CloseServiceHandle(m);
    return ok;
}

TEST_F(ServiceTest, DatabaseLockAndLockStatus) {
    EXPECT_EQ(0, ServiceManager().Lock());  // not open
    // Counts the calls of the wait callback. As the callback returns at once, a full wait takes
    // hardly any time.
    int sleeps = 0;
    if (!LockStatusReadable()) {
        // An unreadable status ends the wait at once with 1; the lock itself still works.
        EXPECT_EQ(1, WaitForServiceDatabaseUnlock([&] { ++sleeps; }));
        EXPECT_EQ(0, sleeps);
        ServiceManager manager;
        ASSERT_EQ(1, manager.Open());
        EXPECT_EQ(1, manager.Lock());
        manager.Unlock();
        EXPECT_EQ(1, manager.Lock());
        return;
    }
    // Here 0 means unlocked and 1 means the wait gave up, the reverse of the usual success value.
    EXPECT_EQ(0, WaitForServiceDatabaseUnlock([&] { ++sleeps; }));
    EXPECT_EQ(0, sleeps);

    ServiceManager manager;
    ASSERT_EQ(1, manager.Open());
    ASSERT_EQ(1, manager.Lock());
    // Locking again while this object holds the lock still succeeds.
    EXPECT_EQ(1, manager.Lock());
    EXPECT_EQ(1, WaitForServiceDatabaseUnlock([&] { ++sleeps; }));
    // With the lock held throughout, the callback runs 99 times before the wait gives up.
    EXPECT_EQ(99, sleeps);
    manager.Unlock();
    EXPECT_EQ(0, WaitForServiceDatabaseUnlock([] {}));
    ASSERT_EQ(1, manager.Lock());
    // Close without Unlock must release the lock too, or the wait below would give 1.
    manager.Close();
    EXPECT_EQ(0, WaitForServiceDatabaseUnlock([] {}));
}

TEST_F(ServiceTest, RemovesTheRootLegacyDeviceInstance) {
    // The removal gets its setup class by name, so the name has to be registered for the class
    // before the device is made.
    RegisterSetupClass(LegacyDriverClass, L"LegacyDriver");
    std::wstring id = RegisterDevice(LegacyDriverClass, L"LEGACY_KSVRATESTSVC", {});
    ASSERT_EQ(L"ROOT\\LEGACY_KSVRATESTSVC\\0000", id);
    ASSERT_TRUE(DeviceExists(id.c_str()));
    Service s(Name);
    EXPECT_EQ(1, s.RemoveRootLegacyDevice(L"LegacyDriver"));
    EXPECT_FALSE(DeviceExists(id.c_str()));
    EXPECT_EQ(1, s.RemoveRootLegacyDevice(L"LegacyDriver"));  // gone counts as removed
    // An unknown class holds no such device and counts as removed, while an empty class or service
    // name is refused.
    EXPECT_EQ(1, s.RemoveRootLegacyDevice(L"NoSuchSetupClass"));
    EXPECT_EQ(0, s.RemoveRootLegacyDevice(L""));
    EXPECT_EQ(0, Service(L"").RemoveRootLegacyDevice(L"LegacyDriver"));
}

}  // namespace
