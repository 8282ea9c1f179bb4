#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

namespace Operations {

// After the arrays and logical drives are read: marks what the controller cannot hold (big
// logical drives, resource volumes) and arrays with gaps between their logical drives.
class ReadControllerStatusPost : public Schema::ArrayControllerVisitor,
                                 public Core::Prototype<ReadControllerStatusPost>,
                                 public Core::AttributePublisher,
                                 private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadControllerStatusPost"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
