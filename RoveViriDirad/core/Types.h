#pragma once
// Shared pointer and map types of the engine. Devices, operations, filters and statuses are
// owned through boost::shared_ptr; parent links are non-owning.
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstddef>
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
// lookup by a literal builds no string. Names differ early: the bytes are compared inline.
struct NameOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        return a.size() < b.size();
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
