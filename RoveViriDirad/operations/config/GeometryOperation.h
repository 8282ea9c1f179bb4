#pragma once
// What the array-geometry operations (expand, extend, migrate) share: the model filters, the
// tests their filters have in common, and the end of a visit, which commits the plan or
// leaves the change staged.
#include "core/Device.h"
#include "access/SCSIDevice.h"
#include "core/DeviceOperation.h"
#include "core/Filters.h"
#include "operations/config/VirtualArray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Operations {

class FilterExpansionMarketingFeature : public Core::Filter {
public:
    bool Accept(Core::Device& device) override;
};
class FilterExtensionMarketingFeature : public Core::Filter {
public:
    bool Accept(Core::Device& device) override;
};
using FilterMigrationMarketingFeature = FilterExtensionMarketingFeature;

// The controller and array above (or at) a device, as the geometry filters find them.
struct GeometryParents {
    Core::DevicePtr controller;
    Core::DevicePtr array;
};

// The cache, controller and transformation tests, a controller model outside `excludedModels`,
// then a healthy array: "Status" "Ok" and no failed logical drive. On true, `found` holds the
// controller and array it tested, for the caller's own tests.
bool AcceptsGeometryChange(Core::Device& device, const std::vector<std::string>& excludedModels,
                           GeometryParents& found);

// The sizes of a logical drive and its array that the extend and migrate trees are computed
// from (a count absent or not a number reads as 0).
struct LogicalDriveSizes {
    bool hasUseableBlocks = false;
    bool hasFreeBlocks = false;  // of the array
    uint64_t useableBlocks = 0;
    uint64_t totalBlocks = 0;
    uint64_t stripeSize = 0;
    std::string raidLevel;
    uint64_t freeBlocks = 0;          // of the array
    uint64_t physicalDriveCount = 0;  // of the array
    std::string controllerName;
    uint64_t transformationCacheSize = 0;  // of the controller
};
LogicalDriveSizes ReadLogicalDriveSizes(const Core::Device& drive, const Core::Device& array,
                                        const Core::Device& controller);

// What the extend and migrate filters test first: AcceptsGeometryChange with the models excluded
// from transformations, and on true the drive's sizes. The filters of one binding of the drive
// share one reading.
struct TransformationGeometry : Core::NearestScope::Memo {
    bool accepted = false;
    GeometryParents found;   // when accepted
    LogicalDriveSizes sizes;  // when accepted
};
std::shared_ptr<const TransformationGeometry> TransformationGeometryOf(Core::Device& drive);

// Commits the plan unless "CommitGeometryChanges" is "False", re-reads the controller and
// drops the plan, whatever the commit gave; a staged change returns 1. `rescan` is asked to
// rescan first (an extended drive's own transport).
Core::StatusPtr CommitOrStage(const Core::DeviceOperation& operation, const VirtualArrayPtr& plan,
                              Core::Device& controller, SCSIDevice* rescan = nullptr);

Core::StatusPtr Refuse(const std::string& why);

}  // namespace Operations
