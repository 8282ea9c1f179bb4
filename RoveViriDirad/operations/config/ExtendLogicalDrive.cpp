/*
 * Works out how far a logical drive can grow into its array's free blocks, publishes that size,
 * and carries out an extension within it. The filter and PublishCapabilities both rely on
 * GrownSize, so a drive is offered on the same arithmetic that sets its limits. Visit then reads
 * the published limits back from the operation itself, checks the requested size against them, and
 * changes the array's cached plan. CommitOrStage decides whether that plan is written or stays
 * staged.
 */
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
// Asked on every binding of a logical drive: made once, not per call.
const std::string kPhysicalDriveCount("PhysicalDriveCount");

// Splits the free blocks evenly over the n physical drives and counts the whole units of each
// share once per data drive, the remainder once. With F = 1000000, n = 4, unit = 256 and m = 3, v
// is 250000 and r is 144, so grown is 249856 * 3 + 144 = 749712 plus U.
bool GrownSize(Core::Device& device, const Core::Device& array, const Core::Device& controller, uint64_t& grown,
               uint64_t& U) {
    if (!array.hasAttribute("FreeBlocks") || !device.hasAttribute("UseableBlocks")) return false;
    U = ReadU64(device, "UseableBlocks");
    const uint64_t n = ReadU64(array, kPhysicalDriveCount);
    // One controller model is calculated with a fixed unit of 512 in place of the drive's own
    // StripeSize.
    const bool wideBox = controller.getValueFor("ControllerName") == Core::Settings::Get().Models().wideStripeBoxModel;
    const uint64_t unit = wideBox ? 512 : ReadU64(device, "StripeSize");
    uint8_t m = 0;
    // Without drives, a unit or a level that carries data there is nothing to offer.
    if (n == 0 || n > 255 || unit == 0 || !DataDrivesForRaidLevel(static_cast<uint8_t>(n), device.getValueFor("RaidLevel"), m) || m == 0)
        return false;
    const uint64_t F = std::min<uint64_t>(ReadU64(array, "FreeBlocks"), 0xFFFFFFFFu);
    uint64_t v = F / n, r = v % unit;
    grown = (v - r) * m + r + U;
    // Sizes stay within 32 bits. Above that the size is worked out afresh from 0xFFFFFFFF blocks
    // over all the drives, this time as a total, so U is not added.
    if (grown > 0xFFFFFFFFu) {
        v = 0xFFFFFFFFu / n;
        r = v % unit;
        grown = (v - r) * m + r;
    }
    // The recalculated size can be at or below U, so growth is tested here and not assumed.
    return grown > U;
}

bool GrownSize(Core::Device& device, uint64_t& grown, uint64_t& U) {
    Core::DevicePtr array = Core::NearestArray(device);
    Core::DevicePtr controller = Core::NearestController(device);
    return array && controller && GrownSize(device, *array, *controller, grown, U);
}

}  // namespace

bool ExtendLogicalDrive::ExtendLogicalDriveFilter::Accept(Core::Device& device) {
    GeometryParents found;
    if (!AcceptsGeometryChange(device, Core::Settings::Get().Models().transformationExcludedModels, found)) return false;
    // The tree offers a size exactly when the drive can grow.
    uint64_t grown = 0, U = 0;
    // The parents in found may be dereferenced here because AcceptsGeometryChange returned true.
    if (!GrownSize(device, *found.array, *found.controller, grown, U)) return false;
    return found.array->hasOperation("OperationCreateLogicalDrive");
}

void ExtendLogicalDrive::PublishCapabilities(Core::Device& device) {
    uint64_t grown = 0, U = 0;
    // A drive that cannot grow gets no attributes, which Visit later sees as an empty default and
    // a maximum of 0.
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
    // With a maximum of 1000000, a request from 999424 to 1001471 becomes 1000000, so a size
    // rounded to whole MiB still reaches the full space.
    if ((size >> 11) == (max >> 11)) size = max;  // the same 1 MiB unit as the largest size
    // An extension only grows the drive, and only into space the array has.
    const uint64_t current = ReadU64(device, "UseableBlocks");
    const uint8_t sectors = FromString<uint8_t>(device.getValueFor("Sectors"));
    const uint64_t planned = VirtualArray::ExtendedSize(sectors, size);
    // The planned size, not the requested one, must exceed the current size, since that is what
    // the drive would end up with.
    if (planned <= current || size > max || max == 0)
        return Refuse("UseableBlocks " + text + " is not above " + ToString(current) + " and at most " + ToString(max) +
                      " blocks");
    // Must come before the division below, which uses sectors as a divisor.
    if (sectors == 0) return Refuse("The logical drive has no geometry");
    // 255 * sectors is the number of blocks in a cylinder, 16065 for 63 sectors.
    if (planned / (255ull * sectors) > kMaxCylinders && !controller->hasAttributeValue("SupportBigLogicalDrive", "True"))
        return Refuse("UseableBlocks " + text + " needs big logical drives, which the controller does not support");

    VirtualArrayPtr plan = VirtualArrayCache::Instance().Get(*array);
    if (!plan || !plan->Find(drive.DriveNumber())) return Refuse("Not a valid configuration.");
    plan->Extend(drive.DriveNumber(), size);
    return CommitOrStage(*this, plan, *controller, &drive);
}

}  // namespace Operations
