/*
 * Declares the operation that changes initiator host modes on an array controller. It is both a
 * controller visitor and a capability stack: the stack offers the reported modes and holds the
 * ordinary arguments, while the visit uses both to update the controller.
 */
#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>
#include <vector>

namespace Operations {

// Sets the host mode of named initiators in a controller's host-attribute table; offers the
// modes the controller reports.
class ManageHostModes : public Schema::ArrayControllerVisitor,
                        public Core::CapabilityStack,
                        public Core::Prototype<ManageHostModes>,
                        private Core::OperationValidity {
public:
    class ManageHostModesFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationManageHostModes"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ManageHostModesFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
    void PublishCapabilities(Core::Device& device) override;
    void OnSetArgument(const Core::Attribute& argument) override;
    void OnClearArgument(const std::string& name) override { RouteClearArgument(name); }
    void OnClearArgumentList() override;

private:
    // The raw "Manage" values in the order given, each naming an initiator and a mode. They are
    // split only during the visit, so malformed text is accepted here and fails there.
    std::vector<std::string> manage_;
};

}  // namespace Operations
