#pragma once

#include <cstddef>
#include <vector>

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

// What the package description (tv*.xml, <tvk_package>) says. A read changes only what the
// document gives, so the values a read starts from are kept where it is silent.
struct PackageDescription {
    WideString installPath;
    int silent = 1;
    int rebootRequired = 0;
    unsigned requiredDiskSpaceKb = 0;
    std::vector<WideString> deviceIds;
    std::vector<WideString> pnpIds;
    std::vector<OsRequirement> operatingSystems;
};

// What the install description (install.xml, <tvk_install>) says, read the same way.
struct InstallDescription {
    WideString infFileName;
    WideString infSection;
    int infType = InfTypeUnset;
    wchar_t shellExecuteFile[260] = {};
    wchar_t shellExecuteDirectory[260] = {};
};

// The first tv*.xml of the plug-in's folder that loads and holds <tvk_package>: 1 with its
// path copied, 0 when there is none or its path does not fit.
int FindPackageDescriptionFile(wchar_t* name, size_t size);
// Loads a description from the plug-in's folder: 0, or the code of the failed load.
int LoadDescription(XmlDocument& doc, const wchar_t* fileName);
// Reads the elements of a loaded package document into `package`. On a 64-bit system PCI
// ids become Plug and Play hardware ids.
void ReadPackageElements(const XmlDocument& doc, int is64Bit, PackageDescription* package);
// Reads install.xml for a system of that major version: 0, 4 without a name, or the code of
// the failed load.
int ReadInstallDescriptionFile(const wchar_t* fileName, unsigned majorVersion,
                               InstallDescription* install);
// The element of the install description for a system's major version.
const wchar_t* InfElementForMajorVersion(unsigned major);

// The texts of the package document for the property queries; none when missing.
const wchar_t* PackageNameText(const XmlDocument* doc, const wchar_t* language);
const wchar_t* PackageDescriptionText(const XmlDocument* doc, const wchar_t* language);
const wchar_t* PackageVersionText(const XmlDocument* doc);
