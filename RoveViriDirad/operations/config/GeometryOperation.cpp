#include "operations/config/GeometryOperation.h"

#include "core/Filters.h"
#include "core/Settings.h"

namespace Operations {

namespace {
// Asked on every binding of a logical drive: made once, not per call.
const std::string kIsArrayTransforming("IsArrayTransforming");
const std::string kHasFailedLogicalDrive("HasFailedLogicalDrive");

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
    if (!array || array->hasAttributeValue(kIsArrayTransforming, "True")) return false;
    if (Core::ControllerModels::IsIn(excludedModels, c->getValueFor("ControllerName"))) return false;
    return array->hasAttributeValue("Status", "Ok") && !array->hasAttribute(kHasFailedLogicalDrive);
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
