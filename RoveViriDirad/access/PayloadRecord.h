#pragma once
// A fixed-size byte record exchanged with a controller or the library. Fields are read and
// written by explicit offset; an access that would leave the record reads 0 and writes
// nothing, and a text never runs past its field or the record.
#include "access/ByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Access {

template <std::size_t N>
class PayloadRecord {
public:
    static constexpr std::size_t kSize = N;

    PayloadRecord() : bytes_{} {}

    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }
    static constexpr std::size_t Size() { return N; }
    void Clear() { bytes_.fill(0); }

    uint8_t U8(std::size_t at) const { return Fits(at, 1) ? bytes_[at] : 0; }
    uint16_t U16(std::size_t at) const { return Fits(at, 2) ? GetLE16(bytes_.data() + at) : 0; }
    uint32_t U32(std::size_t at) const { return Fits(at, 4) ? GetLE32(bytes_.data() + at) : 0; }
    uint64_t U64(std::size_t at) const { return Fits(at, 8) ? GetLE64(bytes_.data() + at) : 0; }

    void SetU8(std::size_t at, uint8_t v) {
        if (Fits(at, 1)) bytes_[at] = v;
    }
    void SetU16(std::size_t at, uint16_t v) {
        if (Fits(at, 2)) PutLE16(bytes_.data() + at, v);
    }
    void SetU32(std::size_t at, uint32_t v) {
        if (Fits(at, 4)) PutLE32(bytes_.data() + at, v);
    }
    void SetU64(std::size_t at, uint64_t v) {
        if (Fits(at, 8)) PutLE64(bytes_.data() + at, v);
    }

    // Text of the field [at, at + width): stops at the first NUL, never past the field.
    std::string Text(std::size_t at, std::size_t width) const {
        if (at >= N) return std::string();
        if (width > N - at) width = N - at;
        const char* begin = reinterpret_cast<const char*>(bytes_.data() + at);
        const void* nul = std::memchr(begin, 0, width);
        std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : width;
        return std::string(begin, length);
    }
    // Text from `at` to the end of the record.
    std::string Text(std::size_t at) const { return Text(at, N); }

    // Writes `text` into the field, cut to its width and zero-padded.
    void SetText(std::size_t at, std::size_t width, const std::string& text) {
        if (at >= N) return;
        if (width > N - at) width = N - at;
        std::memset(bytes_.data() + at, 0, width);
        std::memcpy(bytes_.data() + at, text.data(), text.size() < width ? text.size() : width);
    }

    // Copies `length` bytes of the field at `at` into `out`; false (nothing copied) when the
    // field does not fit the record.
    bool GetBytes(std::size_t at, void* out, std::size_t length) const {
        if (!Fits(at, length)) return false;
        std::memcpy(out, bytes_.data() + at, length);
        return true;
    }
    bool SetBytes(std::size_t at, const void* in, std::size_t length) {
        if (!Fits(at, length)) return false;
        std::memcpy(bytes_.data() + at, in, length);
        return true;
    }

private:
    static constexpr bool Fits(std::size_t at, std::size_t width) { return at <= N && width <= N - at; }
    std::array<uint8_t, N> bytes_;
};

}  // namespace Access
