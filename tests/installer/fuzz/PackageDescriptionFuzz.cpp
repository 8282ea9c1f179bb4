// The package description reader over arbitrary tv*.xml bytes: the search of the plug-in's
// folder, the element reads of both widths and the text properties give a result or
// nothing, every text bounded and every device id well formed.
#include <cstdint>
#include <cwctype>

#include "FuzzChecks.h"
#include "StandinFiles.h"
#include "package/PackageDescription.h"

namespace {

bool IsAsciiHex(wchar_t c) { return c < 0x80 && std::iswxdigit(static_cast<wint_t>(c)); }
bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A PCI id (8 or 16 hexadecimal digits) or an EISA id (three letters, four digits): any
// other text would be found in the ids of unrelated devices.
void CheckDeviceId(const WideString& id) {
    const std::wstring& text = id.str();
    if (text.size() == 7) {
        for (size_t i = 0; i < 7; ++i) FUZZ_CHECK(i < 3 ? IsAsciiLetter(text[i]) : IsAsciiHex(text[i]));
        return;
    }
    FUZZ_CHECK(text.size() == 8 || text.size() == 16);
    for (wchar_t c : text) FUZZ_CHECK(IsAsciiHex(c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StandinClearFiles();
    StandinPutFile(L"C:\\pkg\\tvfuzz.xml", data, size);
    wchar_t name[260];
    if (!FindPackageDescriptionFile(name, 260)) return 0;
    BoundedLength(name, 260);
    XmlDocument doc;
    FUZZ_CHECK(LoadDescription(doc, name) == 0);
    WalkTree(doc);
    for (int is64Bit = 0; is64Bit <= 1; ++is64Bit) {
        PackageDescription package;
        ReadPackageElements(doc, is64Bit, &package);
        FUZZ_CHECK(package.installPath.Length() < 260);
        FUZZ_CHECK(package.silent == 0 || package.silent == 1);
        FUZZ_CHECK(package.rebootRequired == 0 || package.rebootRequired == 1);
        for (const OsRequirement& os : package.operatingSystems) BoundedLength(os.platform, 64);
        for (const WideString& id : package.deviceIds) CheckDeviceId(id);
    }
    for (const wchar_t* language : {L"en", L"de", L"ja", L""}) {
        PackageNameText(&doc, language);
        PackageDescriptionText(&doc, language);
    }
    PackageVersionText(&doc);
    return 0;
}
