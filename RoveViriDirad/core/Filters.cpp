#include "core/Filters.h"

#include "core/Settings.h"
#include "core/TextFormat.h"

namespace Core {

DevicePtr NearestOfType(const Device& device, const std::string& type) {
    DevicePtr current = boost::const_pointer_cast<Device>(device.weak_from_this().lock());
    while (current && !current->hasAttributeValue("Type", type)) current = current->parent();
    return current;
}

namespace {

DevicePtr Controller(Device& device) { return NearestOfType(device, "arraycontroller"); }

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

bool FilterControllerStatus::Accept(Device& device) {
    DevicePtr c = Controller(device);
    return c && c->hasAttributeValue("ControllerStatus", "Ok");
}

bool FilterCacheStatus::Accept(Device& device) {
    DevicePtr c = Controller(device);
    return c && c->hasAttributeValue("CacheStatus", "Ok");
}

bool FilterConfiguredController::Accept(Device& device) {
    DevicePtr c = Controller(device);
    return c && c->hasAttribute("LogicalDriveCount") && FromString<uint32_t>(c->getValueFor("LogicalDriveCount")) != 0;
}

bool FilterTransformationCapable::Accept(Device& device) {
    DevicePtr array = NearestOfType(device, "array");
    return array && !array->hasAttributeValue("IsArrayTransforming", "True");
}

bool FilterIsLMK1Controller::Accept(Device& device) {
    DevicePtr c = Controller(device);
    std::string name;
    float version = 0;
    if (!c || !ModelAndVersion(*c, name, version)) return false;
    return name == Settings::Get().Models().legacyBoxModel && version >= 2.5f && version <= 4.0f;
}

bool FilterIsLMK2Controller::Accept(Device& device) {
    DevicePtr c = Controller(device);
    std::string name;
    float version = 0;
    if (!c || !ModelAndVersion(*c, name, version)) return false;
    const ControllerModels& m = Settings::Get().Models();
    if (name == m.refinedFibreBoxModel || name == m.wideStripeXdpBoxModel || name == m.hostModeControllerModel) return true;
    return name == m.lmk2FirmwareGatedModel && version >= 1.51f;
}

bool FilterIsHostModeController::Accept(Device& device) {
    DevicePtr c = Controller(device);
    std::string name;
    float version = 0;
    if (!c || !ModelAndVersion(*c, name, version)) return false;
    const ControllerModels& m = Settings::Get().Models();
    return (name == m.refinedFibreBoxModel && version >= 2.15f) || name == m.hostModeControllerModel;
}

bool FilterControllerStatusAndConfigured::Accept(Device& device) {
    return FilterControllerStatus().Accept(device) && FilterConfiguredController().Accept(device);
}

bool CompareDevicesByAttribute::operator()(const DevicePtr& a, const DevicePtr& b) const {
    const uint32_t va = FromString<uint32_t>(a->getValueFor(name_));
    const uint32_t vb = FromString<uint32_t>(b->getValueFor(name_));
    return descending_ ? vb < va : va < vb;
}

}  // namespace Core
