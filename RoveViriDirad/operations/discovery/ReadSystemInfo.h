#pragma once
#include "core/Device.h"
#include "schema/System.h"
#include "schema/Visitors.h"

namespace Operations {

// The host system's read: whether the machine-wide configuration mutex is held by this
// process, by another or by nobody.
class ReadSystemInfo : public Schema::SystemVisitor,
                       public Core::Prototype<ReadSystemInfo>,
                       public Core::AttributePublisher,
                       private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadSystemInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::System& system) override;
};

}  // namespace Operations
