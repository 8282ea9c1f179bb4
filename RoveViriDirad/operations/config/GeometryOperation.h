#pragma once
// What the array-geometry operations (expand, extend, migrate) share: the model filters, the
// tests their filters have in common, and the end of a visit, which commits the plan or
// leaves the change staged.
#include "core/Device.h"
#include "access/SCSIDevice.h"
#include "core/DeviceOperation.h"
#include "operations/config/VirtualArray.h"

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

// Commits the plan unless "CommitGeometryChanges" is "False", re-reads the controller and
// drops the plan, whatever the commit gave; a staged change returns 1. `rescan` is asked to
// rescan first (an extended drive's own transport).
Core::StatusPtr CommitOrStage(const Core::DeviceOperation& operation, const VirtualArrayPtr& plan,
                              Core::Device& controller, SCSIDevice* rescan = nullptr);

Core::StatusPtr Refuse(const std::string& why);

}  // namespace Operations
