#pragma once
#include "access/BmicPayloads.h"
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <cstdint>
#include <string>

namespace Operations {

// A logical drive's configuration, geometry, accelerator, identity, status and progress.
class ReadLogicalDriveInfo : public Schema::LogicalDriveVisitor,
                             public Core::Prototype<ReadLogicalDriveInfo>,
                             public Core::AttributePublisher,
                             private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadLogicalDriveInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;

    // Code-to-text tables; an unknown code gives the empty text.
    static std::string RaidLevelName(uint16_t code);
    static std::string LogicalDriveStatusName(uint16_t code);
    static std::string SnapshotReplicaStatusName(uint16_t code);

    // A share of a whole in percent, "%f" form, kept within 0 to 100 whatever the counts say.
    static std::string PercentDone(uint64_t whole, uint64_t left);

private:
    static void SetConfigurationAttributes(Schema::LogicalDrive& drive, const _LOGICAL_DRIVE_CONFIG& config);
    static void SetVolumeIdentifier(Schema::LogicalDrive& drive);
    static void SetGeometryAttributes(Schema::LogicalDrive& drive, const _LOGICAL_DRIVE_CONFIG& config);
    static void SetAcceleratorAttribute(Schema::LogicalDrive& drive, const Core::Device* controller);
    static void SetStatusAttributes(Schema::LogicalDrive& drive, const _LOGICAL_DRIVE_STATUS& status,
                                    Core::Device* controller);
    static void SetSnapshotAttributes(Schema::LogicalDrive& drive, const _LOGICAL_DRIVE_CONFIG& config,
                                      const _LOGICAL_DRIVE_STATUS& status);
};

}  // namespace Operations
