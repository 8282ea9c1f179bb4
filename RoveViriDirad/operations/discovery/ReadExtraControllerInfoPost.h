/*
 * Declares the controller visit that compares the ConfigModMajorVersion attribute of the logical
 * drives with 8; it sends no command of its own, so ReadLogicalDriveInfo must have published that
 * attribute before this visit can find anything.
 */
#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

namespace Operations {

// Disables a controller whose logical drives use a newer configuration format.
class ReadExtraControllerInfoPost : public Schema::ArrayControllerVisitor,
                                    public Core::Prototype<ReadExtraControllerInfoPost>,
                                    public Core::AttributePublisher,
                                    private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadExtraControllerInfoPost"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
