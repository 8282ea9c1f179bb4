/*
 * Pins down the text form of a string list, whose items are separated by "*-*", together with the
 * conversions built on it. Parsing, joining and editing come first, then drive bitmaps and 32-bit
 * masks in both directions, and last the hex decoder. The flag given to a list decides whether it
 * keeps repeated items, and it applies to parsing, adding and merging alike.
 */
#include "core/StringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {
std::vector<std::string> Items(const StringList& l) { return l.items(); }
using V = std::vector<std::string>;
}  // namespace

TEST(StringList, ParseTable) {
    struct Row {
        const char* text;
        bool duplicates;
        V items;
    };
    // A separator always stands between two items, even when nothing is beside it: "a*-*b*-*" has
    // two separators and gives three items. Without duplicates the second equal item is dropped,
    // so "x*-*x" gives one.
    const Row rows[] = {
        {"", true, {}},
        {"*-*", false, {""}},
        {"*-*", true, {"", ""}},
        {"a*-*b", true, {"a", "b"}},
        {"a*-*b*-*", true, {"a", "b", ""}},
        {"a*-**-*b", true, {"a", "", "b"}},
        {"x*-*x", false, {"x"}},
        {"x*-*x", true, {"x", "x"}},
        {"a*b-c", true, {"a*b-c"}},
        // A text ending in "*-" is closed by the separator read after it.
        {"a*-", true, {"a"}},
        {"*-", true, {""}},
        {"a*-*-", true, {"a", "-"}},
        {"a*-*-*", true, {"a", ""}},
        {"-*-*", true, {"-", ""}},
        {"a*", true, {"a*"}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Items(StringList(r.text, r.duplicates)), r.items) << r.text;
        // Reading in place finds exactly the items the parse gives.
        for (const char* item : {"", "a", "-", "a*", "x", "b", "*-"}) {
            // The expected answer comes from the parsed items, not from a substring search. For
            // "a*-" the probe "*-" must not be found, though the text ends in it.
            const bool listed = std::find(r.items.begin(), r.items.end(), item) != r.items.end();
            EXPECT_EQ(StringList::TextContains(r.text, item), listed) << r.text << " / " << item;
        }
    }
}

TEST(StringList, JoinRoundTripsAndSeparators) {
    StringList one(true);
    one.Add("only");
    EXPECT_EQ(one.Join(), "only");
    StringList empty(true);
    empty.Add("");
    EXPECT_EQ(empty.Join(), "");
    StringList three("a*-*b*-*c", true);
    EXPECT_EQ(three.Join(", "), "a, b, c");
    EXPECT_EQ(three.Join(""), "a*-*b*-*c");
    // A separator at the end survives: "1*-*2*-*3*-*" parses to four items, the last one empty, so
    // Join writes the third separator again. A text such as "a*-" would not come back, since it
    // parses to "a".
    for (const char* text : {"a", "a*-*b", "a*-**-*c", "*-*x", "1*-*2*-*3*-*"})
        EXPECT_EQ(StringList(text, true).Join(), text);
}

TEST(StringList, EditingRules) {
    StringList l(false);
    l.Add("a");
    l.AddAll("b*-*c*-*b");
    EXPECT_EQ(Items(l), (V{"a", "b", "c"}));
    l.Add("a");
    EXPECT_EQ(l.size(), 3u);
    EXPECT_TRUE(l.Contains("c"));
    EXPECT_EQ(l.Find("zz"), l.end());

    StringList dup("a*-*b*-*a*-*c*-*a", true);
    // Removes all occurrences of both items: three times "a" and once "c".
    dup.RemoveAll("a*-*c");
    EXPECT_EQ(Items(dup), (V{"b"}));
    StringList m(true);
    m.Merge(StringList("x*-*x", true));
    EXPECT_EQ(Items(m), (V{"x", "x"}));
    StringList n(false);
    // The receiving list's flag decides, not the source's: the same two items arrive as two above
    // and as one here.
    n.Merge(StringList("x*-*x", true));
    EXPECT_EQ(Items(n), (V{"x"}));
}

TEST(StringList, DriveMaps) {
    StringList::DriveBitmap map{};
    // Bit k of byte i stands for drive 128 + 8 * i + k. 0x05 has bits 0 and 2 set, hence 128 and
    // 130; bit 7 of byte 15 below is 128 + 120 + 7 = 255.
    map[0] = 0x05;
    StringList drives = StringList::FromDriveBitmap(map);
    EXPECT_EQ(Items(drives), (V{"128", "130"}));
    EXPECT_EQ(StringList::ToDriveBitmap(drives), map);
    map[15] = 0x80;
    EXPECT_EQ(StringList::FromDriveBitmap(map).Join(), "128*-*130*-*255");

    EXPECT_EQ(Items(StringList::FromMask32(0x80000001u)), (V{"0", "31"}));
    // The joined form written straight from the mask: fixed texts, one- and two-digit items.
    const std::pair<std::uint32_t, const char*> joined[] = {
        {0u, ""}, {1u, "0"}, {0x80000000u, "31"}, {0x80000001u, "0*-*31"}, {0x00000600u, "9*-*10"},
        {0xFFFFFFFFu, "0*-*1*-*2*-*3*-*4*-*5*-*6*-*7*-*8*-*9*-*10*-*11*-*12*-*13*-*14*-*15*-*16*-*17*-*18*-*19*-*20*-*21*-*"
                      "22*-*23*-*24*-*25*-*26*-*27*-*28*-*29*-*30*-*31"}};
    for (const auto& j : joined) EXPECT_EQ(StringList::JoinedMask32(j.first), j.second) << std::hex << j.first;
    // "* -*" is no separator because of the space, so the last item is "31* -*5". Its leading
    // number 31 sets a bit that is already set, and the 5 is ignored.
    EXPECT_EQ(StringList::ToMask32(StringList("0*-*31*-*31* -*5", true)), 0x80000001u);
    EXPECT_EQ(StringList::ToMask32(StringList(" +3*-*3x*-*07", true)), (1u << 3) | (1u << 7));
}

TEST(StringList, DriveMapsIgnoreItemsOutOfRange) {
    // negative, too large, not a number: never a shift of 32 or a write outside the map
    EXPECT_EQ(StringList::ToMask32(StringList("-1*-*32*-*99999999999*-*abc*-**-*4", true)), 1u << 4);
    auto map = StringList::ToDriveBitmap(StringList("127*-*256*-*-128*-*x*-*1000*-*200", true));
    StringList::DriveBitmap expected{};
    // Drive 200 is the one item within 128 to 255. It lands in byte 72 / 8 = 9 at bit 0; 200 % 8
    // equals 72 % 8 because 128 is a multiple of 8.
    expected[(200 - 128) / 8] = static_cast<std::uint8_t>(1u << (200 % 8));
    EXPECT_EQ(map, expected);
}

TEST(StringList, HexDecode) {
    EXPECT_EQ(HexPairToByte('0', 'A'), 0x0A);
    EXPECT_EQ(HexPairToByte('f', 'F'), 0xFF);
    // The explicit length makes the expected string exactly two bytes; upper and lower case digits
    // are mixed on purpose of the check.
    EXPECT_EQ(HexDecode("0A1b"), std::string("\x0A\x1B", 2));
    EXPECT_EQ(HexDecode("0A1"), std::string("\x0A", 1));  // odd length: the last character is ignored
    EXPECT_EQ(HexDecode(""), "");
}
