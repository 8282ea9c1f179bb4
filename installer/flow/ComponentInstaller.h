#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "detect/HardwareDetector.h"
#include "detect/PresentDeviceList.h"
#include "flow/Exports.h"
#include "system/WideString.h"

class XmlDocument;

// One supported operating system of the package: a platform name ("nt", "nt64",
// "nt_x86-64" or another text) and versions, -1 standing for any.
struct OsRequirement {
    wchar_t platform[64] = {};
    int major = -1;
    int minor = -1;
    int servicePack = -1;
};

enum InfType { InfTypeUnset = -1, InfTypeLegacy = 1, InfTypePnp = 2 };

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
    const std::vector<WideString>& DeviceIds() const { return deviceIds_; }
    const std::vector<WideString>& PnpIds() const { return pnpIds_; }
    const std::vector<OsRequirement>& OperatingSystems() const { return operatingSystems_; }
    const WideString& InstallPath() const { return installPath_; }
    const WideString& InfSection() const { return infSection_; }
    int InfTypeValue() const { return infType_; }
    int RebootRequired() const { return rebootRequired_; }
    unsigned RequiredDiskSpaceKb() const { return requiredDiskSpaceKb_; }
    const wchar_t* ShellExecuteFile() const { return shellExecuteFile_; }
    const wchar_t* ShellExecuteDirectory() const { return shellExecuteDirectory_; }

protected:
    // Writes a message row to the error text (bounded) and its English text to the log.
    void Report(int row, LogCallback log, wchar_t* errorText, const wchar_t* language);

    WideString infFileName_;
    WideString infSection_;
    int infType_ = InfTypeUnset;
    wchar_t shellExecuteFile_[260] = {};
    wchar_t shellExecuteDirectory_[260] = {};
    int silent_ = 1;
    int rebootRequired_ = 0;
    int is64Bit_ = 0;
    unsigned requiredDiskSpaceKb_ = 0;
    WideString installPath_;
    HardwareDetector detector_;
    PresentDeviceList presentDevices_;
    std::unique_ptr<XmlDocument> packageDocument_;
    std::vector<OsRequirement> operatingSystems_;
    std::vector<WideString> deviceIds_;
    std::vector<WideString> pnpIds_;
    std::vector<WideString> presentHardwareIds_;

private:
    bool prepared_ = false;
};

// Copies a text into a buffer of `size` characters when it fits with its terminator; 0, and
// the buffer untouched, when the text is missing, empty or too long.
int CopyTextProperty(const wchar_t* text, wchar_t* buffer, size_t size);
// Copies at most size - 1 characters and terminates; nothing for no buffer.
void CopyBounded(const wchar_t* text, wchar_t* buffer, size_t size);
// The element of the install description for a system's major version.
const wchar_t* InfElementForMajorVersion(unsigned major);
// The decimal number at the start of a text (0 when none), kept at most 0xFFFFFFFF.
unsigned long LeadingDecimal(const wchar_t* text);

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
