#pragma once

#include <vector>

#include "system/WideString.h"

enum PnpUpdateResult {
    PnpUpdated = 0,
    PnpNoHardwareIds = 1,
    PnpNoUpdateLibrary = 2,
    PnpNoUpdateFunction = 3,
    PnpUpdateFailed = 4,
    PnpPackageNotStaged = 5
};

// Points the system's driver update at the package's INF for every hardware id gathered,
// after staging the driver package in a folder of the system drive.
class PnpDriverInstaller {
public:
    PnpDriverInstaller(const wchar_t* infName, int force);
    virtual ~PnpDriverInstaller() = default;

    void SetInfName(const wchar_t* infName) { infName_ = infName; }
    void SetForce(int force) { force_ = force ? 1 : 0; }
    int IsRebootRequired() const { return reboot_; }
    void AddHardwareId(const wchar_t* id);
    void AddDeviceId(const wchar_t* id);
    int AddDriverFile(const wchar_t* name);
    // 1 when every driver file was staged (in its own or its compressed name).
    int CopyDriverPackage(const wchar_t* folder);
    int UpdateDrivers();

    const std::vector<WideString>& HardwareIds() const { return hardwareIds_; }
    // Each file name followed by its compressed name.
    const std::vector<WideString>& DriverFiles() const { return driverFiles_; }

private:
    std::vector<WideString> hardwareIds_;
    std::vector<WideString> driverFiles_;
    WideString infName_;
    int reboot_ = 0;
    int force_ = 0;
};

// The name a compressed copy of the file carries: the last character of an extension of
// three characters replaced by "_", a shorter extension (or none) extended by it.
WideString CompressedFileName(const wchar_t* name);
// The staging folder "<system drive>\VADIRIVAR\pnpdrvs".
WideString PnpStagingFolder();
// Creates the folder with every missing level below the drive's root, each open to
// administrators and the system only; the last level gets that protection also when it
// existed. 0 when a level that exists is no folder or is owned by anyone else.
int CreateProtectedFolder(const wchar_t* path);
// The owner of the file or folder is the built-in administrators, the system, or the user
// this process runs as when that user is an administrator.
int IsOwnedByAdministrators(const wchar_t* path);
