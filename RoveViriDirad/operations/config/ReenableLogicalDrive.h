#pragma once
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

namespace Operations {

// Brings back a logical drive its controller holds offline: past a failed expansion, or with
// its exchanged medium accepted; then has the controller re-read.
class ReenableLogicalDrive : public Schema::LogicalDriveVisitor,
                             public Core::Prototype<ReenableLogicalDrive>,
                             private Core::OperationValidity {
public:
    class ReenableLogicalDriveFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReenableLogicalDrive"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ReenableLogicalDriveFilter>(); }
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;
};

}  // namespace Operations
