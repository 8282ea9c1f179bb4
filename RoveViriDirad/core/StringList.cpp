#include "core/StringList.h"

#include <algorithm>

const char* const StringList::kSeparator = "*-*";

namespace {

constexpr std::size_t kSeparatorLength = 3;

// ASCII tests: the process locale must not change how items read.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal item: leading blanks, optional sign, digits up to the first other character.
// Answers false when the item holds no digit.
bool ReadNumber(const std::string& text, long long& value) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool digits = false;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        if (v < 1000000) v = v * 10 + (text[i] - '0');  // far beyond any map; saturate
    }
    value = negative ? -v : v;
    return digits;
}

}  // namespace

void StringList::Add(const std::string& item) {
    if (!allowDuplicates_ && Contains(item)) return;
    items_.push_back(item);
}

void StringList::Add(std::string&& item) {
    if (!allowDuplicates_ && Contains(item)) return;
    items_.push_back(std::move(item));
}

void StringList::Merge(const StringList& other) {
    for (const std::string& item : other.items_) Add(item);
}

void StringList::AddAll(const std::string& text) { Merge(StringList(text, true)); }

StringList::const_iterator StringList::Find(const std::string& item) const {
    return std::find(items_.begin(), items_.end(), item);
}

void StringList::Remove(const std::string& item) {
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

void StringList::RemoveAll(const StringList& other) {
    for (const std::string& item : other.items_)
        if (Contains(item)) Remove(item);
}

void StringList::RemoveAll(const std::string& text) { RemoveAll(StringList(text, false)); }

std::string StringList::Join(const std::string& separator) const {
    const std::size_t sepLength = separator.empty() ? kSeparatorLength : separator.size();
    const char* sep = separator.empty() ? kSeparator : separator.data();
    std::size_t length = 0;
    for (const std::string& item : items_) length += item.size() + sepLength;
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) text.append(sep, sepLength);
        text += items_[i];
    }
    return text;
}

std::string StringList::Join() const { return Join(std::string()); }

// The text is read as if one separator followed it unless it already ends with one: every item
// then ends at a separator, and a separator ending the text gives a last, empty item. A
// separator begun by the text's last two characters ("*-") and closed by the one read after it
// counts as well.
template <class Piece>
void StringList::ForEachItem(const std::string& text, Piece&& piece) {
    if (text.empty()) return;
    const std::size_t size = text.size();
    const bool trailing = size >= kSeparatorLength && text.compare(size - kSeparatorLength, kSeparatorLength, kSeparator) == 0;
    const char* const data = text.data();
    // The first separator at or after `from`, as find would give it; npos when there is none.
    const auto next = [data, size](std::size_t from) {
        for (std::size_t i = from; i + kSeparatorLength <= size; ++i)
            if (data[i] == '*' && data[i + 1] == '-' && data[i + 2] == '*') return i;
        return std::string::npos;
    };
    std::size_t start = 0;
    while (start <= size) {
        std::size_t pos = next(start);
        if (pos == std::string::npos) {
            if (trailing) {
                piece(text.data() + size, 0);  // the empty item after the last separator
                return;
            }
            // The separator read after the text: straddled by a "*-" ending it, else right after it.
            pos = size >= 2 && start + 2 <= size && text.compare(size - 2, 2, kSeparator, 2) == 0 ? size - 2 : size;
        }
        piece(text.data() + start, pos - start);
        start = pos + kSeparatorLength;
    }
}

void StringList::Parse(const std::string& text) {
    ForEachItem(text, [this](const char* first, std::size_t length) { Add(std::string(first, length)); });
}

bool StringList::TextContains(const std::string& text, const std::string& item) {
    bool found = false;
    ForEachItem(text, [&](const char* first, std::size_t length) {
        found = found || (length == item.size() && item.compare(0, length, first, length) == 0);
    });
    return found;
}

// Each bit gives a number of its own: no item repeats, so none is looked for.
StringList StringList::FromDriveBitmap(const DriveBitmap& map) {
    StringList list(false);
    for (int byte = 0; byte < 16; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            if (map[static_cast<std::size_t>(byte)] & (1u << bit)) list.items_.push_back(std::to_string(128 + 8 * byte + bit));
    return list;
}

StringList::DriveBitmap StringList::ToDriveBitmap(const StringList& list) {
    DriveBitmap map{};
    for (const std::string& item : list.items_) {
        long long n = 0;
        if (!ReadNumber(item, n) || n < 128 || n > 255) continue;
        const auto j = static_cast<unsigned>(n - 128);
        map[j / 8] = static_cast<std::uint8_t>(map[j / 8] | (1u << (j % 8)));
    }
    return map;
}

StringList StringList::FromMask32(std::uint32_t mask) {
    StringList list(false);
    for (unsigned bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit)) list.items_.push_back(std::to_string(bit));
    return list;
}

std::string StringList::JoinedMask32(std::uint32_t mask) {
    std::string text;
    text.reserve(32 * (2 + kSeparatorLength));
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit))) continue;
        if (!text.empty()) text.append(kSeparator, kSeparatorLength);
        if (bit >= 10) text += static_cast<char>('0' + bit / 10);
        text += static_cast<char>('0' + bit % 10);
    }
    return text;
}

std::uint32_t StringList::ToMask32(const StringList& list) {
    std::uint32_t mask = 0;
    for (const std::string& item : list.items_) {
        long long n = 0;
        if (!ReadNumber(item, n) || n < 0 || n > 31) continue;
        mask |= 1u << static_cast<unsigned>(n);
    }
    return mask;
}

std::uint8_t HexPairToByte(char high, char low) {
    auto value = [](char c) {
        const int u = static_cast<unsigned char>(c);
        if (IsLetter(c)) return (u & ~0x20) - 55;  // upper-case form
        return u - 48;
    };
    return static_cast<std::uint8_t>((16 * value(high) + value(low)) & 0xFF);
}

std::string HexDecode(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<char>(HexPairToByte(text[i], text[i + 1])));
    return bytes;
}
