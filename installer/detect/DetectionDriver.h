#pragma once

// The hardware-detection driver: its file below the system folder, its kernel-driver
// service "TKDETECT" and its device.
const wchar_t* DetectionDriverServiceName();
const wchar_t* DetectionDeviceName();
// "<system folder>\drivers\tkdetect.sys"
const wchar_t* DetectionDriverPath();

// 1 when the driver service runs, or when a service that would not start was removed.
int InstallDetectionDriverService(int writeFile);
// 1 when the stop, the deletion and the removal of the legacy device instance succeeded.
int RemoveDetectionDriverService();
int WriteDetectionDriverFile();
int IsDetectionDriverFileCurrent();
