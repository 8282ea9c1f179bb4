#pragma once

#include <memory>
#include <vector>

#include "detect/HardwareDetector.h"
#include "detect/PresentDeviceList.h"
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

// The general installer of one component package behind the plug-in's exports.
class ComponentInstaller {
public:
    ComponentInstaller();
    ComponentInstaller(const ComponentInstaller&) = delete;
    ComponentInstaller& operator=(const ComponentInstaller&) = delete;
    virtual ~ComponentInstaller();

    virtual int InstallDetectionDriver();
    virtual int RemoveDetectionDriver();

    // Fills the cache of present hardware ids from the devices of the 17 setup classes:
    // mode 1 keeps each device's first id, mode 0 every id without a revision or class code.
    int CollectPresentHardwareIds(int mode);
    int IsHardwareIdPresent(const wchar_t* id);

    const std::vector<WideString>& PresentHardwareIds() const { return presentHardwareIds_; }
    HardwareDetector& Detector() { return detector_; }

protected:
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
};
