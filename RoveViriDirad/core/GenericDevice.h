#pragma once
#include "core/Device.h"
#include "core/DeviceClass.h"

#include <string>

namespace Schema {

// A device of a caller-given type with no behaviour: event records and capability nodes. It is
// one of the Schema classes by name, but sits in core, whose events and capability stack are
// made of it.
class GenericDevice : public Core::Device, public Core::DeviceOperationRegistry<GenericDevice> {
public:
    explicit GenericDevice(const std::string& typeName = std::string());
    GenericDevice(const GenericDevice& other);
    ~GenericDevice() override;

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override { return AddressText(this); }
    bool IsRefreshable() const override { return false; }
    Core::DevicePtr Clone() const override;
    const std::string& TypeName() const { return typeName_; }

private:
    std::string typeName_;
    DeviceValidity validity_;
};

}  // namespace Schema
