/*
 * Declares a controller read together with the filter that limits it to some models and firmware
 * versions. Visit does not repeat the filter's test, so a caller has to apply GetFilter first.
 */
#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

namespace Operations {

// The transformation cache size, on the models that report it.
class ReadExpansionAbility : public Schema::ArrayControllerVisitor,
                             public Core::Prototype<ReadExpansionAbility>,
                             public Core::AttributePublisher,
                             private Core::OperationValidity {
public:
    class ReadExpansionAbilityFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadExpansionAbility"; }
    int Type() const override { return ReadInformation; }
    // Each call makes a new filter, which is cheap as the class adds no state of its own.
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ReadExpansionAbilityFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
