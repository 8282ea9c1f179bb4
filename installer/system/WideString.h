#pragma once

#include <cstddef>
#include <memory>
#include <string>

// The installer's UTF-16 text. Besides the owned text it can lend a raw buffer to system
// calls that write text (GetBuffer), which ReleaseBuffer takes back as the new text.
class WideString {
public:
    WideString();
    WideString(const wchar_t* text);  // NOLINT: implicit, like the texts it stands for
    WideString(const wchar_t* text, size_t count);
    WideString(const WideString& other);
    WideString& operator=(const WideString& other);
    WideString& operator=(const wchar_t* text);
    virtual ~WideString();

    void Assign(const WideString& other);
    void Assign(const wchar_t* text);

    const wchar_t* c_str() const { return text_.c_str(); }
    size_t Length() const { return text_.size(); }
    bool IsEmpty() const { return text_.empty(); }
    const std::wstring& str() const { return text_; }

    WideString& Append(const wchar_t* text);
    WideString& Append(const WideString& other) { return Append(other.c_str()); }
    WideString& operator+=(const wchar_t* text) { return Append(text); }
    WideString& operator+=(const WideString& other) { return Append(other); }
    bool operator==(const WideString& other) const { return text_ == other.text_; }
    bool operator!=(const WideString& other) const { return text_ != other.text_; }

    // At most `count` characters from `start`; a start past the end gives the empty text.
    WideString Mid(size_t start, size_t count = std::wstring::npos) const;
    void TrimLeft();
    void TrimRight();

    // A buffer of `size` characters (0: the length plus 1) holding the text cut to size - 1
    // characters and terminated. It stays valid until ReleaseBuffer.
    wchar_t* GetBuffer(size_t size = 0);
    // With a length, that many characters of the buffer (at most its capacity) become the
    // text; with 0, the text up to its terminator within the capacity.
    void ReleaseBuffer(size_t length = 0);

    void MakeUpper();
    void MakeLower();
    // 0 when equal ignoring case; an absent text compares as different (1).
    int CompareNoCase(const wchar_t* text) const;
    // Index of the first occurrence of `text` ignoring case, or -1.
    int FindNoCase(const wchar_t* text) const;

private:
    std::wstring text_;
    std::unique_ptr<wchar_t[]> buffer_;
    size_t capacity_ = 0;
};
