/*
 * Checks the logical drives and arrays found under a controller against what it supports, and
 * marks both the controller and the devices concerned. It reads SupportBigLogicalDrive and
 * IsSnapshotSupported, which ReadExtraControllerInfo and ReadControllerInfo set, so both have to
 * run before it. An absent attribute counts as no support.
 */
#include "operations/discovery/ReadControllerStatusPost.h"

#include "core/DeviceFinder.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <vector>

namespace Operations {

namespace {

Core::DeviceList OfType(const Core::DevicePtr& top, const char* type) {
    DeviceFinder finder(top);
    finder.Add(Core::Attribute("Type", type));
    Core::DeviceList found;
    finder.findAll(found);
    // A device under an array this pass did not find again is on its way out.
    return StillHeld(top, found);
}

uint64_t Blocks(const Core::Device& d, const char* name) {
    return static_cast<uint64_t>(FromString<int64_t>(d.getValueFor(name)));
}

// Walks the drives in offset order and compares each start with the sum of the lengths before it.
// Drives at 0 and 100 with 100 and 50 blocks leave no gap; with the second at 150 there is one. A
// first drive that does not start at 0 or an overlap counts too, and an array without drives has
// none.
bool HasGap(const Core::DevicePtr& array) {
    struct Place {
        uint64_t offset;
        uint64_t blocks;
    };
    std::vector<Place> places;
    for (const Core::DevicePtr& d : OfType(array, "logicaldrive"))
        places.push_back({Blocks(*d, "DataOffset"), Blocks(*d, "BlocksPerDrive")});
    // By the whole 64-bit offset: an order by its low 32 bits would see gaps in large arrays.
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.offset < b.offset; });
    uint64_t offset = 0;
    bool gap = false;
    for (const Place& p : places) {
        if (p.offset != offset) gap = true;
        offset += p.blocks;
    }
    return gap;
}

}  // namespace

Core::StatusPtr ReadControllerStatusPost::Visit(Schema::ArrayController& c) {
    // The search needs a shared pointer to the controller; when none owns it, the visit ends
    // without touching anything.
    Core::DevicePtr self = c.weak_from_this().lock();
    if (!self) return Core::MakeStatus(Core::Status::Good);
    const Core::DeviceList drives = OfType(self, "logicaldrive");
    auto any = [&](const char* flag) {
        return std::any_of(drives.begin(), drives.end(), [&](const Core::DevicePtr& d) { return d->hasAttributeValue(flag, "True"); });
    };

    // Each marker is removed first, so a refresh shows only what still holds.
    const char* big = "BigLogicalDriveOnUnsupportedController";
    const char* resource = "ResourceVolumeOnUnsupportedController";
    for (const Core::DevicePtr& d : drives) {
        d->RemoveAttribute(big);
        d->RemoveAttribute(resource);
    }
    if (!c.hasAttributeValue("SupportBigLogicalDrive", "True") && any("IsBigLogicalDrive")) {
        Schema::ArrayController::DisableController(c, big);
        for (const Core::DevicePtr& d : drives)
            if (d->hasAttributeValue("IsBigLogicalDrive", "True")) d->SetAttribute(big, "True");
    }
    if (!c.hasAttributeValue("IsSnapshotSupported", "True") && any("ResourceVolume")) {
        // Resource volumes just add a message here, where big drives and gaps call
        // DisableController.
        Schema::ArrayController::AddControllerMessage(c, resource);
        for (const Core::DevicePtr& d : drives)
            if (d->hasAttributeValue("ResourceVolume", "True")) d->SetAttribute(resource, "True");
    }

    for (const Core::DevicePtr& array : OfType(self, "array")) {
        array->RemoveAttribute("ArrayHasGaps");
        if (!HasGap(array)) continue;
        Schema::ArrayController::DisableController(c, "ArrayHasGaps");
        array->SetAttribute("ArrayHasGaps", "True");
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
