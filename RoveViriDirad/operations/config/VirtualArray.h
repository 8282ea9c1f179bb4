#pragma once
// The planning copy of one array that the geometry operations (expand, extend, migrate) edit
// and commit: for every logical drive its current and its planned geometry. Plans live in a
// process-wide cache, one per array, so that staged changes accumulate until a commit.
#include "access/BmicPayloads.h"
#include "core/Device.h"
#include "core/Status.h"
#include "core/StringList.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Operations {

// The largest buffer a controller moves a new stripe through: 1 KiB below 32 MiB.
constexpr uint64_t kMaxTransformationBufferBytes = 0x1FFFC00;

// One set of geometry values of a logical drive.
struct DriveGeometry {
    uint16_t blockSize = 512;
    uint64_t blocksPerDrive = 0;
    uint64_t dataOffset = 0;  // first block on every data drive
    uint8_t faultToleranceDrives = 0;
    uint16_t stripeSize = 0;
    uint64_t usableBlocks = 0;
    std::string raidLevel;
    StringList dataDrives{false};

    uint64_t LastBlock() const { return dataOffset + blocksPerDrive - 1; }
};

class VirtualLogicalDrive {
public:
    Core::DeviceWeakPtr device;
    uint8_t number = 0;
    uint16_t controllerDriveCount = 0;
    uint8_t heads = 255;
    uint8_t sectors = 0;
    uint64_t transformationCacheBytes = 0;  // the controller's buffer for a new stripe
    DriveGeometry planned;
    DriveGeometry current;

    bool IsChanged() const;
    bool ExtentsOverlap() const;
    bool IsMoveSafe() const;
    bool IsTransformationPossible() const;
    // Writes the planned geometry into a sensed record. A drive beyond 65535 cylinders, or one
    // that is big already, is written as a big drive: count, flag and a full table.
    void FillConfig(_LOGICAL_DRIVE_CONFIG& record, const StringList& spares) const;
};

class VirtualArray {
public:
    // The plan of an array as it reads now; null when the device is not an array below a
    // controller.
    static boost::shared_ptr<VirtualArray> Build(Core::Device& array);

    // The cache key: the array's full identity, its place in the tree and its data drives.
    const std::string& Key() const { return key_; }
    // Whether the plan still describes this array: the same device, with the logical drives
    // it had when the plan was made.
    bool Describes(const Core::Device& array) const;
    bool ArrayGone() const;

    void Expand(const StringList& drives);
    void Migrate(uint8_t number, const std::string& level, uint16_t stripe);
    void Extend(uint8_t number, uint64_t size);
    // Blocks per drive for `usable` blocks in stripes of `stripe` over `dataDrives` data drives;
    // false (and 0) when either is 0.
    static bool BlocksPerDrive(uint64_t usable, uint16_t stripe, uint8_t dataDrives, uint64_t& perDrive);
    // The usable size an extension to `size` blocks plans: whole cylinders below the limits.
    static uint64_t ExtendedSize(uint8_t sectors, uint64_t size);

    bool IsValid() const;
    // The commit order; false when some changed drive can never be placed.
    bool ChangedLogicalDrives(std::vector<VirtualLogicalDrive>& order);
    Core::StatusPtr Commit();

    const std::vector<VirtualLogicalDrive>& LogicalDrives() const { return drives_; }
    const StringList& PlannedDataDrives() const { return plannedDrives_; }
    const VirtualLogicalDrive* Find(uint8_t number) const;

private:
    VirtualLogicalDrive* FindDrive(uint8_t number);
    uint8_t DriveCount() const;
    void Repack();
    // What the plan read of its logical drives, to tell a changed array from the one planned.
    static std::string DrivesFingerprint(const Core::Device& array);

    Core::DeviceWeakPtr array_;
    std::string key_;
    std::string fingerprint_;
    StringList plannedDrives_{false};
    StringList currentDrives_{false};
    StringList spareDrives_{false};
    uint16_t driveBlockSize_ = 0;
    uint32_t reservedBlocks_ = 0;
    uint64_t driveTotalBlocks_ = 0;
    std::vector<VirtualLogicalDrive> drives_;
    bool xdpSupported_ = false;
    bool bigSupported_ = false;
    uint16_t raid5DefaultStripe_ = 0;
    uint16_t xdpDefaultStripe_ = 0;
};

using VirtualArrayPtr = boost::shared_ptr<VirtualArray>;

// The process-wide plans, one per array, under a lock of their own.
class VirtualArrayCache {
public:
    static VirtualArrayCache& Instance();

    // The array's plan: the one staged earlier while it still describes the array, else a new
    // one. Null when the device is not an array below a controller.
    VirtualArrayPtr Get(Core::Device& array);
    void Erase(const VirtualArrayPtr& plan);
    // Drops the plans whose array is gone.
    void Purge();
    std::size_t Size() const;

private:
    void PurgeLocked();

    mutable std::mutex mutex_;
    std::map<std::string, VirtualArrayPtr> plans_;
};

}  // namespace Operations
