#include "operations/config/GeometryOperation.h"

#include "core/Filters.h"
#include "core/Settings.h"
#include "operations/config/ConfigSupport.h"

namespace Operations {

namespace {
// Asked on every binding of a logical drive: made once, not per call.
const std::string kIsArrayTransforming("IsArrayTransforming");
const std::string kHasFailedLogicalDrive("HasFailedLogicalDrive");
const std::string kTrue("True");
const std::string kControllerName("ControllerName");
const std::string kStatus("Status");
const std::string kOk("Ok");
const std::string kUseableBlocks("UseableBlocks");
const std::string kTotalBlocks("TotalBlocks");
const std::string kStripeSize("StripeSize");
const std::string kRaidLevel("RaidLevel");
const std::string kFreeBlocks("FreeBlocks");
const std::string kPhysicalDriveCount("PhysicalDriveCount");
const std::string kTransformationCacheSize("TransformationCacheSize");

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
    if (!array || array->hasAttributeValue(kIsArrayTransforming, kTrue)) return false;
    if (Core::ControllerModels::IsIn(excludedModels, c->getValueFor(kControllerName))) return false;
    return array->hasAttributeValue(kStatus, kOk) && !array->hasAttribute(kHasFailedLogicalDrive);
}

LogicalDriveSizes ReadLogicalDriveSizes(const Core::Device& drive, const Core::Device& array,
                                        const Core::Device& controller) {
    LogicalDriveSizes s;
    s.hasUseableBlocks = drive.hasAttribute(kUseableBlocks);
    s.useableBlocks = ReadU64(drive, kUseableBlocks);
    s.totalBlocks = ReadU64(drive, kTotalBlocks);
    s.stripeSize = ReadU64(drive, kStripeSize);
    s.raidLevel = drive.getValueFor(kRaidLevel);
    s.hasFreeBlocks = array.hasAttribute(kFreeBlocks);
    s.freeBlocks = ReadU64(array, kFreeBlocks);
    s.physicalDriveCount = ReadU64(array, kPhysicalDriveCount);
    s.controllerName = controller.getValueFor(kControllerName);
    s.transformationCacheSize = ReadU64(controller, kTransformationCacheSize);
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
