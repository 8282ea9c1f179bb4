#pragma once
// Shared pointer and map types of the engine. Devices, operations, filters and statuses are
// owned through boost::shared_ptr; parent links are non-owning.
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <map>
#include <string>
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

// Attribute and argument maps: ordered by name, byte-wise.
using AttributeMap = std::map<std::string, std::string>;
using Attribute = std::pair<std::string, std::string>;
using DeviceList = std::vector<DevicePtr>;
using OperationList = std::vector<OperationPtr>;

// The validity byte of devices, operations and filters.
constexpr unsigned char kValidByte = 0xA1;
constexpr unsigned char kDeadByte = 0xDD;

}  // namespace Core
