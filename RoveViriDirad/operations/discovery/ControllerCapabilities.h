/*
 * Declares three operations that visit an array controller and count as ReadInformation. Each
 * takes its validity from a private base and is cloned through its own Prototype base. The first
 * also carries a capability stack and routes arguments to it, while the other two work through
 * Visit alone, the last of them behind its own filter.
 */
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
    // ValidByte comes from the private base OperationValidity, so code outside the class can ask
    // for validity only through this method.
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadExtraControllerInfo"; }
    int Type() const override { return ReadInformation; }
    // Sets the big-drive attribute on the controller and nothing else; the RAID levels are built
    // separately by PublishCapabilities.
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
    void PublishCapabilities(Core::Device& device) override;
    // This and the two clearing methods pass the call on to the inherited stack, so that choosing
    // or dropping an argument such as RaidLevel takes effect in the capability tree.
    void OnSetArgument(const Core::Attribute& argument) override { RouteSetArgument(argument); }
    void OnClearArgument(const std::string& name) override { RouteClearArgument(name); }
    void OnClearArgumentList() override { RouteClearArgumentList(); }
};

// Disables a controller whose logical drives use a newer configuration format.
class ReadExtraControllerInfoPost : public Schema::ArrayControllerVisitor,
                                    public Core::Prototype<ReadExtraControllerInfoPost>,
                                    public Core::AttributePublisher,
                                    private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadExtraControllerInfoPost"; }
    int Type() const override { return ReadInformation; }
    // Looks at logical drives found below the controller, so it has to run after they were
    // discovered; with none there it changes nothing.
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

// The transformation cache size, on the models that report it.
class ReadExpansionAbility : public Schema::ArrayControllerVisitor,
                             public Core::Prototype<ReadExpansionAbility>,
                             public Core::AttributePublisher,
                             private Core::OperationValidity {
public:
    class ReadExpansionAbilityFilter : public Core::Filter {
    public:
        // Refuses a device that lacks ControllerName or FirmwareVersion, so both must be published
        // before the filter is asked.
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadExpansionAbility"; }
    int Type() const override { return ReadInformation; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ReadExpansionAbilityFilter>(); }
    // Returns Good even when the command fails, and then leaves the attribute untouched.
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
