/*
 * Pins down the exact results of the core text helpers: numbers read from the front of a string,
 * numbers and bytes written as text, byte counts in two unit styles, and text collected by a
 * stream. Several tests walk a table of inputs and expected results, with a trace that names the
 * failing row. The thread test stands first because later tests also call FormatByteCount and
 * would otherwise build its tables before the race. The locale fixture changes state shared by the
 * whole process, so it has to put both the C and the C++ locale back for the tests after it.
 */
#include "core/TextFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <limits>
#include <locale>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs first in this binary, so the formatter's tables are built here, by racing threads.
TEST(FormatByteCountFirstUse, ConcurrentFirstCallsAgree) {
    constexpr int kThreads = 8;
    // Sized before the threads start, so no element moves while they run. Thread i writes only
    // element i of both vectors, which is why the results need no lock.
    std::vector<std::string> plain(kThreads), legacy(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes i while earlier threads may
        // still be reading it.
        threads.emplace_back([&, i] {
            plain[i] = FormatByteCount(uint64_t{1536}, false);
            legacy[i] = FormatByteCount(uint32_t{325892096}, true);
        });
    }
    // The results may be read only after the joins, which also make the threads' writes visible
    // here.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(plain[i], "1.50 KB");
        EXPECT_EQ(legacy[i], "330 MB");
    }
}

struct IntegerRow {
    const char* text;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    int64_t i64;
};

TEST(FromStringInteger, ReadsDecimalPrefixAndKeepsLowBits) {
    // The narrower columns are the 64-bit result cut to its low bits. "300" gives 300 - 256 = 44
    // in 8 bits, and "-300" gives 65536 - 300 = 65236 in 16. The twenty nines are reduced modulo
    // 2^64 first: 99999999999999999999 - 5 * 2^64 = 7766279631452241919. Reading stops at the
    // first character that cannot continue the number, so "0x1F" yields the 0 before the x, and
    // text with no leading number yields 0.
    const IntegerRow rows[] = {
        {"", 0, 0, 0, 0},
        {"abc", 0, 0, 0, 0},
        {"12abc", 12, 12, 12, 12},
        {"300", 44, 300, 300, 300},
        {"  \t\n42", 42, 42, 42, 42},
        {"+7", 7, 7, 7, 7},
        {"-1", 255, 65535, 4294967295u, -1},
        {"-300", 212, 65236, 4294966996u, -300},
        {"- 5", 0, 0, 0, 0},
        {"--5", 0, 0, 0, 0},
        {"1.5", 1, 1, 1, 1},
        {"2,50", 2, 2, 2, 2},
        {"0x1F", 0, 0, 0, 0},
        {"000123", 123, 123, 123, 123},
        {"65537", 1, 1, 65537, 65537},
        {"4294967295", 255, 65535, 4294967295u, 4294967295},
        // Wider than 32 bits: the low 32 bits, on every platform.
        {"4294967296", 0, 0, 0, 4294967296},
        {"8589934593", 1, 1, 1, 8589934593},
        {"9223372036854775807", 255, 65535, 4294967295u, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", 0, 0, 0, std::numeric_limits<int64_t>::min()},
        // Wider than 64 bits: still the low bits of the number.
        {"99999999999999999999", 255, 65535, 1661992959u, 7766279631452241919},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        EXPECT_EQ(FromString<uint8_t>(row.text), row.u8);
        EXPECT_EQ(FromString<uint16_t>(row.text), row.u16);
        EXPECT_EQ(FromString<uint32_t>(row.text), row.u32);
        EXPECT_EQ(FromString<int64_t>(row.text), row.i64);
    }
}

TEST(FromStringFloat, ReadsDecimalFractionRoundedToSinglePrecision) {
    const float inf = std::numeric_limits<float>::infinity();
    // 16777217 is 2^24 + 1, halfway between two floats, and goes to the even neighbour 16777216.
    // 1e50 fits a double but not a float, while 1e400 fits neither; both must give infinity. An
    // exponent without digits is dropped, so "1e" reads as 1, and the words "inf" and "nan" are
    // not accepted as numbers.
    const struct {
        const char* text;
        float value;
    } rows[] = {
        {"1.51", 1.51f},
        {"2.50", 2.5f},
        {"  -2.5e3x", -2500.0f},
        {"+3", 3.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1e", 1.0f},
        {"1.5.7", 1.5f},
        {"2,50", 2.0f},
        {"16777217", 16777216.0f},
        {"1e50", inf},
        {"-1e50", -inf},
        {"1e-50", 0.0f},
        {"1e400", inf},
        {"1e-400", 0.0f},
        {"", 0.0f},
        {".", 0.0f},
        {"-", 0.0f},
        {"--3", 0.0f},
        {"inf", 0.0f},
        {"nan", 0.0f},
        {"0x10", 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        EXPECT_EQ(FromString<float>(row.text), row.value);
    }
    // The nearest float, not a double rounded twice or a truncation.
    const float read = FromString<float>("1.51");
    // The distances are taken in double, where the error of a float near 1.51 is still visible.
    // Being at least as close as the next float on either side proves that the result is the
    // nearest one.
    EXPECT_LE(std::fabs(static_cast<double>(read) - 1.51),
              std::fabs(static_cast<double>(std::nextafter(read, 2.0f)) - 1.51));
    EXPECT_LE(std::fabs(static_cast<double>(read) - 1.51),
              std::fabs(static_cast<double>(std::nextafter(read, 0.0f)) - 1.51));
}

TEST(ToStringTest, WritesDecimalAndSixDecimals) {
    // An 8-bit value must come out as a number; a plain stream insertion would write the character
    // with code 7.
    EXPECT_EQ(ToString(uint8_t{7}), "7");
    EXPECT_EQ(ToString(uint8_t{255}), "255");
    EXPECT_EQ(ToString(uint32_t{0}), "0");
    EXPECT_EQ(ToString(uint32_t{4294967295u}), "4294967295");
    EXPECT_EQ(ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(ToString(1.5), "1.500000");
    EXPECT_EQ(ToString(0.0), "0.000000");
    EXPECT_EQ(ToString(-2.25), "-2.250000");
    // This is 4294967295 / 2^30, the quotient behind the "4 GB" row of the byte count table:
    // rounding to six decimals carries it up to 4.
    EXPECT_EQ(ToString(3.99999999907), "4.000000");
    EXPECT_EQ(ToString(12.3456789), "12.345679");
    EXPECT_EQ(ToString(1e20), "100000000000000000000.000000");
    // The largest double has 309 digits before the point; the point and six decimals add 7, so a
    // small fixed buffer would not hold the text.
    EXPECT_EQ(ToString(std::numeric_limits<double>::max()).size(), 309u + 7u);
}

TEST(HexStringTest, UpperCaseTwoDigitsPerByte) {
    EXPECT_EQ(ToHexString(7), "07");
    EXPECT_EQ(ToHexString(0), "00");
    EXPECT_EQ(ToHexString(0xAB), "AB");
    EXPECT_EQ(ToHexString(0xFF), "FF");

    const uint8_t bytes[] = {0x50, 0x06, 0x0B};
    EXPECT_EQ(BytesToHexString(bytes, 3, ":"), "50:06:0B");
    EXPECT_EQ(BytesToHexString(bytes, 3, ""), "50060B");
    EXPECT_EQ(BytesToHexString(bytes, 3, "*-*"), "50*-*06*-*0B");
    // A separator stands only between bytes, so a single byte has none.
    EXPECT_EQ(BytesToHexString(bytes, 1, ":"), "50");
    EXPECT_EQ(BytesToHexString(bytes, 0, ":"), "");
    // A count of zero or less and a null pointer both give an empty string, even when the count
    // beside the null pointer is positive.
    EXPECT_EQ(BytesToHexString(bytes, -1, ":"), "");
    EXPECT_EQ(BytesToHexString(nullptr, 3, ":"), "");

    const uint8_t wwn[8] = {0x50, 0x01, 0x43, 0x80, 0x00, 0x2a, 0xbc, 0xde};
    EXPECT_EQ(BytesToHexString(wwn, 8, ""), "50014380002ABCDE");
}

TEST(AppendToStringTest, AppendsAndReturnsTheTarget) {
    std::string text = "a";
    EXPECT_EQ(&AppendToString(text, "bc"), &text);
    EXPECT_EQ(&AppendToString(text, std::string("de")), &text);
    AppendToString(text, static_cast<const char*>(nullptr));
    // Nesting works because the call returns its target by reference; a returned copy would leave
    // text without the "g".
    AppendToString(AppendToString(text, "f"), std::string("g"));
    EXPECT_EQ(text, "abcdefg");
}

struct ByteCountRow {
    uint64_t count;
    const char* legacy;
    const char* plain;
};

void ExpectByteCount(uint64_t count, const std::string& legacy, const std::string& plain) {
    SCOPED_TRACE("count " + std::to_string(count));
    EXPECT_EQ(FormatByteCount(count, true), legacy);
    EXPECT_EQ(FormatByteCount(count, false), plain);
    // Counts that fit in 32 bits also go through the uint32_t argument type, which must give the
    // same text. The limit keeps the cast from changing the value.
    if (count <= 0xFFFFFFFFu) {
        EXPECT_EQ(FormatByteCount(static_cast<uint32_t>(count), true), legacy);
        EXPECT_EQ(FormatByteCount(static_cast<uint32_t>(count), false), plain);
    }
}

TEST(FormatByteCountTest, ExampleTable) {
    // The legacy column divides by 1000 and the plain one by 1024: 1536000 is 1.536 MB, cut to
    // "1.5", or 1.4648 MB, cut to "1.46". Digits are cut, not rounded, yet 4294967295 / 2^30 is so
    // near 4 that it prints "4 GB", while 4293632000 gives 3.9987 and "3.99 GB".
    const ByteCountRow rows[] = {
        {0, "0 Byte", "0 Bytes"},
        {1, "0 Byte", "1 Bytes"},
        {511, "0 Byte", "511 Bytes"},
        {512, "512 Bytes", "512 Bytes"},
        {1000, "1 KB", "1000 Bytes"},
        {1023, "1 KB", "1023 Bytes"},
        {1024, "1 KB", "1 KB"},
        {1536, "1.5 KB", "1.50 KB"},
        {1000000, "1 MB", "976 KB"},
        {1048576, "1 MB", "1 MB"},
        {1536000, "1.5 MB", "1.46 MB"},
        {325892096, "330 MB", "310 MB"},
        {2104320000, "2.1 GB", "1.95 GB"},
        {4293632000, "4.3 GB", "3.99 GB"},
        {9095837696, "9.1 GB", "8.47 GB"},
        {4294967295, "4.2 GB", "4 GB"},
        {18446744073709551615u, "18.4 EB", "16 EB"},
        // ".0" in the kept text cuts it: 1.0499992 MB keeps "1.04".
        {1101004, "1.1 MB", "1 MB"},
        {1153434, "1.1 MB", "1.10 MB"},
        {1047552, "1 MB", "1023 KB"},
    };
    for (const auto& row : rows) ExpectByteCount(row.count, row.legacy, row.plain);
}

TEST(FormatByteCountTest, LegacyNamesCoverEveryCountOfTheirBlock) {
    // Some legacy texts do not follow from the arithmetic. 636508 blocks are 325892096 bytes, or
    // 325.9 MB, yet read "330 MB", and 8386000 blocks read "4.3 GB" although the larger count
    // 4294967295 reads "4.2 GB".
    const struct {
        uint64_t blocks;
        const char* text;
    } rows[] = {
        {0, "0 Byte"},        {636508, "330 MB"},   {644700, "330 MB"},  {1082808, "550 MB"},
        {1091000, "550 MB"},  {2042808, "1.05 GB"}, {2051000, "1.05 GB"}, {4110000, "2.1 GB"},
        {8371888, "4.3 GB"},  {8377808, "4.3 GB"},  {8380080, "4.3 GB"},  {8386000, "4.3 GB"},
        {17765308, "9.1 GB"}, {17765332, "9.1 GB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("blocks " + std::to_string(row.blocks));
        EXPECT_EQ(FormatByteCount(row.blocks * 512, true), row.text);
        // The last byte of the 512-byte block must get the same text as its first, so a match on
        // the exact byte count would not be enough.
        EXPECT_EQ(FormatByteCount(row.blocks * 512 + 511, true), row.text);
    }
    for (uint32_t count = 0; count < 512; ++count) EXPECT_EQ(FormatByteCount(count, true), "0 Byte");
}

TEST(FormatByteCountTest, PowersOfTheBasePrintOneUnit) {
    const char* units[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    uint64_t binary = 1;
    uint64_t decimal = 1;
    for (const char* unit : units) {
        EXPECT_EQ(FormatByteCount(binary, false), std::string("1 ") + unit);
        // Decimal 1 is left out because the legacy style writes "0 Byte" for counts below 512.
        if (decimal >= 1000) {
            EXPECT_EQ(FormatByteCount(decimal, true), std::string("1 ") + unit);
        }
        // The last values used are 2^60 and 10^18, which fit in 64 bits. The multiplication after
        // the "EB" round wraps, which is defined for unsigned types, and its result is not read.
        binary *= 1024;
        decimal *= 1000;
    }
}

// Sets a locale that writes a decimal comma and groups thousands, as a JVM may, for the
// process (C) and for C++ streams; restores both afterwards.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A null name only queries the locale. The text is copied because a later setlocale call
        // may overwrite the returned buffer.
        saved_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                name_ = name;
                break;
            }
        }
        // The second check catches a locale that loads but does not use a comma, with which the
        // test would prove nothing.
        if (name_.empty() || std::string(std::localeconv()->decimal_point) != ",") {
            GTEST_SKIP() << "no comma-decimal locale installed (scripts/setup generates de_DE.UTF-8)";
        }
        savedGlobal_ = std::locale::global(std::locale(name_.c_str()));
    }
    void TearDown() override {
        // TearDown also runs after a skip. If a locale was loaded but rejected, savedGlobal_ still
        // holds the global locale copied at its construction, so restoring it is harmless.
        if (!name_.empty()) std::locale::global(savedGlobal_);
        // Comes last because std::locale::global also sets the C locale when given a named locale,
        // and would overwrite this.
        std::setlocale(LC_ALL, saved_.c_str());
    }

    std::string saved_;
    std::string name_;
    std::locale savedGlobal_;
};

TEST_F(CommaLocale, ConversionsIgnoreTheProcessLocale) {
    char probe[32];
    std::snprintf(probe, sizeof probe, "%f", 1.5);
    ASSERT_STREQ(probe, "1,500000");  // the locale is really in force

    EXPECT_EQ(ToString(1.5), "1.500000");
    EXPECT_EQ(FromString<float>("2.50"), 2.5f);
    EXPECT_EQ(FromString<float>("2,50"), 2.0f);
    // The dot groups thousands in German, so a reader that followed the locale could take this for
    // 1000.
    EXPECT_EQ(FromString<uint32_t>("1.000"), 1u);
    EXPECT_EQ(FormatByteCount(uint64_t{1536}, false), "1.50 KB");
    EXPECT_EQ(FormatByteCount(uint64_t{1536}, true), "1.5 KB");
    EXPECT_EQ(FormatByteCount(uint64_t{2042808} * 512, true), "1.05 GB");

    // Standard streams take the global locale when constructed, so the stream is made here, with
    // the comma locale in force. Following it would give "1,5 1.000.000 7".
    AutoMelt stream;
    stream << 1.5 << ' ' << 1000000 << ' ' << 7u;
    EXPECT_EQ(stream.str(), "1.5 1000000 7");
}

TEST(AutoMeltTest, CollectsTextAndKeepsItAfterTaking) {
    AutoMelt stream;
    EXPECT_EQ(stream.str(), "");
    stream << "<a>" << 42 << std::string(1000, 'x');
    // Taking the text must neither empty the stream nor move its write position: the next
    // insertion has to land after these 1005 characters.
    const std::string first = stream.str();
    EXPECT_EQ(first.size(), 3u + 2u + 1000u);
    stream << "</a>";
    EXPECT_EQ(stream.str(), first + "</a>");
    EXPECT_TRUE(stream.good());
}

}  // namespace
