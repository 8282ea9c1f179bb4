/*
 * Collects the facts about a file once and answers later questions from the stored copies. Read
 * works in two stages: an opened handle gives size and time, then the version resource gives the
 * version words and names. The version texts are built from the stored words afterwards, so they
 * have to be rebuilt whenever the words change. Comparisons use the file version alone; the
 * product version takes no part.
 */
#include "system/FileVersion.h"

#include <string>
#include <vector>

#include "system/SystemQueries.h"

// Each word carries two 16-bit numbers, the more significant in its upper half: high 0x00050001
// and low 0x0A280000 give "5.1.2600.0".
WideString VersionText(DWORD high, DWORD low) {
    std::wstring text = std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) +
                        L"." + std::to_wstring(HIWORD(low)) + L"." + std::to_wstring(LOWORD(low));
    return WideString(text.c_str());
}

FileVersion::FileVersion(const wchar_t* path) : path_(PackageFilePath(path)) { Read(); }

// Fills the object from known values without touching a file. The time is stored as passed, with
// no conversion to local time, and the path stays empty, so a later Read returns 0 at once.
FileVersion::FileVersion(DWORD fileVersionHigh, DWORD fileVersionLow, DWORD productVersionHigh,
                         DWORD productVersionLow, FILETIME lastWrite, const wchar_t* companyName,
                         DWORD size)
    : companyName_(companyName),
      fileVersionHigh_(fileVersionHigh),
      fileVersionLow_(fileVersionLow),
      productVersionHigh_(productVersionHigh),
      productVersionLow_(productVersionLow),
      timeLow_(lastWrite.dwLowDateTime),
      timeHigh_(lastWrite.dwHighDateTime),
      size_(size) {
    fileVersionText_ = VersionText(fileVersionHigh_, fileVersionLow_);
    productVersionText_ = VersionText(productVersionHigh_, productVersionLow_);
}

int FileVersion::Read() {
    if (path_.IsEmpty()) return 0;
    FILETIME local{};
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        size_ = GetFileSize(file, nullptr);
        if (size_ == INVALID_FILE_SIZE) size_ = 0;
        FILETIME written{};
        if (GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local)) {
            timeLow_ = local.dwLowDateTime;
            timeHigh_ = local.dwHighDateTime;
        }
        CloseHandle(file);
    }
    DWORD ignored = 0;
    DWORD infoSize = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
    // A file without a version resource ends here with 0, although its size and time may already
    // have been stored. The texts are then left as they were.
    if (infoSize == 0) return 0;
    std::vector<BYTE> info(infoSize);
    if (GetFileVersionInfoW(path_.c_str(), 0, infoSize, info.data())) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root block holds the fixed binary version data. The pointer leads into the info
        // buffer, so the words are copied out while that buffer exists.
        if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
            fixed && length >= sizeof *fixed) {
            fileVersionHigh_ = fixed->dwFileVersionMS;
            fileVersionLow_ = fixed->dwFileVersionLS;
            productVersionHigh_ = fixed->dwProductVersionMS;
            productVersionLow_ = fixed->dwProductVersionLS;
        }
        // Names are looked up only in the US English Unicode string table. A file that carries
        // them under another language leaves both members unchanged.
        struct { const wchar_t* block; WideString* into; } texts[] = {
            {L"\\StringFileInfo\\040904B0\\CompanyName", &companyName_},
            {L"\\StringFileInfo\\040904B0\\InternalName", &internalName_}};
        for (auto& t : texts) {
            wchar_t* value = nullptr;
            if (VerQueryValueW(info.data(), t.block, reinterpret_cast<void**>(&value), &length) &&
                value && length > 0) {
                // The length counts characters and may include the terminator.
                *t.into = WideString(value, wcsnlen(value, length));
            }
        }
    }
    productVersionText_ = VersionText(productVersionHigh_, productVersionLow_);
    fileVersionText_ = VersionText(fileVersionHigh_, fileVersionLow_);
    SYSTEMTIME when{};
    if (FileTimeToSystemTime(&local, &when)) {
        wchar_t text[128];
        if (GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &when, nullptr, text, 128))
            dateText_ = text;
        if (GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, TIME_NOSECONDS, &when, nullptr, text, 128))
            timeText_ = text;
    }
    return 1;
}

int FileVersion::HasVersion() const {
    // A write time alone is enough for a yes, even when all four version words are zero.
    return fileVersionHigh_ || fileVersionLow_ || productVersionHigh_ || productVersionLow_ ||
                   timeLow_ || timeHigh_
               ? 1
               : 0;
}

const wchar_t* FileVersion::GetFileVersionText() const {
    return HasVersion() ? fileVersionText_.c_str() : L"";
}

int FileVersion::IsSameAs(const FileVersion& other) const {
    return fileVersionHigh_ == other.fileVersionHigh_ && fileVersionLow_ == other.fileVersionLow_;
}

int FileVersion::IsNewerThan(const FileVersion& other) const {
    if (IsSameAs(other)) return 0;
    return fileVersionHigh_ > other.fileVersionHigh_ ||
           (fileVersionHigh_ == other.fileVersionHigh_ && fileVersionLow_ > other.fileVersionLow_);
}

int FileVersion::IsOlderThan(const FileVersion& other) const {
    if (IsSameAs(other)) return 0;
    return fileVersionHigh_ < other.fileVersionHigh_ ||
           (fileVersionHigh_ == other.fileVersionHigh_ && fileVersionLow_ < other.fileVersionLow_);
}
