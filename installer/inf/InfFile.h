#pragma once

#include <windows.h>
#include <setupapi.h>

#include <vector>

#include "system/WideString.h"

// One opened INF file and the installation of a legacy component from it: files, registry
// entries, the root legacy device of its driver service, services, the service's device
// settings and start-menu links. InfFile.cpp reads the INF; InfInstallation.cpp installs
// from it.
class InfFile {
public:
    // A relative name is taken from the plug-in's folder.
    explicit InfFile(const wchar_t* name);
    InfFile(const InfFile&) = delete;
    InfFile& operator=(const InfFile&) = delete;
    virtual ~InfFile();

    virtual int IsOpen() const;
    virtual int InstallLegacyDriver(int* reboot);
    virtual int InstallSection(const wchar_t* section, int* reboot, int suppressDeleteErrors);
    virtual int InstallLegacyRootDevice(int* reboot);
    virtual int InstallFromSection(const wchar_t* section, HKEY root);
    virtual int InstallServices(const wchar_t* section);
    virtual int InstallSoftwareSettings(const wchar_t* section);
    virtual int CopyFilesFromSection(const wchar_t* section);
    virtual void CreateStartMenuItems();
    virtual const wchar_t* GetSignature() const;
    virtual const wchar_t* GetClass() const;
    virtual const wchar_t* GetClassGuid() const;
    virtual int GetServiceName(const wchar_t* section, wchar_t* buffer, size_t size);
    virtual int GetServiceStartType(const wchar_t* section, int* startType);
    virtual int CreateRootDeviceInfo(HDEVINFO* set, SP_DEVINFO_DATA* device, const wchar_t* name);
    virtual int ReadVersionSection();
    virtual void CollectCopyFilesSections();
    virtual void CollectAddServiceSections();
    virtual void CollectSoftwareSettingsSections();

    HINF Handle() const { return handle_; }
    const WideString& FullPath() const { return fullPath_; }
    const std::vector<WideString>& CopyFilesSections() const { return copyFilesSections_; }
    const std::vector<WideString>& AddServiceSections() const { return addServiceSections_; }
    const std::vector<WideString>& SoftwareSettingsSections() const { return softwareSections_; }
    void SetRebootFlag() { rebootFlag_ = 1; }

private:
    bool HasLine(const wchar_t* section, const wchar_t* key) const;
    int InstallRootDeviceIfNeeded(int* reboot);
    // Clears the error and delete-errors-suppressed flags of the installation state.
    static void ResetInstallState();

    HINF handle_ = INVALID_HANDLE_VALUE;
    int rebootFlag_ = 0;
    WideString signature_, class_, classGuid_;
    WideString fullPath_;
    WideString sourceRoot_;
    std::vector<WideString> copyFilesSections_;
    std::vector<WideString> addServiceSections_;
    std::vector<WideString> softwareSections_;
};

// The lines of the last whole-INF or section install's file errors, in the order collected.
std::vector<WideString>& InstallErrorList();

UINT CALLBACK FileQueueCallback(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);

// The section names of an INF file in file order; the buffer grows until the list fits.
std::vector<WideString> InfSectionNames(const wchar_t* path);
// Field `field` of an INF line, whatever its length; false when it is missing.
bool InfField(INFCONTEXT* line, DWORD field, WideString* text);
// Field 1 of the first line with that key in the section.
bool InfLineValue(HINF inf, const wchar_t* section, const wchar_t* key, WideString* text);
// A start-menu link name or group: one folder level, no path separator, not . or ..
bool IsPlainLinkName(const wchar_t* name);
