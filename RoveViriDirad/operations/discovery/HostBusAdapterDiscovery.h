#pragma once
#include "access/ObjectSnapshot.h"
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

// The location attributes of a controller information record: the cabinet form sets "Cabinet"
// to "IOChassis"; the slot text (with "Unknown" for slot 255) is returned, to be set last.
std::string SetLocationAttributes(Core::Device& device, const Access::ControllerInformation& info);

}  // namespace Operations
