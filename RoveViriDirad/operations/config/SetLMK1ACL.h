/*
 * Declares the operation that edits a logical drive's access list from its Add and Remove
 * arguments, with a filter that offers it only while access control is on.
 */
#pragma once
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Grants and revokes initiators on one logical drive of a first-generation controller.
class SetLMK1ACL : public Schema::LogicalDriveVisitor,
                   public Core::Prototype<SetLMK1ACL>,
                   private Core::OperationValidity {
public:
    class SetLMK1ACLFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    // The string leaves out the 1 of the class name, so a search by class name does not find it.
    std::string Name() const override { return "OperationSetLMKACL"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<SetLMK1ACLFilter>(); }
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;
};

}  // namespace Operations
