/*
 * Converts integers to and from byte sequences of a fixed order, whatever the order of the host.
 * The wide little-endian reads are built from the narrow ones, and GetLE and PutLE choose a
 * fixed-width helper when the width is known only at run time. Pointers need no alignment, since
 * access is by single bytes or memcpy.
 */
#pragma once
// Little-endian (controller records, request blocks) and big-endian (SCSI blocks and
// parameter data) reads and writes at explicit offsets of a byte buffer. Callers check bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Access {

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) {
    // The low half comes first in memory, so the second four bytes form the upper 32 bits.
    return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}
// On a little-endian host a little-endian field is the value's own bytes: one store each.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline void PutLE16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void PutLE32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void PutLE64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
#else
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
#endif

inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    // The shifts run 24, 16, 8, 0, so the highest byte is stored first.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Little-endian value of `width` bytes (1, 2, 4 or 8).
inline uint64_t GetLE(const uint8_t* p, std::size_t width) {
    switch (width) {
    case 1: return p[0];
    case 2: return GetLE16(p);
    case 4: return GetLE32(p);
    case 8: return GetLE64(p);
    default: break;
    }
    // Other widths are gathered byte by byte: 01 02 03 with width 3 gives 0x030201. The width must
    // not exceed 8, or the shift would reach 64 bits; width 0 gives 0.
    uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
// Keeps only the low bytes that fit: 0x12345 with width 2 is stored as 45 23.
inline void PutLE(uint8_t* p, std::size_t width, uint64_t v) {
    switch (width) {
    case 1: p[0] = static_cast<uint8_t>(v); return;
    case 2: PutLE16(p, static_cast<uint16_t>(v)); return;
    case 4: PutLE32(p, static_cast<uint32_t>(v)); return;
    case 8: PutLE64(p, v); return;
    default: break;
    }
    for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace Access
