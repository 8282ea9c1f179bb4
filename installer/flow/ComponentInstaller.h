#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "detect/HardwareDetector.h"
#include "detect/PresentDeviceList.h"
#include "flow/Exports.h"
#include "package/PackageDescription.h"
#include "system/WideString.h"

class XmlDocument;

// The answer of property 5: a status code and a text of 1,024 characters.
enum InstallStatus {
    StatusCurrent = 1,
    StatusOlder = 2,
    StatusNewer = 3,
    StatusNoHardwareInstalled = 4,
    StatusReady = 5,
    StatusNoHardware = 6,
    StatusBlocked = 7,
    StatusUndecided = 8
};
constexpr size_t StatusTextChars = 1024;
constexpr int StatusRecordBytes = 4 + StatusTextChars * 2;  // 2,052

// The longest text Install writes, with its terminator; the host's buffer holds that much.
constexpr size_t ErrorTextChars = 192;

// The general installer of one component package behind the plug-in's exports. Package
// files are found in the plug-in's own folder.
class ComponentInstaller {
public:
    ComponentInstaller();
    ComponentInstaller(const ComponentInstaller&) = delete;
    ComponentInstaller& operator=(const ComponentInstaller&) = delete;
    virtual ~ComponentInstaller();

    virtual int Prepare();
    virtual void Cleanup();
    virtual int InstallDetectionDriver();
    virtual int RemoveDetectionDriver();
    // Scans the buses for the detector; on a 32-bit system with the detection driver
    // installed for the scan and removed after it.
    int ScanHardware();
    virtual int ReadPackageDescription(const wchar_t* fileName);
    virtual int ReadInstallDescription(const wchar_t* fileName);
    virtual int FindPackageFile(wchar_t* name, size_t size);
    virtual int Install(int, LogCallback log, wchar_t* errorText, int, const wchar_t* language);
    virtual int InstallLegacy(LogCallback log, wchar_t* errorText, const wchar_t* language);
    virtual int InstallPnp(LogCallback log, wchar_t* errorText, const wchar_t* language);
    virtual int GetProperty(unsigned id, void* buffer, int size, const wchar_t* language);
    virtual int GetName(wchar_t* buffer, size_t size, const wchar_t* language);
    virtual int GetDescription(wchar_t* buffer, size_t size, const wchar_t* language);
    virtual int GetInstalledVersion(wchar_t* buffer, size_t size);
    virtual int GetPackageVersion(wchar_t* buffer, size_t size);
    virtual int GetStatus(void* record, size_t size, const wchar_t* language);
    virtual int IsSilent();
    virtual int GetProperty7Value();
    virtual int GetProperty8Value();
    virtual int IsOperatingSystemSupported();
    virtual int HasEnoughDiskSpace(const wchar_t* directory);
    virtual int AreSupportedDevicesPresent();
    virtual int IsInstalled();
    virtual int IsMarkedForRemoval();
    virtual int CompareInstalledVersion();
    virtual int CanInstall(wchar_t* text, size_t size, const wchar_t* language);
    virtual void SetSilent(int silent);
    virtual void SetRequiredDiskSpaceKb(unsigned kb);
    virtual void SetRebootRequired(int required);
    virtual void SetInstallPath(const wchar_t* path);
    virtual void SetInfFile(const wchar_t* name, int type);
    virtual void AddDeviceId(const wchar_t* id);
    virtual void AddPnpId(const wchar_t* id);
    virtual void AddOperatingSystem(const OsRequirement& requirement);
    virtual const wchar_t* GetInfFileName();
    virtual int Is64BitSystem();

    int AreDeviceInstancesInstalled(const wchar_t* serviceName);

    // Fills the cache of present hardware ids from the devices of the 17 setup classes:
    // mode 1 keeps each device's first id, mode 0 every id without a revision or class code.
    int CollectPresentHardwareIds(int mode);
    int IsHardwareIdPresent(const wchar_t* id);

    const std::vector<WideString>& PresentHardwareIds() const { return presentHardwareIds_; }
    HardwareDetector& Detector() { return detector_; }
    const std::vector<WideString>& DeviceIds() const { return package_.deviceIds; }
    const std::vector<WideString>& PnpIds() const { return package_.pnpIds; }
    const std::vector<OsRequirement>& OperatingSystems() const {
        return package_.operatingSystems;
    }
    const WideString& InstallPath() const { return package_.installPath; }
    const WideString& InfSection() const { return install_.infSection; }
    int InfTypeValue() const { return install_.infType; }
    int RebootRequired() const { return package_.rebootRequired; }
    unsigned RequiredDiskSpaceKb() const { return package_.requiredDiskSpaceKb; }
    const wchar_t* ShellExecuteFile() const { return install_.shellExecuteFile; }
    const wchar_t* ShellExecuteDirectory() const { return install_.shellExecuteDirectory; }

protected:
    // Writes a message row to the error text (bounded) and its English text to the log.
    void Report(int row, LogCallback log, wchar_t* errorText, const wchar_t* language);

    // The INF file name, type and section and the file to open, from the install description.
    InstallDescription install_;
    // The flags, the install path and the prerequisites, from the package description.
    PackageDescription package_;
    int is64Bit_ = 0;
    HardwareDetector detector_;
    PresentDeviceList presentDevices_;
    std::unique_ptr<XmlDocument> packageDocument_;
    std::vector<WideString> presentHardwareIds_;
};

// The pure rules of the status answer.
// The number that starts at the first digit of a service-pack text; 0 without one.
int ServicePackNumber(const wchar_t* text);
// "nt", "nt64", "nt_x86-64" or the empty text for a platform id and processor architecture.
const wchar_t* PlatformName(DWORD platformId, WORD architecture);
// 1 when some entry, in list order, accepts the system.
int MatchesOperatingSystem(const std::vector<OsRequirement>& list, const wchar_t* platform,
                           int major, int minor, int servicePack);
// 1 equal, 2 the installed version is newer, 0 otherwise (also for no package version).
int ComparePackageVersion(const wchar_t* packageVersion, DWORD installedHigh, DWORD installedLow);
