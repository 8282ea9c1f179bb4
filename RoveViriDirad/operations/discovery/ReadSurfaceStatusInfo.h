#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// The controller's surface status record spread over its tree: the scan delay on the controller,
// parity initialisation and scan statistics on parity logical drives, the block being scanned on
// each physical drive.
class ReadSurfaceStatusInfo : public Schema::ArrayControllerVisitor,
                              public Core::Prototype<ReadSurfaceStatusInfo>,
                              public Core::AttributePublisher,
                              private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadSurfaceStatusInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
