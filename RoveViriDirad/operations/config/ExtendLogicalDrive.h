/*
 * Declares the operation that enlarges a logical drive. The nested filter decides whether a drive
 * is offered, PublishCapabilities stores the permitted sizes as attributes of the operation, and
 * Visit depends on those attributes.
 */
#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Grows one logical drive into its array's free space through the array's plan.
class ExtendLogicalDrive : public Schema::LogicalDriveVisitor,
                           public Core::CapabilityStack,
                           public Core::Prototype<ExtendLogicalDrive>,
                           private Core::OperationValidity {
public:
    class ExtendLogicalDriveFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationExtendLogicalDrive"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ExtendLogicalDriveFilter>(); }
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;
    // Has to run before Visit: without a published maximum, Visit refuses whatever size is given.
    void PublishCapabilities(Core::Device& device) override;
};

}  // namespace Operations
