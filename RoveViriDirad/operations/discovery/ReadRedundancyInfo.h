#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

namespace Operations {

// The controller's role in a redundant pair and the pair's health; the standby half and a
// failed pair are disabled so that configuration goes through the active controller.
class ReadRedundancyInfo : public Schema::ArrayControllerVisitor,
                           public Core::Prototype<ReadRedundancyInfo>,
                           public Core::AttributePublisher,
                           private Core::OperationValidity {
public:
    class ReadRedundancyInfoFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadRedundancyInfo"; }
    int Type() const override { return ReadInformation; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ReadRedundancyInfoFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;

    // The message word of a pair's failure reason.
    static std::string FailureWord(uint8_t reason);
};

}  // namespace Operations
