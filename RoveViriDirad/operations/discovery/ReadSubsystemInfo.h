/*
 * Declares the read operation that fills in an enclosure's attributes when it visits a subsystem.
 */
#pragma once
#include "core/Device.h"
#include "schema/ExternalDevices.h"
#include "schema/Visitors.h"

namespace Operations {

// An enclosure's state, names and component serial numbers.
class ReadSubsystemInfo : public Schema::SubsystemVisitor,
                          public Core::Prototype<ReadSubsystemInfo>,
                          public Core::AttributePublisher,
                          private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadSubsystemInfo"; }
    int Type() const override { return ReadInformation; }
    // Returns Good even when the enclosure does not answer; callers learn of that from the
    // SubsystemStatus attribute, which then says Failed.
    Core::StatusPtr Visit(Schema::Subsystem& subsystem) override;
};

}  // namespace Operations
