#pragma once
#include "access/ObjectSnapshot.h"
#include "core/Device.h"
#include "schema/System.h"
#include "schema/Visitors.h"

namespace Operations {

// Finds the array controllers inside the host and adds them under the host system.
class InternalArrayControllerDiscovery : public Schema::SystemVisitor,
                                         public Core::Prototype<InternalArrayControllerDiscovery>,
                                         public Core::AttributePublisher,
                                         private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverInternalArrayControllers"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::System& system) override;

    // Bus names by bus type code; empty for unknown codes.
    static std::string BusTypeName(uint32_t code);
    // The location attributes of a controller information record: the cabinet form sets
    // "Cabinet" to "IOChassis"; the slot text ("Unknown" for slot 255) is returned, to be set by
    // the caller.
    static std::string SetLocationAttributes(Core::Device& device, const Access::ControllerInformation& info);
};

}  // namespace Operations
