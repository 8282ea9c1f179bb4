#pragma once
// The characters of the engine's byte texts. Texts come from hardware (UTF-8, Latin-1 or
// anything) and from Java (modified UTF-8); every reader takes them the same way.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Core {

struct TextCharacter {
    uint32_t code = 0;       // a Unicode code point, or a lone surrogate half
    std::size_t length = 0;  // bytes read, at least 1
};

// The character at bytes[at] (at < size): a well-formed UTF-8 sequence (three-byte surrogate
// halves and modified UTF-8's two-byte NUL included) is its character; any other byte is the
// Latin-1 character of its value.
TextCharacter ReadCharacter(const std::string& bytes, std::size_t at);

// The UTF-8 form of a code point below 0x110000 (a surrogate half as three bytes, 0 as one).
void AppendUtf8(std::string& out, uint32_t code);

inline bool IsHighSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

}  // namespace Core
