#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

namespace Operations {

// Big-drive support, and the RAID levels with their stripe sizes as a capability tree.
class ReadExtraControllerInfo : public Schema::ArrayControllerVisitor,
                                public Core::CapabilityStack,
                                public Core::Prototype<ReadExtraControllerInfo>,
                                private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadExtraControllerInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
    void PublishCapabilities(Core::Device& device) override;
    void OnSetArgument(const Core::Attribute& argument) override { RouteSetArgument(argument); }
    void OnClearArgument(const std::string& name) override { RouteClearArgument(name); }
    void OnClearArgumentList() override { RouteClearArgumentList(); }
};

}  // namespace Operations
