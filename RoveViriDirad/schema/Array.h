#pragma once
#include "access/BmicDevice.h"
#include "access/SCSIDevice.h"
#include "core/Device.h"
#include "core/DeviceClass.h"
#include "schema/Visitors.h"

#include <cstdint>
#include <string>

namespace Schema {

// One array: a group of physical drives on a controller carrying logical drives. Its identity
// is its data-drive list; requests go to the parent controller.
class Array : public Core::Device, public Core::DeviceOperationRegistry<Array>, public BmicDevice, public SCSIDevice {
public:
    // A planned array.
    Array(uint16_t arrayNumber, const std::string& dataDrives);
    // A discovered array with its first logical drive.
    Array(uint16_t arrayNumber, uint16_t firstLogicalDrive, const std::string& dataDrives,
          const std::string& failedDrives, bool logicalDriveFailed);
    Array(const Array& other);
    ~Array() override;

    const std::string& Letter() const { return letter_; }
    std::string ActiveSpareList() const { return activeSpares_; }
    std::string DataDriveList() const { return dataDrives_; }
    std::string FailedDriveList() const { return failedDrives_; }
    std::string SpareDriveList() const { return spareDrives_; }
    std::string LogicalDriveList() const { return logicalDrives_; }
    std::string FailedLogicalDriveList() const { return failedLogicalDrives_; }

    void AddActiveSpares(const std::string& list);
    void AddSpareDrives(const std::string& list);
    void AddLogicalDrive(uint16_t number, bool failed);
    void SetNumber(uint16_t arrayNumber);

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    void Merge(const Core::DevicePtr& twin) override;
    std::string Name() const override { return "ARRAY_" + letter_; }
    Core::DevicePtr Clone() const override;
    BmicDevice* BmicTransport() override { return this; }
    SCSIDevice* ScsiTransport() override { return this; }

    bool Send(BmicRequest& request) override;
    bool Send(ScsiRequest& request) override;
    bool Rescan() override;

    // The letter of an array number: A to Z, then a to z.
    static std::string LetterFor(uint16_t arrayNumber);

private:
    DeviceValidity validity_;
    std::string letter_;
    std::string activeSpares_;
    std::string dataDrives_;
    std::string failedDrives_;
    std::string spareDrives_;
    std::string logicalDrives_;
    std::string failedLogicalDrives_;
};

}  // namespace Schema
