#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/Array.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Spreads an array's logical drives over more drives, taken from the controller's unassigned
// drives that are as large as the array's and of its interface.
class ExpandArray : public Schema::ArrayVisitor,
                    public Core::CapabilityStack,
                    public Core::Prototype<ExpandArray>,
                    private Core::OperationValidity {
public:
    class ExpandableArrayFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationExpandArray"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ExpandableArrayFilter>(); }
    Core::StatusPtr Visit(Schema::Array& array) override;
    void PublishCapabilities(Core::Device& device) override;
};

}  // namespace Operations
