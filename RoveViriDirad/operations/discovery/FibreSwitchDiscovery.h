#pragma once
#include "core/Device.h"
#include "schema/ExternalDevices.h"
#include "schema/Visitors.h"

namespace Operations {

// Adds the fibre switches an adapter sees, named by their world-wide names.
class RemoteFibreSwitchDiscovery : public Schema::HostBusAdapterVisitor,
                                   public Core::Prototype<RemoteFibreSwitchDiscovery>,
                                   public Core::AttributePublisher,
                                   private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverRemoteFibreSwitches"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::HostBusAdapter& adapter) override;
};

}  // namespace Operations
