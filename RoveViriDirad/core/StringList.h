#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// An ordered list of strings whose text form joins the items with "*-*". Drive lists,
// initiator lists and capability values use it.
class StringList {
public:
    static const char* const kSeparator;  // "*-*"

    using Items = std::vector<std::string>;
    using const_iterator = Items::const_iterator;
    using DriveBitmap = std::array<std::uint8_t, 16>;  // bit j = drive 128 + j

    explicit StringList(bool allowDuplicates = true) : allowDuplicates_(allowDuplicates) {}
    StringList(const std::string& text, bool allowDuplicates) : allowDuplicates_(allowDuplicates) { Parse(text); }

    void Add(const std::string& item);
    void Add(std::string&& item);
    void Merge(const StringList& other);
    void AddAll(const std::string& text);
    const_iterator Find(const std::string& item) const;
    bool Contains(const std::string& item) const { return Find(item) != end(); }
    void Remove(const std::string& item);
    void RemoveAll(const StringList& other);
    void RemoveAll(const std::string& text);
    std::string Join(const std::string& separator) const;
    std::string Join() const;
    void Parse(const std::string& text);
    // Whether the list `text` parses to holds `item`, read in place without building the list.
    static bool TextContains(const std::string& text, const std::string& item);

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const std::string& operator[](std::size_t i) const { return items_[i]; }
    const Items& items() const { return items_; }
    bool AllowsDuplicates() const { return allowDuplicates_; }

    // Conversions with the controllers' drive sets. Items outside a map's range, and items that
    // are not numbers, are ignored.
    static StringList FromDriveBitmap(const DriveBitmap& map);
    static DriveBitmap ToDriveBitmap(const StringList& list);
    static StringList FromMask32(std::uint32_t mask);
    // FromMask32(mask).Join(), written without the list between.
    static std::string JoinedMask32(std::uint32_t mask);
    static std::uint32_t ToMask32(const StringList& list);

private:
    // Calls piece(first, length) for each item of the text form in order, as Parse reads it.
    template <class Piece>
    static void ForEachItem(const std::string& text, Piece&& piece);

    Items items_;
    bool allowDuplicates_;
};

std::uint8_t HexPairToByte(char high, char low);
// Two characters a byte; the last character of an odd-length text is ignored.
std::string HexDecode(const std::string& text);
