#pragma once
#include "access/BmicPayloads.h"
#include "core/Device.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <cstdint>
#include <string>

namespace Operations {

// A physical drive's place, capacity, identity, rebuild state, speed and transfer mode, from the
// controller's identify record of the drive.
class ReadPhysicalDriveInfo : public Schema::PhysicalDriveVisitor,
                              public Core::Prototype<ReadPhysicalDriveInfo>,
                              public Core::AttributePublisher,
                              private Core::OperationValidity {
public:
    ReadPhysicalDriveInfo();
    ReadPhysicalDriveInfo(const ReadPhysicalDriveInfo&) = default;

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadPhysicalDriveInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::PhysicalDrive& drive) override;

    // The 6-bit transfer code of identify bytes 103 and 106; the empty text for a code without a name.
    static uint8_t TransferCode(const _PHYSICAL_DRIVE_STATUS& identity);
    static std::string TransferRateName(uint8_t code);
    static std::string TransferModeName(uint8_t code);

private:
    static void SetTransferRateAndMode(Schema::PhysicalDrive& drive, const _PHYSICAL_DRIVE_STATUS& identity);
};

}  // namespace Operations
