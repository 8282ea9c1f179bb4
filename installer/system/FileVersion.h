/*
 * Declares a snapshot of one file's version data that can be read from disk or built from given
 * values. Nothing is refreshed by the getters; they return what the last fill stored, by reference
 * for the texts. Strings start empty and numbers start at zero.
 */
#pragma once

#include <windows.h>

#include "system/WideString.h"

// Size, time, version words and texts of one file.
class FileVersion {
public:
    // Without a path there is nothing to read: Read returns 0 and changes no member.
    FileVersion() = default;
    // A relative path is taken from the plug-in's folder; then the file is read.
    explicit FileVersion(const wchar_t* path);
    FileVersion(DWORD fileVersionHigh, DWORD fileVersionLow, DWORD productVersionHigh,
                DWORD productVersionLow, FILETIME lastWrite, const wchar_t* companyName,
                DWORD size);
    virtual ~FileVersion() = default;

    // Returns 1 only when the file has a version resource whose size could be obtained. The path
    // constructor drops this result.
    int Read();
    int HasVersion() const;
    const wchar_t* GetFileVersionText() const;
    int IsSameAs(const FileVersion& other) const;
    // Strict, like IsOlderThan: for equal file versions both return 0.
    int IsNewerThan(const FileVersion& other) const;
    int IsOlderThan(const FileVersion& other) const;

    const WideString& Path() const { return path_; }
    const WideString& ProductVersionText() const { return productVersionText_; }
    const WideString& CompanyName() const { return companyName_; }
    const WideString& InternalName() const { return internalName_; }
    const WideString& DateText() const { return dateText_; }
    const WideString& TimeText() const { return timeText_; }
    DWORD FileVersionHigh() const { return fileVersionHigh_; }
    DWORD FileVersionLow() const { return fileVersionLow_; }
    DWORD ProductVersionHigh() const { return productVersionHigh_; }
    DWORD ProductVersionLow() const { return productVersionLow_; }
    DWORD Size() const { return size_; }

private:
    WideString path_;
    WideString productVersionText_;
    WideString fileVersionText_;
    WideString companyName_;
    WideString internalName_;
    WideString dateText_;
    WideString timeText_;
    DWORD fileVersionHigh_ = 0, fileVersionLow_ = 0;
    DWORD productVersionHigh_ = 0, productVersionLow_ = 0;
    DWORD timeLow_ = 0, timeHigh_ = 0;
    DWORD size_ = 0;
};

// "%d.%d.%d.%d" of the upper and lower halves of two version words.
WideString VersionText(DWORD high, DWORD low);
