#pragma once
#include "core/Device.h"
#include "schema/Array.h"
#include "schema/Visitors.h"

namespace Operations {

// What is known of one array: its drive lists, failures, the size and interface its data drives
// share, whether it is transforming, where the next logical drive would start and the free space.
class ReadArrayInfo : public Schema::ArrayVisitor,
                      public Core::Prototype<ReadArrayInfo>,
                      public Core::AttributePublisher,
                      private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadArrayInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::Array& array) override;
};

}  // namespace Operations
