#pragma once
#include "core/Device.h"
#include "schema/Array.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// One logical-drive child per logical drive that array discovery recorded in the array.
class LogicalDriveDiscoveryA : public Schema::ArrayVisitor,
                               public Core::Prototype<LogicalDriveDiscoveryA>,
                               public Core::AttributePublisher,
                               private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverLogicalDrivesA"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::Array& array) override;
};

}  // namespace Operations
