#pragma once
#include "core/Device.h"
#include "schema/ExternalDevices.h"
#include "schema/Visitors.h"

namespace Operations {

// Adds the array controllers of an enclosure, one per controller target of its subsystem.
class ExternalArrayControllerDiscovery : public Schema::SubsystemVisitor,
                                         public Core::Prototype<ExternalArrayControllerDiscovery>,
                                         public Core::AttributePublisher,
                                         private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverExternalArrayControllers"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::Subsystem& subsystem) override;
};

}  // namespace Operations
