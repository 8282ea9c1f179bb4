#pragma once
#include "access/BmicPayloads.h"
#include "core/Device.h"
#include "schema/Array.h"
#include "schema/ArrayController.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <string>
#include <vector>

namespace Operations {

// Deleting logical drives: the signatures an operating system or a replication format would
// recognise are overwritten first, then the configuration record is cleared.
//
// The records of every drive to delete are read before anything is written; a record that
// does not come back stops the deletion with nothing written. When the controller refuses to
// clear one record, the records already cleared by this deletion are written back as they were
// read, so the controller keeps the configuration it had.
class LogicalDriveDeletion {
public:
    // Deletes the drives in the given order; the status of the first failure, else Good.
    static Core::StatusPtr DeleteAll(const std::vector<boost::shared_ptr<Schema::LogicalDrive>>& drives);

    static void WipeSignatures(Schema::LogicalDrive& drive);
    static void WipeMbrSignature(Schema::LogicalDrive& drive);
    static void WipeGptHeaders(Schema::LogicalDrive& drive);
    // The drives below a device, highest "DataOffset" first.
    static std::vector<boost::shared_ptr<Schema::LogicalDrive>> DrivesBelow(Core::Device& device);
};

class DeleteLogicalDrive : public Schema::LogicalDriveVisitor,
                           public Core::Prototype<DeleteLogicalDrive>,
                           private Core::OperationValidity {
public:
    // Only the drive with the highest data offset of its array.
    class DeleteableLogicalDriveFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDeleteLogicalDrive"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<DeleteableLogicalDriveFilter>(); }
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;
};

class DeleteArray : public Schema::ArrayVisitor, public Core::Prototype<DeleteArray>, private Core::OperationValidity {
public:
    class DeleteableArrayFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDeleteArray"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<DeleteableArrayFilter>(); }
    Core::StatusPtr Visit(Schema::Array& array) override;
};

class ClearConfiguration : public Schema::ArrayControllerVisitor,
                           public Core::Prototype<ClearConfiguration>,
                           private Core::OperationValidity {
public:
    class DeleteableConfigurationFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationClearConfiguration"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<DeleteableConfigurationFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
