#pragma once
#include "core/Device.h"
#include "core/DeviceClass.h"
#include "schema/Visitors.h"

namespace Schema {

// The fixed top of the tree, created when the library is loaded.
class ModRoot : public Core::Device, public Core::DeviceOperationRegistry<ModRoot> {
public:
    ModRoot();
    ModRoot(const ModRoot& other);
    ~ModRoot() override;

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override { return name_; }
    Core::DevicePtr Clone() const override;
    Core::DevicePtr Self() const override { return self_.lock(); }

    // The pointer that owns this root. Non-owning, so a root (or a root copy) is freed with
    // its last owner.
    void SetSelf(const Core::DevicePtr& self) { self_ = self; }

private:
    DeviceValidity validity_;
    std::string name_;
    Core::DeviceWeakPtr self_;
};

}  // namespace Schema
