/*
 * Converts between numbers and text independently of the process locale, and words byte counts
 * with a unit. The integer readers share one 64-bit parser and narrow its result; the float reader
 * uses from_chars and settles out-of-range values separately. FormatByteCount tries the fixed
 * drive names first in legacy mode, then scales the count, prints six decimals and cuts that text.
 * AutoMelt is an output stream over its own buffer.
 */
#include "core/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <locale>
#include <map>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips leading blanks and one sign; returns where the number's digits start.
const char* SkipBlanksAndSign(const char* p, const char* end, bool& negative) {
    while (p != end && IsBlank(*p)) ++p;
    negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    return p;
}

// Decimal digits in 64 bits; unsigned arithmetic wraps, so the low bits are always right.
uint64_t ReadDecimal(const std::string& text) {
    const char* end = text.data() + text.size();
    bool negative = false;
    // Text without digits leaves this at 0, and reading stops at the first other character: "
    // 12KB" gives 12.
    uint64_t value = 0;
    for (const char* p = SkipBlanksAndSign(text.data(), end, negative); p != end && IsDigit(*p); ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return negative ? 0 - value : value;
}

// A magnitude beyond the float range: overflow unless the exponent or the integer part says
// it is tiny.
float OutOfRangeMagnitude(const char* first, const char* last) {
    // A double reaches further than a float, so its size tells the two cases apart: 1e40 becomes
    // infinity, 1e-50 becomes 0.
    double wide = 0;
    if (std::from_chars(first, last, wide).ec == std::errc()) {
        return std::fabs(wide) >= 1 ? HUGE_VALF : 0.0f;
    }
    // Beyond double as well, only the spelling is left to judge by: 1e400 becomes infinity and
    // 1e-400 becomes 0. Without an exponent, a nonzero integer part means overflow.
    bool integerPartZero = true;
    const char* p = first;
    for (; p != last && IsDigit(*p); ++p) integerPartZero = integerPartZero && *p == '0';
    while (p != last && *p != 'e' && *p != 'E') ++p;
    if (p != last) return (p + 1 != last && p[1] == '-') ? 0.0f : HUGE_VALF;
    return integerPartZero ? 0.0f : HUGE_VALF;
}

template <class T>
std::string IntegerText(T value) {
    // A 64-bit value needs at most 20 characters, so to_chars cannot run out of room and its error
    // code is not checked.
    char buffer[24];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    return std::string(buffer, result.ptr);
}

constexpr size_t kUnitCount = 9;

const std::string& UnitName(size_t power) {
    static const std::string kUnits[kUnitCount] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    return kUnits[power];
}

// Counts of 512-byte blocks of the old drive sizes that are known by a fixed name.
const std::string* LegacySizeName(uint64_t blocks) {
    // The match is exact: a count one block away from an entry gets the scaled text instead.
    static const std::map<uint64_t, std::string> kNames = {
        {0, "0 Byte"},
        {636508, "330 MB"},   {644700, "330 MB"},
        {1082808, "550 MB"},  {1091000, "550 MB"},
        {2042808, "1.05 GB"}, {2051000, "1.05 GB"},
        {4110000, "2.1 GB"},
        {8371888, "4.3 GB"},  {8377808, "4.3 GB"},  {8380080, "4.3 GB"}, {8386000, "4.3 GB"},
        {17765308, "9.1 GB"}, {17765332, "9.1 GB"},
    };
    const auto found = kNames.find(blocks);
    return found == kNames.end() ? nullptr : &found->second;
}

}  // namespace

template <>
float FromString<float>(const std::string& text) {
    const char* end = text.data() + text.size();
    bool negative = false;
    // from_chars accepts neither leading blanks nor a plus sign, so both are consumed here and the
    // sign is applied at the end. A second sign, as in "--5", fails the test below and gives 0.
    const char* first = SkipBlanksAndSign(text.data(), end, negative);
    // Only digits with a point and an exponent; no "inf", "nan" or hexadecimal.
    const bool startsNumber =
        first != end && (IsDigit(*first) || (*first == '.' && first + 1 != end && IsDigit(first[1])));
    if (!startsNumber) return 0.0f;
    float value = 0.0f;
    const auto result = std::from_chars(first, end, value, std::chars_format::general);
    // On this error from_chars leaves value unset but still reports where the number ends, which
    // bounds the text to examine.
    if (result.ec == std::errc::result_out_of_range) value = OutOfRangeMagnitude(first, result.ptr);
    return negative ? -value : value;
}

template <>
int64_t FromString<int64_t>(const std::string& text) {
    return static_cast<int64_t>(ReadDecimal(text));
}

template <>
uint32_t FromString<uint32_t>(const std::string& text) {
    return static_cast<uint32_t>(ReadDecimal(text));
}

template <>
uint16_t FromString<uint16_t>(const std::string& text) {
    return static_cast<uint16_t>(ReadDecimal(text));
}

template <>
uint8_t FromString<uint8_t>(const std::string& text) {
    // Narrowing keeps the low bits: "300" gives 44 and "-1" gives 255.
    return static_cast<uint8_t>(ReadDecimal(text));
}

std::string ToString(uint8_t value) { return IntegerText(value); }
std::string ToString(uint32_t value) { return IntegerText(value); }
std::string ToString(uint64_t value) { return IntegerText(value); }

std::string ToString(double value) {
    char buffer[400];  // the largest double has 309 integer digits
    const auto result =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

std::string ToHexString(uint8_t value) { return std::string{kHexDigits[value >> 4], kHexDigits[value & 0x0F]}; }

std::string BytesToHexString(const uint8_t* bytes, int count, const std::string& separator) {
    std::string text;
    // Returning early for a count of zero also keeps n - 1 below from wrapping.
    if (bytes == nullptr || count <= 0) return text;
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t sep = separator.size();
    // Separators stand only between bytes: three bytes with a one-character separator take 8
    // characters. The loop writes through a raw pointer, so this size must match exactly what it
    // emits.
    text.resize(2 * n + sep * (n - 1));
    char* out = &text[0];
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && sep != 0) {
            separator.copy(out, sep);
            out += sep;
        }
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string& AppendToString(std::string& target, const char* text) {
    if (text != nullptr) target += text;
    return target;
}

std::string& AppendToString(std::string& target, const std::string& text) {
    target += text;
    return target;
}

std::string FormatByteCount(uint64_t count, bool legacy) {
    if (legacy) {
        // The division drops a partial block, so a legacy count below 512 bytes reads "0 Byte".
        if (const std::string* name = LegacySizeName(count / 512)) return *name;
    }
    const double base = legacy ? 1000.0 : 1024.0;
    const double value = static_cast<double>(count);
    double divisor = 1.0;
    size_t power = 0;
    // 1048576 passes twice and ends at power 2, "MB". The bound on power keeps UnitName within its
    // table.
    while (value / divisor >= base && power + 1 < kUnitCount) {
        divisor *= base;
        ++power;
    }
    // Rounded once by the six-decimal text, then cut, never rounded again.
    char digits[400];  // the largest double has 309 integer digits
    char* end = std::to_chars(std::begin(digits), std::end(digits), value / divisor, std::chars_format::fixed, 6).ptr;
    // The place of the point decides the cut. Legacy text keeps one decimal; otherwise four
    // characters remain, or just the integer part once it has three digits. So 1536 reads "1.50
    // KB" and 102400 reads "100 KB".
    const size_t point = static_cast<size_t>(std::find(digits, end, '.') - digits);
    // Six decimals follow the point, so every cut falls within the digits.
    size_t length = legacy ? point + 2 : point >= 3 ? point : 4;
    // A fraction beginning with 0 is dropped together with its point: 1048576 is cut to "1.00" and
    // reads "1 MB".
    for (size_t i = 0; i + 1 < length; ++i)
        if (digits[i] == '.' && digits[i + 1] == '0') {
            length = i;
            break;
        }
    const std::string& unit = UnitName(power);
    std::string text;
    text.reserve(length + 1 + unit.size());
    text.append(digits, length).append(1, ' ').append(unit);
    return text;
}

std::string FormatByteCount(uint32_t count, bool legacy) {
    return FormatByteCount(static_cast<uint64_t>(count), legacy);
}

// The base is constructed before buffer_ exists, so it starts with no buffer and gets the real one
// in the body. Attaching it through rdbuf also clears the error state that the null buffer set.
AutoMelt::AutoMelt() : std::ostream(nullptr) {
    rdbuf(&buffer_);
    // A stream otherwise takes the global locale, which could add digit grouping or another
    // decimal point to numbers.
    imbue(std::locale::classic());
}

std::string AutoMelt::str() const { return buffer_.str(); }
