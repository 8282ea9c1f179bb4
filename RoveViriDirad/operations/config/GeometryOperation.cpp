/*
 * Holds the eligibility tests, size reads and final step shared by the operations that change an
 * array's geometry. The tests run from controller to array and hand out the parents they found, so
 * callers need not search again. TransformationGeometryOf keeps the combined result for a drive in
 * NearestScope. CommitOrStage ends a visit by either leaving the plan in the cache or committing
 * and dropping it.
 */
#include "operations/config/GeometryOperation.h"

#include "core/Filters.h"
#include "core/Settings.h"
#include "core/TextFormat.h"
#include "operations/config/ConfigSupport.h"

namespace Operations {

namespace {

// Gives false when there is no controller, so the two filters below accept such a device.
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

namespace {

// AcceptsGeometryChange, handing out the controller's name it read.
bool AcceptsGeometryChange(Core::Device& device, const std::vector<std::string>& excludedModels, GeometryParents& found,
                           std::string& controllerName) {
    // The fields of found are filled as the tests proceed, so after a false result it may hold a
    // controller without an array, or both.
    found.controller = Core::NearestController(device);
    const Core::DevicePtr& c = found.controller;
    if (!c || !Core::ControllerCacheOk(*c) || !Core::ControllerStatusOk(*c)) return false;
    found.array = Core::NearestArray(device);
    const Core::DevicePtr& array = found.array;
    if (!array || array->hasAttributeValue("IsArrayTransforming", "True")) return false;
    controllerName = c->getValueFor("ControllerName");
    if (Core::ControllerModels::IsIn(excludedModels, controllerName)) return false;
    // The mere presence of HasFailedLogicalDrive rules the array out, whatever its value.
    return array->hasAttributeValue("Status", "Ok") && !array->hasAttribute("HasFailedLogicalDrive");
}

// An attribute's value, and whether it is there: a value that is not empty needs no second
// search to tell.
bool ReadPresent(const Core::Device& device, std::string_view name, std::string& value) {
    value = device.getValueFor(name);
    return !value.empty() || device.hasAttribute(name);
}

// ReadLogicalDriveSizes but for the controller's name.
void ReadSizes(const Core::Device& drive, const Core::Device& array, const Core::Device& controller,
               LogicalDriveSizes& s) {
    std::string value;
    // The presence flag lets a caller tell a missing attribute from a size of 0. ReadPresent
    // overwrites value on each call, so the same string serves FreeBlocks below.
    s.hasUseableBlocks = ReadPresent(drive, "UseableBlocks", value);
    s.useableBlocks = static_cast<uint64_t>(FromString<int64_t>(value));
    s.totalBlocks = ReadU64(drive, "TotalBlocks");
    s.stripeSize = ReadU64(drive, "StripeSize");
    s.raidLevel = drive.getValueFor("RaidLevel");
    s.hasFreeBlocks = ReadPresent(array, "FreeBlocks", value);
    s.freeBlocks = static_cast<uint64_t>(FromString<int64_t>(value));
    s.physicalDriveCount = ReadU64(array, "PhysicalDriveCount");
    s.transformationCacheSize = ReadU64(controller, "TransformationCacheSize");
}

}  // namespace

bool AcceptsGeometryChange(Core::Device& device, const std::vector<std::string>& excludedModels,
                           GeometryParents& found) {
    std::string controllerName;
    // The name is dropped here; TransformationGeometryOf calls the longer overload directly to
    // avoid reading it twice.
    return AcceptsGeometryChange(device, excludedModels, found, controllerName);
}

LogicalDriveSizes ReadLogicalDriveSizes(const Core::Device& drive, const Core::Device& array,
                                        const Core::Device& controller) {
    LogicalDriveSizes s;
    ReadSizes(drive, array, controller, s);
    s.controllerName = controller.getValueFor("ControllerName");
    return s;
}

std::shared_ptr<const TransformationGeometry> TransformationGeometryOf(Core::Device& drive) {
    if (std::shared_ptr<const TransformationGeometry> kept = Core::NearestScope::Recalled<TransformationGeometry>(drive))
        return kept;
    auto read = std::make_shared<TransformationGeometry>();
    read->accepted = AcceptsGeometryChange(drive, Core::Settings::Get().Models().transformationExcludedModels,
                                           read->found, read->sizes.controllerName);
    // The parents are sure to be set only after acceptance. For a refused drive the sizes stay
    // unread, so callers must test accepted first.
    if (read->accepted) ReadSizes(drive, *read->found.array, *read->found.controller, read->sizes);
    // Refusals are kept as well, so a recalled refusal does not repeat the tests.
    Core::NearestScope::Keep(drive, read);
    return read;
}

Core::StatusPtr CommitOrStage(const Core::DeviceOperation& operation, const VirtualArrayPtr& plan,
                              Core::Device& controller, SCSIDevice* rescan) {
    // Only the exact text "False" stages the change; a missing argument commits. Returning here
    // skips Erase, so the plan stays cached with its changes for a later operation.
    if (operation.hasArgument("CommitGeometryChanges") && operation.getArgument("CommitGeometryChanges") == "False")
        return Core::MakeStatus(Core::Status::Good, "");
    // The status is held back until the end because the rescan, the enumeration and the erase must
    // also follow a failed commit. Otherwise the cache would keep a plan that may no longer match
    // the controller.
    Core::StatusPtr status = plan->Commit();
    if (rescan != nullptr) rescan->Rescan();
    controller.Reenumerate(Core::Device::ReenumerateFull);
    VirtualArrayCache::Instance().Erase(plan);
    return status;
}

Core::StatusPtr Refuse(const std::string& why) { return Core::MakeStatus(Core::Status::Failure, why); }

}  // namespace Operations
