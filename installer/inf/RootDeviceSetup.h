#pragma once

#include <windows.h>
#include <setupapi.h>

// The class-driver selection and the class install of the legacy root device. They are
// linked in apart from the rest of the plug-in, so that a build without the system's class
// installers can put a recorder in their place.

// Builds the device's class driver list and selects every driver of it in turn, so that
// the last one stays selected: 1 when the end of the list was reached, else 0.
int SelectClassDrivers(HDEVINFO set, SP_DEVINFO_DATA* device);
// Runs the class installer for the device with DIF_INSTALLDEVICE: its result.
int InstallSelectedDevice(HDEVINFO set, SP_DEVINFO_DATA* device);
