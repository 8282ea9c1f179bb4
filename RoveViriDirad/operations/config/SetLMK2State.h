/*
 * Declares the configuring operation that a controller accepts only when the filter finds it in
 * good status, configured and of the LMK2 kind.
 */
#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Turns a second-generation controller's access control on (granting this host's own
// initiator an entry) or off.
class SetLMK2State : public Schema::ArrayControllerVisitor,
                     public Core::Prototype<SetLMK2State>,
                     private Core::OperationValidity {
public:
    class SetLMK2StateFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationSetLMKState"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<SetLMK2StateFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;

private:
    // Fails without sending a change when the present list can't be read or this host has no local
    // initiator whose identifier makes an entry.
    static bool EnableAccessControl(Schema::ArrayController& controller);
    static bool DisableAccessControl(Schema::ArrayController& controller);
};

}  // namespace Operations
