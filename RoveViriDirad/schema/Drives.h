#pragma once
// The leaf devices: physical and logical drives, initiators and tape drives.
#include "access/BmicDevice.h"
#include "access/BmicPayloads.h"
#include "access/QuillonDevices.h"
#include "core/Device.h"
#include "core/DeviceClass.h"
#include "schema/Visitors.h"

#include <cstdint>
#include <string>

namespace Schema {

class PhysicalDrive : public Core::Device, public Core::DeviceOperationRegistry<PhysicalDrive>, public BmicDevice {
public:
    enum Role : int32_t { Data = 0, Spare = 1, Unassigned = 2 };

    PhysicalDrive(int32_t role, uint8_t driveNumber);
    PhysicalDrive(const PhysicalDrive& other);
    ~PhysicalDrive() override;

    int32_t DriveRole() const { return role_; }
    uint8_t DriveNumber() const { return number_; }

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    void Merge(const Core::DevicePtr& twin) override;
    std::string Name() const override { return "PD" + std::to_string(number_); }
    Core::DevicePtr Clone() const override;
    BmicDevice* BmicTransport() override { return this; }
    bool Send(BmicRequest& request) override;

private:
    DeviceValidity validity_;
    int32_t role_;
    uint8_t number_;
};

class LogicalDrive : public Core::Device,
                     public Core::DeviceOperationRegistry<LogicalDrive>,
                     public BmicDevice,
                     public QuillonSCSIDevice {
public:
    LogicalDrive(uint32_t handle, uint8_t driveNumber);
    LogicalDrive(const LogicalDrive& other);
    ~LogicalDrive() override;

    uint8_t DriveNumber() const { return number_; }
    uint32_t Handle() const { return GetHandle(); }

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override { return "LD" + std::to_string(number_); }
    Core::DevicePtr Clone() const override;
    BmicDevice* BmicTransport() override { return this; }
    SCSIDevice* ScsiTransport() override { return this; }
    // Controller requests go to the parent with this drive as the unit.
    bool Send(BmicRequest& request) override;
    using QuillonSCSIDevice::Send;

private:
    DeviceValidity validity_;
    uint8_t number_;
};

class Initiator : public Core::Device, public Core::DeviceOperationRegistry<Initiator>, public BmicDevice {
public:
    explicit Initiator(const std::string& initiatorId);
    Initiator(const Initiator& other);
    ~Initiator() override;

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override { return getValueFor("InitiatorID"); }
    Core::DevicePtr Clone() const override;
    BmicDevice* BmicTransport() override { return this; }
    bool Send(BmicRequest& request) override;

private:
    DeviceValidity validity_;
    std::string id_;
};

class TapeDrive : public Core::Device, public Core::DeviceOperationRegistry<TapeDrive>, public BmicDevice {
public:
    explicit TapeDrive(uint8_t driveNumber);
    TapeDrive(const TapeDrive& other);
    ~TapeDrive() override;

    uint8_t DriveNumber() const { return number_; }

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override { return "TD" + std::to_string(number_); }
    Core::DevicePtr Clone() const override;
    BmicDevice* BmicTransport() override { return this; }
    bool Send(BmicRequest& request) override;

private:
    DeviceValidity validity_;
    uint8_t number_;
};

// Shared helpers of the drive reads and the configuration operations.
std::string DriveInterfaceName(uint8_t code);
// The bus and target of a drive or non-disk device from its number alone: 16 a bus in the
// 16-byte map range (128 up), 7 a bus below it.
void DrivePlaceFromNumber(uint8_t number, unsigned& bus, unsigned& id);
// Identifies a drive through the device's transport; false for a failed command or a drive in
// its owner's "FailedDriveList". The 512 payload bytes are copied out in any case (zeros when the
// command failed); `answered`, when given, says whether the controller answered at all.
bool IdentifyPhysicalDrive(Core::Device& device, uint8_t driveNumber, uint8_t (&identity)[512],
                           bool* answered = nullptr);
bool LogicalDriveHasGptHeaderAt(LogicalDrive& drive, uint64_t block);
bool LogicalDriveHasMbrSignature(LogicalDrive& drive);

// The blocks of one logical drive for a read or search that takes several: the drive's
// controller and its location word are found once, when made, instead of for every block, and
// where only the drive's array lies between them the requests go to the controller's transport
// straight away, as they would reach it through the drive and the array. Made for one call on
// one thread, while the drive's domain is held (the tree below the controller stays as it
// is); it keeps nothing of what it reads.
class LogicalDriveBlocks {
public:
    explicit LogicalDriveBlocks(LogicalDrive& drive);
    LogicalDrive& Drive() const { return drive_; }
    // One 512-byte block through the drive's transport. A block the 32-bit block parameter
    // cannot address is never sent: false. A failed read leaves zeros.
    bool Read(uint64_t block, _READ_WRITE_BUFFER& data);
    bool Write(uint64_t block, const _READ_WRITE_BUFFER& data);

private:
    BmicDevice& Transport() const;

    LogicalDrive& drive_;
    Core::DevicePtr controller_;
    BmicDevice* direct_ = nullptr;  // the controller's transport, when the route is plain
    uint32_t location_;
};

// One block, as LogicalDriveBlocks reads and writes it.
bool ReadLogicalDriveBlock(LogicalDrive& drive, uint64_t block, _READ_WRITE_BUFFER& data);
bool WriteLogicalDriveBlock(LogicalDrive& drive, uint64_t block, const _READ_WRITE_BUFFER& data);
bool LogicalDriveHasGptHeaderAt(LogicalDriveBlocks& blocks, uint64_t block);
bool LogicalDriveHasMbrSignature(LogicalDriveBlocks& blocks);
// The drive's "UseableBlocks" as a 64-bit count; 0 when absent or not a number.
uint64_t UseableBlocksOf(const Core::Device& drive);

}  // namespace Schema
