// The readers of the package description (tv*.xml, <tvk_package>) and of the install
// description (install.xml, <tvk_install>), and the text properties drawn from the package.
#include <windows.h>

#include <cwctype>

#include "detect/DetectedDevice.h"
#include "package/PackageDescription.h"
#include "package/XmlDocument.h"
#include "system/SystemQueries.h"
#include "system/TextCopy.h"

namespace {

// An absent attribute, passed as null, equals nothing, so it takes the same path as one with
// another value.
bool Equals(const wchar_t* a, const wchar_t* b) { return a && WideString(a).CompareNoCase(b) == 0; }

// The text of an element: that of its first child when it is a text or CDATA node.
const wchar_t* ElementText(const XmlNode* element) {
    if (!element || !element->FirstChild()) return nullptr;
    const XmlNode* first = element->FirstChild();
    return first->GetType() == XmlNode::Text ? first->GetText() : nullptr;
}

// A signed decimal attribute, kept within the range of an int; "-1" means any, as an
// absent attribute does.
int SignedDecimal(const wchar_t* text, int absent) {
    if (!text) return absent;
    const bool negative = text[0] == L'-';
    unsigned long magnitude = LeadingDecimal(negative ? text + 1 : text);
    // Clamping before the sign is applied keeps the negation in range: 3000000000 becomes
    // 2147483647, and with a minus sign -2147483647.
    if (magnitude > 0x7FFFFFFFul) magnitude = 0x7FFFFFFFul;
    const int value = static_cast<int>(magnitude);
    return negative ? -value : value;
}

// A package PCI id: 8 or 16 hexadecimal digits (vendor, device, then subsystem vendor and
// subsystem id). Any other text would match every device.
bool IsWellFormedPciId(const WideString& id) {
    // Vendor and device of four digits each make 8, all four parts make 16; with just one of the
    // subsystem parts the 12 digits are refused.
    if (id.Length() != 8 && id.Length() != 16) return false;
    for (wchar_t c : id.str()) {
        // iswxdigit goes by the locale, so the second test keeps the digits to ASCII.
        if (!std::iswxdigit(static_cast<wint_t>(c)) || c > 0x7F) return false;
    }
    return true;
}

// A package EISA id: three letters and four hexadecimal digits, the form of a detected
// board's id. Ids are found in the detected ids as parts of them, so a shorter text would
// match boards and PCI functions of any maker.
bool IsWellFormedEisaId(const wchar_t* id) {
    if (!id || WideString(id).Length() != 7) return false;
    for (int i = 0; i < 7; ++i) {
        const wchar_t c = id[i];
        const bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        if (c > 0x7F || !(i < 3 ? letter : std::iswxdigit(static_cast<wint_t>(c)) != 0))
            return false;
    }
    return true;
}

// The first `supported_device_data` child of that name, by the attribute lookup's rule.
const wchar_t* DataText(const XmlDocument& doc, XmlNode* device, const wchar_t* name) {
    return ElementText(doc.FindChild(device, L"supported_device_data", L"name", name));
}

}  // namespace

int LoadDescription(XmlDocument& doc, const wchar_t* fileName) {
    int loaded = doc.LoadFile(PackageFilePath(fileName).c_str());
    if (loaded != XmlDocument::Loaded) return loaded;
    return doc.IsLoaded() ? 0 : 3;
}

const wchar_t* InfElementForMajorVersion(unsigned major) {
    if (major == 4) return L"inf_file_nt4";
    if (major == 5) return L"inf_file_nt5";
    return L"inf_file";
}

int FindPackageDescriptionFile(wchar_t* name, size_t size) {
    if (!name || size == 0) return 0;
    WideString pattern = PackageFilePath(L"tv*.xml");
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int result = 0;
    // `continue` in a do-while jumps to the condition, so a skipped file still moves the search
    // on. `result` is tested first, which ends the loop at the first match.
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        WideString path = PackageFilePath(found.cFileName);
        XmlDocument candidate;
        // The name pattern is not enough: a file is parsed in full and taken only if its top
        // element is tvk_package.
        if (candidate.LoadFile(path.c_str()) != XmlDocument::Loaded ||
            !candidate.FindChild(nullptr, L"tvk_package"))
            continue;
        // The terminator needs room as well: with a size of 260, a path of 259 characters fits and
        // one of 260 is passed over.
        if (path.Length() >= size) continue;  // a cut name would name another file
        CopyBounded(path.c_str(), name, size);
        result = 1;
    } while (!result && FindNextFileW(search, &found));
    FindClose(search);
    return result;
}

void ReadPackageElements(const XmlDocument& doc, int is64Bit, PackageDescription* into) {
    // FindChild takes a null node for the document's root. A nested lookup whose outer element is
    // missing therefore searches the root, whose only element is tvk_package, and finds nothing;
    // that is why the chained lookups below need no null checks of their own.
    XmlNode* package = doc.FindChild(nullptr, L"tvk_package");
    if (!package || !into) return;

    // The install path: the first candidate that exists, or else the first candidate.
    XmlNode* keys = doc.FindChild(package, L"sw_keys");
    XmlNode* group = keys ? keys->FirstChildNamed(L"sw_keys_and") : nullptr;
    WideString fileNameText;
    // Groups come in the order the parser links them, which for elements 1, 2, 3 is 1, 3, 2. One
    // without a sw_key is skipped.
    for (; group; group = group->NextSibling()) {
        XmlNode* key = group->FirstChildNamed(L"sw_key");
        if (!key) continue;
        // A key without a name keeps the one from an earlier group, because fileNameText is
        // declared outside the loop.
        if (const wchar_t* keyName = key->GetAttribute(L"name")) fileNameText = keyName;
        const wchar_t* folder = ElementText(key->FirstChildNamed(L"sw_key_expectedpath"));
        if (!folder) continue;
        WideString joined(folder);
        if (joined.IsEmpty() || joined.str().back() != L'\\') joined += L"\\";
        joined += fileNameText;
        wchar_t candidate[260];
        if (joined.Length() >= 260 || !ExpandText(joined.c_str(), candidate, 260)) continue;
        // The first candidate is a fallback, stored only when no path is set yet; a candidate that
        // exists replaces it and ends the search.
        if (into->installPath.IsEmpty()) into->installPath = candidate;
        if (FileExists(candidate)) {
            into->installPath = candidate;
            break;
        }
    }

    if (XmlNode* install = doc.FindChild(doc.FindChild(package, L"installation"), L"install")) {
        if (XmlNode* caps = doc.FindChild(install, L"install_caps")) {
            // A missing attribute keeps the value that `into` came with; one that is present but
            // not "yes" sets 0. The reboot_required element below works the same way.
            if (const wchar_t* silent = caps->GetAttribute(L"silent"))
                into->silent = Equals(silent, L"yes") ? 1 : 0;
        }
        if (XmlNode* reboot = doc.FindChild(install, L"reboot_required")) {
            if (const wchar_t* value = reboot->GetAttribute(L"value"))
                into->rebootRequired = Equals(value, L"yes") ? 1 : 0;
        }
    }

    XmlNode* prerequisites = doc.FindChild(package, L"prerequisites");
    if (XmlNode* disk = doc.FindChild(prerequisites, L"required_diskspace")) {
        if (const wchar_t* size = disk->GetAttribute(L"size_kb"))
            into->requiredDiskSpaceKb = LeadingDecimal(size);
    }

    XmlNode* devices =
        doc.FindChild(doc.FindChild(package, L"prerequisites"), L"supported_devices");
    for (XmlNode* all = devices ? devices->FirstChildNamed(L"supported_devices_and") : nullptr; all;
         all = all->NextSiblingNamed(L"supported_devices_and")) {
        // Just the first supported_device of each group counts, and a group whose device has no
        // type is left out.
        XmlNode* device = all->FirstChildNamed(L"supported_device");
        const wchar_t* type = device ? device->GetAttribute(L"type") : nullptr;
        if (!type) continue;
        if (Equals(type, L"pci")) {
            WideString id;
            // The parts are joined in this fixed order: 1234 and 5678 with subsystem parts 9ABC
            // and DEF0 give 123456789ABCDEF0.
            for (const wchar_t* part : {L"ven", L"dev", L"subven", L"subdev"})
                id += DataText(doc, device, part);
            if (!IsWellFormedPciId(id)) continue;
            if (is64Bit) {
                into->pnpIds.push_back(DeviceIdToHardwareId(id.c_str()));
            } else {
                into->deviceIds.push_back(id);
            }
            continue;
        }
        const bool eisa = Equals(type, L"eisa"), pnp = Equals(type, L"pnp");
        if (!eisa && !pnp && !Equals(type, L"scsi")) continue;
        XmlNode* data = device->FirstChildNamed(L"supported_device_data");
        // Unlike the PCI parts, which are searched for by name, the id has to be in the device's
        // first supported_device_data.
        const wchar_t* text =
            data && Equals(data->GetAttribute(L"name"), L"id") ? ElementText(data) : nullptr;
        if (!text) continue;
        // An EISA id of another form is dropped, while a pnp text is taken as it is.
        if (eisa && IsWellFormedEisaId(text)) into->deviceIds.push_back(text);
        if (pnp) into->pnpIds.push_back(text);
    }

    XmlNode* systems =
        doc.FindChild(doc.FindChild(package, L"prerequisites"), L"supported_operating_systems");
    // Entries are appended, as are the ids above, so a second read into the same object adds to
    // what the first one left.
    for (XmlNode* os = systems ? systems->FirstChildNamed(L"supported_operating_system") : nullptr;
         os; os = os->NextSiblingNamed(L"supported_operating_system")) {
        OsRequirement requirement;
        CopyBounded(os->GetAttribute(L"platform"), requirement.platform, 64);
        requirement.major = SignedDecimal(os->GetAttribute(L"major"), -1);
        requirement.minor = SignedDecimal(os->GetAttribute(L"minor"), -1);
        requirement.servicePack = SignedDecimal(os->GetAttribute(L"sr"), -1);
        into->operatingSystems.push_back(requirement);
    }
}

int ReadInstallDescriptionFile(const wchar_t* fileName, unsigned majorVersion,
                               InstallDescription* into) {
    if (!fileName || !fileName[0]) return 4;
    if (!into) return 0;
    const wchar_t* element = InfElementForMajorVersion(majorVersion);
    XmlDocument doc;
    if (int failed = LoadDescription(doc, fileName)) return failed;
    XmlNode* install = doc.FindChild(nullptr, L"tvk_install");
    // A document with another top element counts as read: the result is 0 and `into` stays as it
    // was.
    if (!install) return 0;
    XmlNode* information = doc.FindChild(install, L"inf_information");
    XmlNode* inf = doc.FindChild(information, element);
    // Major version 5 asks for inf_file_nt5 first and settles for inf_file; for versions other
    // than 4 and 5 both lookups use the same name.
    if (!inf) inf = doc.FindChild(information, L"inf_file");
    if (inf) {
        if (const wchar_t* name = inf->GetAttribute(L"filename")) into->infFileName = name;
        if (const wchar_t* type = inf->GetAttribute(L"type")) {
            if (Equals(type, L"LEGACY")) into->infType = InfTypeLegacy;
            if (Equals(type, L"PNP")) into->infType = InfTypePnp;
        }
        if (const wchar_t* section = inf->GetAttribute(L"section")) into->infSection = section;
    }
    if (XmlNode* shell =
            doc.FindChild(doc.FindChild(install, L"ShellExecute"), L"ShellExecute_Info")) {
        if (const wchar_t* file = shell->GetAttribute(L"file"))
            ExpandText(file, into->shellExecuteFile, 260);
        if (const wchar_t* dir = shell->GetAttribute(L"DefaultDir"))
            ExpandText(dir, into->shellExecuteDirectory, 260);
    }
    return 0;
}

namespace {

// The translation below <tvk_package>/`group` for the language, else the English one.
XmlNode* Translation(const XmlDocument* doc, const wchar_t* group, const wchar_t* item,
                     const wchar_t* language) {
    if (!doc) return nullptr;
    XmlNode* parent = doc->FindChild(doc->FindChild(nullptr, L"tvk_package"), group);
    if (!parent) return nullptr;
    // With a null language FindChild ignores the attribute and returns the first item. An item
    // without lang that comes before a match ends either search with null.
    XmlNode* chosen = doc->FindChild(parent, item, L"lang", language);
    return chosen ? chosen : doc->FindChild(parent, item, L"lang", L"en");
}

}  // namespace

// The returned text belongs to the document's tree, so it must not be used after the document is
// reloaded or destroyed. The same goes for the two queries below.
const wchar_t* PackageNameText(const XmlDocument* doc, const wchar_t* language) {
    return ElementText(Translation(doc, L"name", L"name_xlate", language));
}

const wchar_t* PackageDescriptionText(const XmlDocument* doc, const wchar_t* language) {
    XmlNode* chosen = Translation(doc, L"description", L"description_xlate", language);
    // The description has to be in a CDATA section; plain text yields null. The section is found
    // even when another child comes before it.
    XmlNode* cdata = chosen ? chosen->FirstChildNamed(L"#CDATA") : nullptr;
    return cdata ? cdata->GetText() : nullptr;
}

const wchar_t* PackageVersionText(const XmlDocument* doc) {
    if (!doc) return nullptr;
    XmlNode* version = doc->FindChild(doc->FindChild(nullptr, L"tvk_package"), L"version");
    return version ? version->GetAttribute(L"value") : nullptr;
}
