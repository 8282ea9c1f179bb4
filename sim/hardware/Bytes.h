/*
 * Moves integers, raw bytes and text between program values and offsets in byte records. The Load
 * and Store functions take bare pointers and check nothing, so the caller must guarantee `width`
 * bytes, at most 8; the Put functions test the record's size first and then use them.
 */
#pragma once
// Byte helpers of the simulated hardware (little-endian controller records, big-endian SCSI).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Sim {

using Bytes = std::vector<uint8_t>;

inline uint64_t LoadLE(const uint8_t* p, std::size_t width) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
inline void StoreLE(uint8_t* p, std::size_t width, uint64_t v) {
    for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t LoadBE(const uint8_t* p, std::size_t width) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}
inline void StoreBE(uint8_t* p, std::size_t width, uint64_t v) {
    // Fills from the last byte back: 0x0102 at width 4 becomes 00 00 01 02.
    for (std::size_t i = 0; i < width; ++i) p[width - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bounds-checked writes into a record being built.
inline void PutLE(Bytes& b, std::size_t at, std::size_t width, uint64_t v) {
    // A value that does not fit whole is dropped silently, never cut.
    if (at + width <= b.size()) StoreLE(b.data() + at, width, v);
}
inline void PutBE(Bytes& b, std::size_t at, std::size_t width, uint64_t v) {
    if (at + width <= b.size()) StoreBE(b.data() + at, width, v);
}
inline void PutBytes(Bytes& b, std::size_t at, const uint8_t* p, std::size_t n) {
    if (at + n <= b.size()) std::memcpy(b.data() + at, p, n);
}
inline void PutText(Bytes& b, std::size_t at, std::size_t width, const std::string& text) {
    if (at + width > b.size()) return;
    // Zeroing first clears a longer old text; a text that fills the width gets no terminator.
    std::memset(b.data() + at, 0, width);
    std::memcpy(b.data() + at, text.data(), text.size() < width ? text.size() : width);
}

}  // namespace Sim
