#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>
#include <vector>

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

    // A RAID level of the controller's table, with its stripe sizes and default stripe.
    struct OfferedLevel {
        std::string name;
        std::vector<std::string> stripes;
        std::string defaultStripe;
    };
    // The table this operation's capability tree holds for the controller, in its order, read
    // without building the tree. The tables are constant, made once: a controller picks one.
    static const std::vector<OfferedLevel>& LevelTable(const Core::Device& controller);
    // The same, for a caller that has read the controller's "ControllerName" already.
    static const std::vector<OfferedLevel>& LevelTable(const Core::Device& controller, const std::string& model);
    void OnSetArgument(const Core::Attribute& argument) override { RouteSetArgument(argument); }
    void OnClearArgument(const std::string& name) override { RouteClearArgument(name); }
    void OnClearArgumentList() override { RouteClearArgumentList(); }
};

}  // namespace Operations
