/*
 * A device described by its attributes alone, which answers every operation with NotApplicable.
 */
#include "core/GenericDevice.h"

namespace Schema {

GenericDevice::GenericDevice(const std::string& typeName) : typeName_(typeName) {
    if (!typeName_.empty()) SetAttribute("Type", typeName_);
}

// The registry base starts fresh instead of being copied from the other device.
GenericDevice::GenericDevice(const GenericDevice& other)
    : Core::Device(other), Core::DeviceOperationRegistry<GenericDevice>(), typeName_(other.typeName_) {}

GenericDevice::~GenericDevice() = default;

// Without a "UniqueID" a device matches nothing, not even itself, so CompareTrees reports such a
// child as deleted and new on each pass.
bool GenericDevice::IsSame(const Core::Device& other) const {
    if (!dynamic_cast<const GenericDevice*>(&other)) return false;
    if (!hasAttribute("UniqueID")) return false;
    return getValueFor("UniqueID") == other.getValueFor("UniqueID");
}

Core::StatusPtr GenericDevice::Accept(const Core::OperationPtr&) {
    return Core::MakeStatus(Core::Status::NotApplicable);
}

Core::DevicePtr GenericDevice::Clone() const { return boost::make_shared<GenericDevice>(*this); }

}  // namespace Schema
