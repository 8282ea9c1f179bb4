#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Moves one logical drive to another RAID level and/or stripe size through the array's plan:
// offers the levels and stripes the drive's data fits in and the controller can transform.
class MigrateLogicalDrive : public Schema::LogicalDriveVisitor,
                            public Core::CapabilityStack,
                            public Core::Prototype<MigrateLogicalDrive>,
                            private Core::OperationValidity {
public:
    class MigrateLogicalDriveFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationMigrateLogicalDrive"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<MigrateLogicalDriveFilter>(); }
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;
    void PublishCapabilities(Core::Device& device) override;
    void OnSetArgument(const Core::Attribute& argument) override { RouteSetArgument(argument); }
    void OnClearArgument(const std::string& name) override { RouteClearArgument(name); }
    void OnClearArgumentList() override { RouteClearArgumentList(); }
};

}  // namespace Operations
