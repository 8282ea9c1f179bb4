/*
 * Makes operation instances bound to a device, tests whether an operation applies to one, and
 * keeps named arguments. Each argument change calls its hook while the instance guard is still
 * held, after the map is updated.
 */
#include "core/DeviceOperation.h"

namespace Core {

OperationPtr DeviceOperation::CreateBound(Device& device) const {
    OperationPtr instance = Create();
    if (!instance) return instance;
    instance->HoldName();
    // Only instances that are also a CapabilitySink are given the device.
    if (auto* sink = dynamic_cast<CapabilitySink*>(instance.get())) sink->BindDevice(device);
    return instance;
}

bool DeviceOperation::AppliesTo(Device& device) const {
    const FilterPtr filter = GetFilter();
    // Without a filter the operation applies to every device.
    return !filter || filter->Accept(device);
}

void DeviceOperation::SetArgument(const Attribute& argument) {
    auto guard = LockInstance();
    // Insert alone would not overwrite an earlier value of this name.
    arguments_.erase(argument.first);
    arguments_.insert(argument);
    OnSetArgument(argument);
}

void DeviceOperation::ClearArgument(const std::string& name) {
    auto guard = LockInstance();
    arguments_.erase(name);
    OnClearArgument(name);
}

void DeviceOperation::ClearArgumentList() {
    auto guard = LockInstance();
    arguments_.clear();
    OnClearArgumentList();
}

bool DeviceOperation::hasArgument(const std::string& name) const {
    auto guard = LockInstance();
    return arguments_.count(name) != 0;
}

std::string DeviceOperation::getArgument(const std::string& name) const {
    auto guard = LockInstance();
    auto it = arguments_.find(name);
    // Absent and empty arguments read alike; hasArgument tells them apart.
    return it == arguments_.end() ? std::string() : it->second;
}

}  // namespace Core
