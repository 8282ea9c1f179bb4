#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

namespace Operations {

// As which operating-system disk each logical drive of the controller is seen, and the mount
// points and sizes of its volumes. The disks and volumes are surveyed once per visit, and the
// visits of one host pass share one survey (Schema::System::DriveSurvey).
class ReadOSDriveInfo : public Schema::ArrayControllerVisitor,
                        public Core::Prototype<ReadOSDriveInfo>,
                        public Core::AttributePublisher,
                        private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadOSDriveInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
