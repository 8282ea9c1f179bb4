/*
 * Reads characters from byte text and writes code points as UTF-8. ReadCharacter lets
 * SequenceLength judge the bytes first, then assembles the code from their payload bits. A byte
 * that starts no valid sequence is taken alone, so a reader stepping by the returned length always
 * advances.
 */
#include "core/TextCharacters.h"

namespace Core {

namespace {
// The length of a well-formed sequence at bytes[i], or 0.
std::size_t SequenceLength(const std::string& bytes, std::size_t i) {
    const std::size_t n = bytes.size();
    auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // The bound is tested first, so a sequence cut short by the end of the text is refused without
    // reading past it.
    auto continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
    const unsigned char lead = at(i);
    if (lead < 0x80) return 1;
    // C1 is left out because it could only begin an overlong form; C0 is accepted solely before
    // 80, the two-byte NUL.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(i + 1) ? 2 : 0;
    if (lead == 0xC0) return (i + 1 < n && at(i + 1) == 0x80) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(i + 1) || !continuation(i + 2)) return 0;
        if (lead == 0xE0 && at(i + 1) < 0xA0) return 0;  // overlong
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
        if (lead == 0xF0 && at(i + 1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && at(i + 1) > 0x8F) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}
}  // namespace

TextCharacter ReadCharacter(const std::string& bytes, std::size_t at) {
    auto byte = [&bytes, at](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])); };
    TextCharacter c;
    c.length = SequenceLength(bytes, at);
    switch (c.length) {
        case 1: c.code = byte(0); break;
        // C3 A9 gives (3 << 6) | 0x29, which is E9.
        case 2: c.code = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F); break;
        case 3: c.code = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F); break;
        case 4:
            c.code = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
            break;
        // Length 0 lands here: E9 followed by a plain letter becomes U+00E9 and consumes one byte.
        default:
            c.code = byte(0);
            c.length = 1;
    }
    return c;
}

// Surrogate halves are not paired here; a caller holding two must combine them first to get the
// four-byte form.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace Core
