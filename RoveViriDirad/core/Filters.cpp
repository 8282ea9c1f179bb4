#include "core/Filters.h"

#include "core/Settings.h"
#include "core/TextFormat.h"

namespace Core {

namespace {
// Asked on every binding: made once, not per call.
const std::string kType("Type");
const std::string kArrayController("arraycontroller");
const std::string kArray("array");
const std::string kControllerStatus("ControllerStatus");
const std::string kCacheStatus("CacheStatus");
const std::string kOk("Ok");
const std::string kLogicalDriveCount("LogicalDriveCount");
const std::string kIsArrayTransforming("IsArrayTransforming");
const std::string kTrue("True");

// Both "FirmwareVersion" and "ControllerName" present: the version (single precision) and name.
bool ModelAndVersion(const Device& controller, std::string& name, float& version) {
    const AttributeMap a = controller.AttributesNamed({"ControllerName", "FirmwareVersion"});
    auto n = a.find("ControllerName");
    auto v = a.find("FirmwareVersion");
    if (n == a.end() || v == a.end()) return false;
    name = n->second;
    version = FromString<float>(v->second);
    return true;
}

}  // namespace

DevicePtr NearestOfType(const Device& device, const std::string& type) {
    DevicePtr current = boost::const_pointer_cast<Device>(device.weak_from_this().lock());
    while (current && !current->hasAttributeValue(kType, type)) current = current->parent();
    return current;
}

DevicePtr NearestController(const Device& device) { return NearestOfType(device, kArrayController); }

DevicePtr NearestArray(const Device& device) { return NearestOfType(device, kArray); }

bool ControllerStatusOk(const Device& controller) { return controller.hasAttributeValue(kControllerStatus, kOk); }

bool ControllerCacheOk(const Device& controller) { return controller.hasAttributeValue(kCacheStatus, kOk); }

bool ControllerConfigured(const Device& controller) {
    return controller.hasAttribute(kLogicalDriveCount) &&
           FromString<uint32_t>(controller.getValueFor(kLogicalDriveCount)) != 0;
}

bool ControllerIsLMK1(const Device& controller) {
    std::string name;
    float version = 0;
    if (!ModelAndVersion(controller, name, version)) return false;
    return name == Settings::Get().Models().legacyBoxModel && version >= 2.5f && version <= 4.0f;
}

bool ControllerIsLMK2(const Device& controller) {
    std::string name;
    float version = 0;
    if (!ModelAndVersion(controller, name, version)) return false;
    const ControllerModels& m = Settings::Get().Models();
    if (name == m.refinedFibreBoxModel || name == m.wideStripeXdpBoxModel || name == m.hostModeControllerModel) return true;
    return name == m.lmk2FirmwareGatedModel && version >= 1.51f;
}

bool ControllerIsHostMode(const Device& controller) {
    std::string name;
    float version = 0;
    if (!ModelAndVersion(controller, name, version)) return false;
    const ControllerModels& m = Settings::Get().Models();
    return (name == m.refinedFibreBoxModel && version >= 2.15f) || name == m.hostModeControllerModel;
}

bool FilterControllerStatus::Accept(Device& device) {
    DevicePtr c = NearestController(device);
    return c && ControllerStatusOk(*c);
}

bool FilterCacheStatus::Accept(Device& device) {
    DevicePtr c = NearestController(device);
    return c && ControllerCacheOk(*c);
}

bool FilterConfiguredController::Accept(Device& device) {
    DevicePtr c = NearestController(device);
    return c && ControllerConfigured(*c);
}

bool FilterTransformationCapable::Accept(Device& device) {
    DevicePtr array = NearestArray(device);
    return array && !array->hasAttributeValue(kIsArrayTransforming, kTrue);
}

bool FilterIsLMK1Controller::Accept(Device& device) {
    DevicePtr c = NearestController(device);
    return c && ControllerIsLMK1(*c);
}

bool FilterIsLMK2Controller::Accept(Device& device) {
    DevicePtr c = NearestController(device);
    return c && ControllerIsLMK2(*c);
}

bool FilterIsHostModeController::Accept(Device& device) {
    DevicePtr c = NearestController(device);
    return c && ControllerIsHostMode(*c);
}

bool FilterControllerStatusAndConfigured::Accept(Device& device) {
    DevicePtr c = NearestController(device);
    return c && ControllerStatusOk(*c) && ControllerConfigured(*c);
}

bool CompareDevicesByAttribute::operator()(const DevicePtr& a, const DevicePtr& b) const {
    const uint32_t va = FromString<uint32_t>(a->getValueFor(name_));
    const uint32_t vb = FromString<uint32_t>(b->getValueFor(name_));
    return descending_ ? vb < va : va < vb;
}

}  // namespace Core
