#pragma once
#include "core/Device.h"
#include "schema/System.h"
#include "schema/Visitors.h"

namespace Operations {

// Adds the host's fibre channel adapters under the host system.
class HBADiscovery : public Schema::SystemVisitor,
                     public Core::Prototype<HBADiscovery>,
                     public Core::AttributePublisher,
                     private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverHostBusAdapters"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::System& system) override;
};

// Adds the PCI array controllers that serve as SCSI host adapters for external enclosures.
class NonFibreHBADiscovery : public Schema::SystemVisitor,
                             public Core::Prototype<NonFibreHBADiscovery>,
                             public Core::AttributePublisher,
                             private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverNonFibreHBA"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::System& system) override;
};

}  // namespace Operations
