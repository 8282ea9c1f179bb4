#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Plans a new array from unassigned drives of a controller: the array exists in the tree, with
// its drives moved under it, until its first logical drive is created on it. Offers the
// unassigned drives grouped by interface.
class CreateArray : public Schema::ArrayControllerVisitor,
                    public Core::CapabilityStack,
                    public Core::Prototype<CreateArray>,
                    private Core::OperationValidity {
public:
    class CreateableArrayFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationCreateArray"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<CreateableArrayFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
    void PublishCapabilities(Core::Device& device) override;

    // The capability attributes of the drive interfaces, in the order the filter tests them.
    static const char* const kInterfaceLists[5];
};

}  // namespace Operations
