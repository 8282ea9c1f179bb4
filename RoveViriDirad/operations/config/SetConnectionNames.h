#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>
#include <vector>

namespace Operations {

// Rewrites a controller's connection-name table from the working table of this instance, which
// keeps every name it was given until the controller's operation list is rebuilt.
class SetConnectionNames : public Schema::ArrayControllerVisitor,
                           public Core::CapabilityStack,
                           public Core::Prototype<SetConnectionNames>,
                           private Core::OperationValidity {
public:
    class SetConnectionNamesFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationSetConnectionNames"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<SetConnectionNamesFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
    void PublishCapabilities(Core::Device& device) override;
    void OnSetArgument(const Core::Attribute& argument) override;
    void OnClearArgumentList() override;

private:
    void Apply(const std::string& identifier, const std::string& name);
    void Withdraw(const std::string& identifier);

    std::vector<std::string> manage_;
    std::vector<std::string> add_;
    std::vector<std::string> remove_;
};

}  // namespace Operations
