/*
 * Builds, compares and copies the root device. Its name is made from the address of the first
 * instance and copied along, so IsSame matches a root with its clones.
 */
#include "schema/ModRoot.h"

namespace Schema {

ModRoot::ModRoot() : name_("ModRoot" + AddressText(this)) {
    SetAttribute("Type", "ModRoot");
    SetAttribute("UniqueID", toString());
}

ModRoot::ModRoot(const ModRoot& other) : Core::Device(other), Core::DeviceOperationRegistry<ModRoot>(), name_(other.name_) {}

ModRoot::~ModRoot() = default;

bool ModRoot::IsSame(const Core::Device& other) const {
    auto* root = dynamic_cast<const ModRoot*>(&other);
    return root && root->name_ == name_;
}

Core::StatusPtr ModRoot::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<ModRootVisitor, GenericDeviceVisitor>(*this, operation);
}

Core::DevicePtr ModRoot::Clone() const {
    auto copy = boost::make_shared<ModRoot>(*this);
    // The copy constructor leaves self_ empty; without this the clone's Self() would be null.
    copy->SetSelf(copy);
    return copy;
}

}  // namespace Schema
