/*
 * Builds a device's class driver list and selects a driver from it, then asks the class installer
 * to install the device.
 */
#include "inf/RootDeviceSetup.h"

int SelectClassDrivers(HDEVINFO set, SP_DEVINFO_DATA* device) {
    if (!SetupDiBuildDriverInfoList(set, device, SPDIT_CLASSDRIVER)) return 0;
    for (DWORD i = 0;; ++i) {
        SP_DRVINFO_DATA_W driver{};
        driver.cbSize = sizeof driver;
        if (!SetupDiEnumDriverInfoW(set, device, SPDIT_CLASSDRIVER, i, &driver))
            return GetLastError() == ERROR_NO_MORE_ITEMS ? 1 : 0;
        // Each pass replaces the previous selection, so the last driver listed stays selected; an
        // empty list also returns 1.
        if (!SetupDiSetSelectedDriverW(set, device, &driver)) return 0;
    }
}

int InstallSelectedDevice(HDEVINFO set, SP_DEVINFO_DATA* device) {
    return SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, device) ? 1 : 0;
}
