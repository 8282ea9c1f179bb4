#include "operations/config/GeometryOperation.h"

#include "core/Filters.h"
#include "core/Settings.h"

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

bool AcceptsGeometryChange(Core::Device& device, Core::Filter& modelFilter) {
    if (!Core::FilterCacheStatus().Accept(device) || !Core::FilterControllerStatus().Accept(device) ||
        !Core::FilterTransformationCapable().Accept(device) || !modelFilter.Accept(device))
        return false;
    Core::DevicePtr array = Core::NearestOfType(device, "array");
    return array && array->hasAttributeValue("Status", "Ok") && !array->hasAttribute("HasFailedLogicalDrive");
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
