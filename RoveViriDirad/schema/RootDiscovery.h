#pragma once
#include "core/Device.h"
#include "schema/ModRoot.h"
#include "schema/Visitors.h"

namespace Operations {

// The root's only discovery: it finds again the children the root already has, so that a
// re-enumeration of the root keeps the host system.
class RootDiscovery : public Schema::ModRootVisitor,
                      public Core::Prototype<RootDiscovery>,
                      public Core::AttributePublisher,
                      private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverRoot"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::ModRoot& root) override;
};

}  // namespace Operations
