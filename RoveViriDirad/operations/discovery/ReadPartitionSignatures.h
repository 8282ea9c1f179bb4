#pragma once
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Whether a logical drive carries a master boot record, a GPT header (primary or backup) or a
// volume-replication header block; a drive that does marks itself, its array and its controller
// as holding data.
class ReadPartitionSignatures : public Schema::LogicalDriveVisitor,
                                public Core::Prototype<ReadPartitionSignatures>,
                                public Core::AttributePublisher,
                                private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadPartitionSignatures"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;
};

}  // namespace Operations
