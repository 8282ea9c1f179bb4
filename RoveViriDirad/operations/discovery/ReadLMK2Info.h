#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// The second-generation access control of a controller: whether it is on, and which
// initiators each logical drive (or every one) is granted to.
class ReadLMK2Info : public Schema::ArrayControllerVisitor,
                     public Core::Prototype<ReadLMK2Info>,
                     public Core::AttributePublisher,
                     private Core::OperationValidity {
public:
    class ReadLMK2InfoFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadLMKInfo"; }
    int Type() const override { return ReadInformation; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ReadLMK2InfoFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;

private:
    static void ClearAccessControlAttributes(Core::Device& controller);
    static void AppendAccessControlEntry(Core::Device& device, const std::string& identifier);
};

}  // namespace Operations
