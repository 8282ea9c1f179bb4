#pragma once
// Shared pointer and map types of the engine. Devices, operations, filters and statuses are
// owned through boost::shared_ptr; parent links are non-owning.
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Core {

class Device;
class DeviceOperation;
class Filter;
class Status;

using DevicePtr = boost::shared_ptr<Device>;
using DeviceWeakPtr = boost::weak_ptr<Device>;
using OperationPtr = boost::shared_ptr<DeviceOperation>;
using FilterPtr = boost::shared_ptr<Filter>;
using StatusPtr = boost::shared_ptr<Status>;

// Byte-wise name order (that of std::string), also between a name and a view of one, so a
// lookup by a literal builds no string. Compared inline eight bytes at a step (names share long
// prefixes), the last step overlapping the one before when the length is no multiple of eight.
struct NameOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        const char* p = a.data();
        const char* q = b.data();
        if (n < 8) {
            for (std::size_t i = 0; i < n; ++i)
                if (p[i] != q[i]) return static_cast<unsigned char>(p[i]) < static_cast<unsigned char>(q[i]);
            return a.size() < b.size();
        }
        for (std::size_t i = 0;;) {
            std::uint64_t x, y;
            std::memcpy(&x, p + i, 8);
            std::memcpy(&y, q + i, 8);
            if (x != y) {
                const std::size_t k = i + FirstDifferingByte(x ^ y);
                return static_cast<unsigned char>(p[k]) < static_cast<unsigned char>(q[k]);
            }
            if (i + 8 == n) break;
            i = i + 16 <= n ? i + 8 : n - 8;
        }
        return a.size() < b.size();
    }

private:
    // The index of the first byte in memory order that differs, given two loaded words' xor.
    static std::size_t FirstDifferingByte(std::uint64_t diff) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return static_cast<std::size_t>(__builtin_clzll(diff)) / 8;
#else
        return static_cast<std::size_t>(__builtin_ctzll(diff)) / 8;
#endif
    }
};

// Attribute and argument maps: ordered by name, byte-wise.
using AttributeMap = std::map<std::string, std::string, NameOrder>;
using Attribute = std::pair<std::string, std::string>;
using DeviceList = std::vector<DevicePtr>;
using OperationList = std::vector<OperationPtr>;

// The validity byte of devices, operations and filters.
constexpr unsigned char kValidByte = 0xA1;
constexpr unsigned char kDeadByte = 0xDD;

}  // namespace Core
