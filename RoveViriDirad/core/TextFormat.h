#pragma once
// Conversions between numbers and attribute texts. None of them looks at the process locale:
// a JVM sets its own, which may write and read a decimal comma.
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

// Reads a number from the start of a text: leading blanks, an optional sign, then digits up to
// the first other character. No digits read as 0. Integers are read in 64 bits (more digits wrap
// modulo 2^64, so the low bits still match the number) and narrower targets keep the low bits;
// a negative number becomes its two's-complement pattern (-1 reads as 255 in 8 bits). A float
// also takes one point and an exponent and is rounded to the nearest single-precision value.
//     uint32_t blocks = FromString<uint32_t>(text);
// Only float, int64_t, uint32_t, uint16_t and uint8_t are offered.
template <class T>
T FromString(const std::string& text) = delete;
template <>
float FromString<float>(const std::string& text);
template <>
int64_t FromString<int64_t>(const std::string& text);
template <>
uint32_t FromString<uint32_t>(const std::string& text);
template <>
uint16_t FromString<uint16_t>(const std::string& text);
template <>
uint8_t FromString<uint8_t>(const std::string& text);

// Plain decimal without leading zeros; a double with six decimals after a point ("%f").
std::string ToString(uint8_t value);
std::string ToString(uint32_t value);
std::string ToString(uint64_t value);
std::string ToString(double value);

// Two upper-case hexadecimal digits.
std::string ToHexString(uint8_t value);
// Each byte as ToHexString, the separator between consecutive bytes; count <= 0 gives "".
std::string BytesToHexString(const uint8_t* bytes, int count, const std::string& separator);

// Appends text to target and returns target. A null text appends nothing.
std::string& AppendToString(std::string& target, const char* text);
std::string& AppendToString(std::string& target, const std::string& text);

// Readable capacity of a byte count ("1.50 KB", "9.1 GB"). legacy: the fixed names of the old
// drive sizes and units of 1000; otherwise units of 1024.
std::string FormatByteCount(uint64_t count, bool legacy);
std::string FormatByteCount(uint32_t count, bool legacy);

// An output text stream over a growing buffer it owns, formatting with the classic locale
// whatever the process or global locale is. str() gives a copy of the text; the buffer goes
// with the stream.
class AutoMelt : public std::ostream {
public:
    AutoMelt();
    AutoMelt(const AutoMelt&) = delete;
    AutoMelt& operator=(const AutoMelt&) = delete;

    std::string str() const;

private:
    std::stringbuf buffer_;
};
