#pragma once
#include "core/Device.h"
#include "schema/ExternalDevices.h"
#include "schema/Visitors.h"

namespace Operations {

// Groups the external targets an adapter reaches by their chassis serial number and adds one
// subsystem per enclosure under the adapter.
class SubsystemDiscovery : public Schema::HostBusAdapterVisitor,
                           public Core::Prototype<SubsystemDiscovery>,
                           public Core::AttributePublisher,
                           private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverSubsystems"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::HostBusAdapter& adapter) override;
};

}  // namespace Operations
