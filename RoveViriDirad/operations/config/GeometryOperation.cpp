#include "operations/config/GeometryOperation.h"

#include "core/Filters.h"
#include "core/Settings.h"
#include "operations/config/ConfigSupport.h"

namespace Operations {

namespace {

bool ModelIn(Core::Device& device, const std::vector<std::string>& models) {
    Core::DevicePtr controller = Core::NearestOfType(device, "arraycontroller");
    return controller && Core::ControllerModels::IsIn(models, controller->getValueFor("ControllerName"));
}
}  // namespace

bool FilterExpansionMarketingFeature::Accept(Core::Device& device) {
    return !ModelIn(device, Core::Settings::Get().Models().expansionExcludedModels);
}

bool FilterExtensionMarketingFeature::Accept(Core::Device& device) {
    return !ModelIn(device, Core::Settings::Get().Models().transformationExcludedModels);
}

bool AcceptsGeometryChange(Core::Device& device, const std::vector<std::string>& excludedModels,
                           GeometryParents& found) {
    found.controller = Core::NearestController(device);
    const Core::DevicePtr& c = found.controller;
    if (!c || !Core::ControllerCacheOk(*c) || !Core::ControllerStatusOk(*c)) return false;
    found.array = Core::NearestArray(device);
    const Core::DevicePtr& array = found.array;
    if (!array || array->hasAttributeValue("IsArrayTransforming", "True")) return false;
    if (Core::ControllerModels::IsIn(excludedModels, c->getValueFor("ControllerName"))) return false;
    return array->hasAttributeValue("Status", "Ok") && !array->hasAttribute("HasFailedLogicalDrive");
}

LogicalDriveSizes ReadLogicalDriveSizes(const Core::Device& drive, const Core::Device& array,
                                        const Core::Device& controller) {
    LogicalDriveSizes s;
    s.hasUseableBlocks = drive.hasAttribute("UseableBlocks");
    s.useableBlocks = ReadU64(drive, "UseableBlocks");
    s.totalBlocks = ReadU64(drive, "TotalBlocks");
    s.stripeSize = ReadU64(drive, "StripeSize");
    s.raidLevel = drive.getValueFor("RaidLevel");
    s.hasFreeBlocks = array.hasAttribute("FreeBlocks");
    s.freeBlocks = ReadU64(array, "FreeBlocks");
    s.physicalDriveCount = ReadU64(array, "PhysicalDriveCount");
    s.controllerName = controller.getValueFor("ControllerName");
    s.transformationCacheSize = ReadU64(controller, "TransformationCacheSize");
    return s;
}

std::shared_ptr<const TransformationGeometry> TransformationGeometryOf(Core::Device& drive) {
    if (std::shared_ptr<const TransformationGeometry> kept = Core::NearestScope::Recalled<TransformationGeometry>(drive))
        return kept;
    auto read = std::make_shared<TransformationGeometry>();
    read->accepted =
        AcceptsGeometryChange(drive, Core::Settings::Get().Models().transformationExcludedModels, read->found);
    if (read->accepted) read->sizes = ReadLogicalDriveSizes(drive, *read->found.array, *read->found.controller);
    Core::NearestScope::Keep(drive, read);
    return read;
}

Core::StatusPtr CommitOrStage(const Core::DeviceOperation& operation, const VirtualArrayPtr& plan,
                              Core::Device& controller, SCSIDevice* rescan) {
    if (operation.hasArgument("CommitGeometryChanges") && operation.getArgument("CommitGeometryChanges") == "False")
        return Core::MakeStatus(Core::Status::Good, "");
    Core::StatusPtr status = plan->Commit();
    if (rescan != nullptr) rescan->Rescan();
    controller.Reenumerate(Core::Device::ReenumerateFull);
    VirtualArrayCache::Instance().Erase(plan);
    return status;
}

Core::StatusPtr Refuse(const std::string& why) { return Core::MakeStatus(Core::Status::Failure, why); }

}  // namespace Operations
