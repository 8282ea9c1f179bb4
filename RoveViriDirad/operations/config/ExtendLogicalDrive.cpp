#include "operations/config/ExtendLogicalDrive.h"

#include "core/Filters.h"
#include "core/Settings.h"
#include "core/TextFormat.h"
#include "operations/config/ConfigSupport.h"
#include "operations/config/GeometryOperation.h"
#include "operations/config/LogicalDriveConfig.h"

#include <algorithm>

namespace Operations {

namespace {

// The size the drive can grow to with the array's free space, and its size now; false when it
// cannot grow.
bool GrownSize(const LogicalDriveSizes& s, uint64_t& grown, uint64_t& U) {
    if (!s.hasFreeBlocks || !s.hasUseableBlocks) return false;
    U = s.useableBlocks;
    const uint64_t n = s.physicalDriveCount;
    const bool wideBox = s.controllerName == Core::Settings::Get().Models().wideStripeBoxModel;
    const uint64_t unit = wideBox ? 512 : s.stripeSize;
    uint8_t m = 0;
    // Without drives, a unit or a level that carries data there is nothing to offer.
    if (n == 0 || n > 255 || unit == 0 || !DataDrivesForRaidLevel(static_cast<uint8_t>(n), s.raidLevel, m) || m == 0)
        return false;
    const uint64_t F = std::min<uint64_t>(s.freeBlocks, 0xFFFFFFFFu);
    uint64_t v = F / n, r = v % unit;
    grown = (v - r) * m + r + U;
    if (grown > 0xFFFFFFFFu) {
        v = 0xFFFFFFFFu / n;
        r = v % unit;
        grown = (v - r) * m + r;
    }
    return grown > U;
}

bool GrownSize(Core::Device& device, uint64_t& grown, uint64_t& U) {
    Core::DevicePtr array = Core::NearestArray(device);
    Core::DevicePtr controller = Core::NearestController(device);
    return array && controller && GrownSize(ReadLogicalDriveSizes(device, *array, *controller), grown, U);
}

const std::string kCreateLogicalDrive("OperationCreateLogicalDrive");

}  // namespace

bool ExtendLogicalDrive::ExtendLogicalDriveFilter::Accept(Core::Device& device) {
    const std::shared_ptr<const TransformationGeometry> geometry = TransformationGeometryOf(device);
    if (!geometry->accepted) return false;
    // The tree offers a size exactly when the drive can grow.
    uint64_t grown = 0, U = 0;
    if (!GrownSize(geometry->sizes, grown, U)) return false;
    return geometry->found.array->hasOperation(kCreateLogicalDrive);
}

void ExtendLogicalDrive::PublishCapabilities(Core::Device& device) {
    uint64_t grown = 0, U = 0;
    if (!GrownSize(device, grown, U)) return;
    SetAttribute("BlockSize", "512");
    SetAttribute("DefaultSizeBlocks", ToString(grown));
    SetAttribute("MaxSizeBlocks", ToString(grown));
    SetAttribute("MinSizeBlocks", ToString(U));
}

Core::StatusPtr ExtendLogicalDrive::Visit(Schema::LogicalDrive& drive) {
    Core::Device& device = drive;
    Core::DevicePtr array = Core::NearestOfType(device, "array");
    Core::DevicePtr controller = Core::NearestOfType(device, "arraycontroller");
    if (!array || !controller) return Refuse("The logical drive has no array");
    if (!hasArgument("UseableBlocks")) {
        const std::string size = getValueFor("DefaultSizeBlocks");
        if (size.empty()) return Refuse("The logical drive cannot be extended");
        SetArgument("UseableBlocks", size);
    }
    const std::string text = getArgument("UseableBlocks");
    uint64_t size = 0;
    if (!ParseBlocks(text, size)) return Refuse("UseableBlocks \"" + text + "\" is not a number of blocks");
    const uint64_t max = ReadU64(*this, "MaxSizeBlocks");
    if ((size >> 11) == (max >> 11)) size = max;  // the same 1 MiB unit as the largest size
    // An extension only grows the drive, and only into space the array has.
    const uint64_t current = ReadU64(device, "UseableBlocks");
    const uint8_t sectors = FromString<uint8_t>(device.getValueFor("Sectors"));
    const uint64_t planned = VirtualArray::ExtendedSize(sectors, size);
    if (planned <= current || size > max || max == 0)
        return Refuse("UseableBlocks " + text + " is not above " + ToString(current) + " and at most " + ToString(max) +
                      " blocks");
    if (sectors == 0) return Refuse("The logical drive has no geometry");
    if (planned / (255ull * sectors) > kMaxCylinders && !controller->hasAttributeValue("SupportBigLogicalDrive", "True"))
        return Refuse("UseableBlocks " + text + " needs big logical drives, which the controller does not support");

    VirtualArrayPtr plan = VirtualArrayCache::Instance().Get(*array);
    if (!plan || !plan->Find(drive.DriveNumber())) return Refuse("Not a valid configuration.");
    plan->Extend(drive.DriveNumber(), size);
    return CommitOrStage(*this, plan, *controller, &drive);
}

}  // namespace Operations
