// The XML reader over arbitrary bytes: a load gives a tree or an error; a loaded tree is
// whole and the same whether read from a buffer or a file; the same reader loads a clean
// document afterwards as from a clean start.
#include <cstdint>
#include <cwchar>

#include "FuzzChecks.h"
#include "StandinFiles.h"

namespace {

// Shift_JIS, so that each run also shows the converter of the build answering.
const char CleanDocument[] =
    "<?xml version='1.0' encoding='Shift_JIS'?><r a='1'><e>\x93\xfa</e><![CDATA[c]]></r>";

void CheckClean(XmlDocument& doc) {
    FUZZ_CHECK(doc.LoadBuffer(CleanDocument, sizeof CleanDocument - 1) == XmlDocument::Loaded);
    FUZZ_CHECK(WalkTree(doc) == 5);
    XmlNode* r = doc.FindChild(nullptr, L"r", L"a", L"1");
    FUZZ_CHECK(r && !r->NextSibling());
    XmlNode* e = r->FirstChildNamed(L"e");
    FUZZ_CHECK(e && e->FirstChild() && std::wcscmp(e->FirstChild()->GetText(), L"\u65E5") == 0);
    XmlNode* cdata = r->FirstChildNamed(L"#CDATA");
    FUZZ_CHECK(cdata && std::wcscmp(cdata->GetText(), L"c") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XmlDocument doc;
    int loaded = doc.LoadBuffer(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(loaded == XmlDocument::Loaded || loaded == XmlDocument::ParseFailed);
    FUZZ_CHECK(doc.IsLoaded() == (loaded == XmlDocument::Loaded));
    StandinClearFiles();
    StandinPutFile(L"C:\\pkg\\doc.xml", data, size);
    XmlDocument fromFile;
    FUZZ_CHECK(fromFile.LoadFile(L"C:\\pkg\\doc.xml") == loaded);
    if (loaded == XmlDocument::Loaded) {
        std::wstring fromBuffer, read;
        WalkTree(doc, &fromBuffer);
        WalkTree(fromFile, &read);
        FUZZ_CHECK(fromBuffer == read);
        doc.FindChild(nullptr, L"tvk_package");
        doc.FindChild(doc.GetRoot()->FirstChild(), L"x", L"lang", L"en");
    } else {
        FUZZ_CHECK(doc.FindChild(nullptr, L"tvk_package") == nullptr);
    }
    CheckClean(doc);
    return 0;
}
