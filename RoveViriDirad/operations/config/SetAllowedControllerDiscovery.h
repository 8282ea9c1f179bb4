#pragma once
#include "core/Device.h"
#include "schema/System.h"
#include "schema/Visitors.h"

namespace Operations {

// Sets which controller models the next discoveries turn into devices: only those of the list
// ("Enable") or all but those ("Disable").
class SetAllowedControllerDiscovery : public Schema::SystemVisitor,
                                      public Core::Prototype<SetAllowedControllerDiscovery>,
                                      private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationSetAllowedControllerDiscovery"; }
    int Type() const override { return Configure; }
    Core::StatusPtr Visit(Schema::System& system) override;
};

}  // namespace Operations
