#pragma once
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// The first-generation access control of one logical drive: its switch and its list.
class ReadLMK1Info : public Schema::LogicalDriveVisitor,
                     public Core::Prototype<ReadLMK1Info>,
                     public Core::AttributePublisher,
                     private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadLMKInfo"; }
    int Type() const override { return ReadInformation; }
    Core::FilterPtr GetFilter() const override;
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;
};

}  // namespace Operations
