/*
 * Exercises the wide string class on its edge cases: null and empty text, ranges past the end,
 * self-assignment and comparison without case. Each test builds its own strings and reads the
 * result back through c_str or str, so no state passes between tests. The buffer tests depend on
 * call order: GetBuffer lends writable storage, the test fills it, and ReleaseBuffer then settles
 * the length.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/WideString.h"

namespace {

TEST(WideString, ConstructsAndAssigns) {
    EXPECT_STREQ(L"", WideString().c_str());
    EXPECT_STREQ(L"", WideString(nullptr).c_str());
    WideString a(L"abc");
    WideString b(a);
    a.Assign(L"xyz");
    EXPECT_STREQ(L"abc", b.c_str());
    b.Assign(a);
    EXPECT_STREQ(L"xyz", b.c_str());
    // Assigning a string to itself must keep its text, which an Assign that dropped the old text
    // before copying would lose.
    b.Assign(b);
    EXPECT_STREQ(L"xyz", b.c_str());
    b.Assign(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(b.IsEmpty());
}

TEST(WideString, MidTakesABoundedSubstring) {
    struct Case { const wchar_t* text; size_t start, count; const wchar_t* expected; };
    // A count past the end is cut to what is left: from 4 in "abcdef", a count of 10 yields the
    // two characters "ef". A start at or beyond the length yields empty text.
    const Case cases[] = {
        {L"abcdef", 0, 3, L"abc"}, {L"abcdef", 2, 2, L"cd"}, {L"abcdef", 4, 10, L"ef"},
        {L"abcdef", 6, 1, L""},    {L"abcdef", 9, 1, L""},   {L"abcdef", 1, 0, L""},
        {L"", 0, 5, L""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.expected, WideString(c.text).Mid(c.start, c.count).c_str())
            << c.start << "," << c.count;
    }
    EXPECT_STREQ(L"def", WideString(L"abcdef").Mid(3).c_str());
}

TEST(WideString, TrimsWhiteSpaceAtEitherEnd) {
    WideString s(L" \t\r\n a b \r\n\t ");
    s.TrimLeft();
    EXPECT_STREQ(L"a b \r\n\t ", s.c_str());
    s.TrimRight();
    EXPECT_STREQ(L"a b", s.c_str());
    WideString blank(L"   ");
    blank.TrimRight();
    EXPECT_TRUE(blank.IsEmpty());
}

TEST(WideString, GetBufferLendsTheTextCutToItsSize) {
    WideString s(L"hello");
    wchar_t* b = s.GetBuffer();
    EXPECT_STREQ(L"hello", b);  // length + 1 characters
    s.ReleaseBuffer();
    EXPECT_STREQ(L"hello", s.c_str());

    // The size includes the terminator, so 3 leaves room for "he" only, and the cut outlasts the
    // release.
    b = s.GetBuffer(3);
    EXPECT_STREQ(L"he", b);
    s.ReleaseBuffer();
    EXPECT_STREQ(L"he", s.c_str());
}

TEST(WideString, ReleaseBufferTakesALengthOrTheTerminator) {
    WideString s;
    wchar_t* b = s.GetBuffer(8);
    wcscpy(b, L"abcdef");
    s.ReleaseBuffer(4);
    EXPECT_STREQ(L"abcd", s.c_str());

    b = s.GetBuffer(8);
    wcscpy(b, L"xy");
    s.ReleaseBuffer();
    EXPECT_STREQ(L"xy", s.c_str());

    // A system call that filled the whole buffer without a terminator: capacity - 1 kept.
    b = s.GetBuffer(4);
    for (int i = 0; i < 4; ++i) b[i] = L'z';
    s.ReleaseBuffer();
    EXPECT_STREQ(L"zzz", s.c_str());

    // A length beyond the capacity is cut to it.
    b = s.GetBuffer(3);
    // With an explicit length no place is reserved for a terminator: all three characters stay,
    // where the search above kept three of four.
    b[0] = L'p'; b[1] = L'q'; b[2] = L'r';
    s.ReleaseBuffer(50);
    EXPECT_EQ(std::wstring(L"pqr"), s.str());

    s.ReleaseBuffer();  // no buffer lent: nothing changes
    EXPECT_EQ(std::wstring(L"pqr"), s.str());
}

TEST(WideString, ChangesCase) {
    WideString s(L"Legacy_Tk9");
    s.MakeUpper();
    EXPECT_STREQ(L"LEGACY_TK9", s.c_str());
    s.MakeLower();
    EXPECT_STREQ(L"legacy_tk9", s.c_str());
}

TEST(WideString, ComparesAndFindsIgnoringCase) {
    struct Case { const wchar_t* text; const wchar_t* other; int compare; int find; };
    // An empty search text is found at 0 and a null one nowhere. "dev_5678" is found at 13 because
    // "PCI\VEN_1234&" is 13 characters long.
    const Case cases[] = {
        {L"PCI\\VEN_1234", L"pci\\ven_1234", 0, 0},
        {L"PCI\\VEN_1234&DEV_5678", L"dev_5678", 1, 13},
        {L"abc", L"abd", -1, -1},
        {L"abc", L"", 1, 0},
        {L"", L"", 0, 0},
        {L"abc", nullptr, 1, -1},
    };
    for (const Case& c : cases) {
        WideString s(c.text);
        int compare = s.CompareNoCase(c.other);
        // Only the sign of the comparison is checked, so it is folded to -1, 0 or 1.
        EXPECT_EQ(c.compare, compare < 0 ? -1 : (compare > 0 ? 1 : 0)) << c.text;
        EXPECT_EQ(c.find, s.FindNoCase(c.other)) << c.text;
    }
}

}  // namespace
