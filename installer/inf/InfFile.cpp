// The INF reader: opening the file, its [Version] texts, its sections and their lines.
#include "inf/InfFile.h"

#include <cwchar>

#include "system/SystemQueries.h"

namespace {

// The first call, without a buffer, yields the length including the terminator; the second fetches
// the text. On failure the caller's text is left untouched.
bool LineText(HINF inf, const wchar_t* section, const wchar_t* key, WideString* text) {
    DWORD needed = 0;
    if (!SetupGetLineTextW(nullptr, inf, section, key, nullptr, 0, &needed) || needed == 0)
        return false;
    std::vector<wchar_t> buffer(needed);
    if (!SetupGetLineTextW(nullptr, inf, section, key, buffer.data(), needed, &needed))
        return false;
    *text = buffer.data();
    return true;
}

}  // namespace

std::vector<WideString> InfSectionNames(const wchar_t* path) {
    std::vector<WideString> names;
    std::vector<wchar_t> buffer(16384);
    for (;;) {
        DWORD n =
            GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), path);
        // A truncated list is reported as the buffer size less 2: 16382 for 16384 characters. That
        // sum is not below the size, so the buffer grows fourfold to 65536 and the call is
        // repeated.
        if (n + 2 < buffer.size()) {
            // The names lie one after another, each ended by a null, and an empty name closes the
            // list.
            for (const wchar_t* name = buffer.data(); name < buffer.data() + n && *name;
                 name += wcslen(name) + 1)
                names.emplace_back(name);
            return names;
        }
        // Five enlargements lead from 16384 to 16777216 characters, which is this limit; a list
        // that still does not fit gives an empty result.
        if (buffer.size() >= (1u << 24)) return names;
        buffer.resize(buffer.size() * 4);
    }
}

// Field 0 is the line's key, so its values start at field 1.
bool InfField(INFCONTEXT* line, DWORD field, WideString* text) {
    DWORD needed = 0;
    if (!SetupGetStringFieldW(line, field, nullptr, 0, &needed) || needed == 0) return false;
    std::vector<wchar_t> buffer(needed);
    if (!SetupGetStringFieldW(line, field, buffer.data(), needed, &needed)) return false;
    *text = buffer.data();
    return true;
}

bool InfLineValue(HINF inf, const wchar_t* section, const wchar_t* key, WideString* text) {
    INFCONTEXT line;
    return SetupFindFirstLineW(inf, section, key, &line) && InfField(&line, 1, text);
}

InfFile::InfFile(const wchar_t* name) {
    // The state is shared by the whole process, so constructing another InfFile clears the flags
    // of an earlier one as well.
    ResetInstallState();
    if (!name || !name[0]) return;
    WideString path = PackageFilePath(name);
    wchar_t full[MAX_PATH];
    wchar_t* filePart = nullptr;
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, &filePart);
    // A result of MAX_PATH or more is the size needed, not a length, and filePart is null when the
    // path ends in a separator. The object then stays closed, which callers learn from IsOpen.
    if (n == 0 || n >= MAX_PATH || !filePart) return;
    fullPath_ = full;
    sourceRoot_ = WideString(full, static_cast<size_t>(filePart - full));
    handle_ = SetupOpenInfFileW(fullPath_.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    ReadVersionSection();
}

InfFile::~InfFile() {
    if (IsOpen()) SetupCloseInfFile(handle_);
}

int InfFile::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE ? 1 : 0; }

int InfFile::ReadVersionSection() {
    if (!IsOpen()) return 0;
    // The reads stop at the first one that fails, so an INF without a Class line leaves the class
    // GUID empty even if it has one. The section lists below are collected regardless, and the
    // result speaks for the three texts alone.
    int read = LineText(handle_, L"Version", L"Signature", &signature_) &&
               LineText(handle_, L"Version", L"Class", &class_) &&
               LineText(handle_, L"Version", L"ClassGUID", &classGuid_);
    CollectCopyFilesSections();
    CollectAddServiceSections();
    CollectSoftwareSettingsSections();
    return read;
}

bool InfFile::HasLine(const wchar_t* section, const wchar_t* key) const {
    INFCONTEXT line;
    return SetupFindFirstLineW(handle_, section, key, &line) != FALSE;
}

void InfFile::CollectCopyFilesSections() {
    copyFilesSections_.clear();
    // File order is kept. It is the order in which InstallLegacyDriver works through the sections,
    // and the first entry is the one CreateStartMenuItems reads.
    for (const WideString& s : InfSectionNames(fullPath_.c_str()))
        if (HasLine(s.c_str(), L"CopyFiles")) copyFilesSections_.push_back(s);
}

void InfFile::CollectAddServiceSections() {
    addServiceSections_.clear();
    for (const WideString& s : InfSectionNames(fullPath_.c_str()))
        if (HasLine(s.c_str(), L"AddService")) addServiceSections_.push_back(s);
}

void InfFile::CollectSoftwareSettingsSections() {
    softwareSections_.clear();
    // Chosen by name rather than by a key inside: the text may stand anywhere in the section name,
    // in any case.
    for (const WideString& s : InfSectionNames(fullPath_.c_str()))
        if (s.FindNoCase(L".SoftwareSettings") >= 0) softwareSections_.push_back(s);
}

const wchar_t* InfFile::GetSignature() const {
    // Null stands for a missing text, and InstallRootDeviceIfNeeded tests for it. The pointer
    // belongs to this object.
    return signature_.IsEmpty() ? nullptr : signature_.c_str();
}
const wchar_t* InfFile::GetClass() const { return class_.IsEmpty() ? nullptr : class_.c_str(); }
const wchar_t* InfFile::GetClassGuid() const {
    return classGuid_.IsEmpty() ? nullptr : classGuid_.c_str();
}

int InfFile::GetServiceName(const wchar_t* section, wchar_t* buffer, size_t size) {
    if (!IsOpen() || !buffer || size == 0) return 0;
    // Null selects the first section that has an AddService line.
    if (!section) {
        if (addServiceSections_.empty()) return 0;
        section = addServiceSections_.front().c_str();
    }
    WideString name;
    // A length equal to the size is refused as well, since the terminator needs a place: a buffer
    // of 254 takes at most 253 characters.
    if (!InfLineValue(handle_, section, L"AddService", &name) || name.Length() >= size) return 0;
    wcscpy(buffer, name.c_str());
    return 1;
}

int InfFile::GetServiceStartType(const wchar_t* section, int* startType) {
    if (!IsOpen() || !startType) return 0;
    if (!section) {
        if (addServiceSections_.empty()) return 0;
        section = addServiceSections_.front().c_str();
    }
    INFCONTEXT line;
    WideString serviceSection, start;
    // Field 3 of an AddService line names the section that describes the service, and StartType is
    // looked up there. The number is parsed with base 0, so both "3" and "0x3" give 3.
    if (!SetupFindFirstLineW(handle_, section, L"AddService", &line) ||
        !InfField(&line, 3, &serviceSection) ||
        !InfLineValue(handle_, serviceSection.c_str(), L"StartType", &start))
        return 0;
    *startType = static_cast<int>(wcstol(start.c_str(), nullptr, 0));
    return 1;
}
