/*
 * Declares the operation that switches a logical drive's access control by its
 * LMKAccessControlState argument; its filter asks about the controller only, so it is offered in
 * either state.
 */
#pragma once
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Turns the access control of one logical drive of a first-generation controller on or off.
class SetLMK1State : public Schema::LogicalDriveVisitor,
                     public Core::Prototype<SetLMK1State>,
                     private Core::OperationValidity {
public:
    class SetLMK1StateFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    // Has no 1, unlike the class name.
    std::string Name() const override { return "OperationSetLMKState"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<SetLMK1StateFilter>(); }
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;

private:
    // Returns whether the command succeeded; it uses no arguments of the operation, so the caller
    // passes the wanted state.
    static bool Switch(Schema::LogicalDrive& drive, bool enable);
};

}  // namespace Operations
