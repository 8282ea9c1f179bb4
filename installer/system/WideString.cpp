/*
 * Implements the text class on a std::wstring, with a separate buffer for system calls to write
 * into. GetBuffer copies the text out and ReleaseBuffer copies it back, so until then the text's
 * other methods see the old contents. A null text is taken as empty by construction and
 * assignment, ignored by Append and treated as no match by the searches and comparisons.
 */
#include "system/WideString.h"

#include <cwctype>

namespace {

bool IsSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::wstring Lowered(const std::wstring& text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

}  // namespace

WideString::WideString() = default;
WideString::WideString(const wchar_t* text) : text_(text ? text : L"") {}
WideString::WideString(const wchar_t* text, size_t count) {
    if (text) text_.assign(text, count);
}
// Only the text is copied; a lent buffer stays with its owner.
WideString::WideString(const WideString& other) : text_(other.text_) {}
WideString::~WideString() = default;

WideString& WideString::operator=(const WideString& other) {
    Assign(other);
    return *this;
}

WideString& WideString::operator=(const wchar_t* text) {
    Assign(text);
    return *this;
}

void WideString::Assign(const WideString& other) {
    if (this != &other) text_ = other.text_;
}

void WideString::Assign(const wchar_t* text) { text_ = text ? text : L""; }

WideString& WideString::Append(const wchar_t* text) {
    if (text) text_ += text;
    return *this;
}

WideString WideString::Mid(size_t start, size_t count) const {
    if (start >= text_.size()) return WideString();
    std::wstring part = text_.substr(start, count);
    return WideString(part.c_str(), part.size());
}

void WideString::TrimLeft() {
    size_t i = 0;
    while (i < text_.size() && IsSpace(text_[i])) ++i;
    text_.erase(0, i);
}

void WideString::TrimRight() {
    size_t n = text_.size();
    while (n > 0 && IsSpace(text_[n - 1])) --n;
    text_.resize(n);
}

wchar_t* WideString::GetBuffer(size_t size) {
    if (size == 0) size = text_.size() + 1;
    // Replacing the buffer frees one lent earlier, so pointers from a previous call become invalid
    // here.
    buffer_.reset(new wchar_t[size]());
    capacity_ = size;
    size_t n = text_.size() < size - 1 ? text_.size() : size - 1;
    text_.copy(buffer_.get(), n);
    buffer_[n] = L'\0';
    return buffer_.get();
}

void WideString::ReleaseBuffer(size_t length) {
    if (!buffer_) return;
    size_t n = 0;
    // An explicit length takes characters as they are, embedded zeros included. The scan for a
    // terminator stops at capacity_ - 1, so an unterminated buffer of 4 gives 3 characters.
    if (length > 0) {
        n = length < capacity_ ? length : capacity_;
    } else {
        while (n + 1 < capacity_ && buffer_[n] != L'\0') ++n;
    }
    text_.assign(buffer_.get(), n);
    buffer_.reset();
    capacity_ = 0;
}

void WideString::MakeUpper() {
    for (wchar_t& c : text_) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

void WideString::MakeLower() { text_ = Lowered(text_); }

int WideString::CompareNoCase(const wchar_t* text) const {
    if (!text) return 1;
    std::wstring a = Lowered(text_), b = Lowered(text);
    return a == b ? 0 : (a < b ? -1 : 1);
}

int WideString::FindNoCase(const wchar_t* text) const {
    if (!text) return -1;
    // An empty text is found at index 0.
    size_t at = Lowered(text_).find(Lowered(text));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}
