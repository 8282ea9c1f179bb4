/*
 * Decides whether an operation applies to a device by climbing to its nearest controller or array
 * and testing attributes there. The filters' Accept methods go through NearestController or
 * NearestArray, which first ask the thread's innermost NearestScope and climb with NearestOfType
 * when that scope belongs to another device or there is none. Scopes form a per-thread stack, so
 * they must end in reverse order of creation and on the thread that made them.
 */
#include "core/Filters.h"

#include "core/Settings.h"
#include "core/TextFormat.h"

namespace Core {

namespace {

// Both "FirmwareVersion" and "ControllerName" present: the version (single precision) and name.
bool ModelAndVersion(const Device& controller, std::string& name, float& version) {
    const AttributeMap a = controller.AttributesNamed({"ControllerName", "FirmwareVersion"});
    auto n = a.find("ControllerName");
    auto v = a.find("FirmwareVersion");
    // Both outputs stay untouched when either attribute is missing.
    if (n == a.end() || v == a.end()) return false;
    name = n->second;
    version = FromString<float>(v->second);
    return true;
}

}  // namespace

DevicePtr NearestOfType(const Device& device, std::string_view type) {
    // The device itself is asked before a pointer to it is made: most searches climb. A device
    // with a parent is always held by a shared pointer (its parent's list holds it).
    if (device.hasAttributeValue("Type", type)) return boost::const_pointer_cast<Device>(device.weak_from_this().lock());
    // Ends with an empty pointer when the climb passes the top without a match.
    DevicePtr current = device.parent();
    while (current && !current->hasAttributeValue("Type", type)) current = current->parent();
    return current;
}

namespace {
// One stack top per thread, so scopes need no lock among themselves.
thread_local NearestScope* innermostScope = nullptr;
}  // namespace

NearestScope::NearestScope(const Device& device) : device_(device), outer_(innermostScope) { innermostScope = this; }

NearestScope::~NearestScope() { innermostScope = outer_; }

void NearestScope::Forget() {
    // The flags are cleared along with the pointers, since a flag left set would make the emptied
    // pointer pass for a found answer of "none".
    controllerKnown_ = arrayKnown_ = false;
    controller_.reset();
    array_.reset();
    memo_.reset();
}

std::shared_ptr<const NearestScope::Memo> NearestScope::RecallMemo(const Device& device, const std::type_info& kind) {
    NearestScope* scope = innermostScope;
    if (!scope || &scope->device_ != &device || !scope->memo_) return nullptr;
    const Memo& memo = *scope->memo_;  // typeid of a plain reference: no call inside typeid
    // The exact class must match, not a base of it; Recalled relies on this for its unchecked
    // cast.
    return typeid(memo) == kind ? scope->memo_ : nullptr;
}

void NearestScope::Keep(const Device& device, std::shared_ptr<const Memo> memo) {
    NearestScope* scope = innermostScope;
    if (scope && &scope->device_ == &device) scope->memo_ = std::move(memo);
}

// True means that the scope answered, not that a device was found. For a device without an array,
// the first call climbs and keeps the empty result, and the second returns it without climbing.
// Outer scopes are not asked, even when one of them belongs to this device.
bool NearestScope::Recall(const Device& device, bool controller, DevicePtr& answer) {
    NearestScope* scope = innermostScope;
    if (!scope || &scope->device_ != &device) return false;
    bool& known = controller ? scope->controllerKnown_ : scope->arrayKnown_;
    DevicePtr& found = controller ? scope->controller_ : scope->array_;
    if (!known) {
        found = NearestOfType(device, controller ? "arraycontroller" : "array");
        known = true;
    }
    answer = found;
    return true;
}

DevicePtr NearestController(const Device& device) {
    DevicePtr answer;
    return NearestScope::Recall(device, true, answer) ? answer : NearestOfType(device, "arraycontroller");
}

DevicePtr NearestArray(const Device& device) {
    DevicePtr answer;
    return NearestScope::Recall(device, false, answer) ? answer : NearestOfType(device, "array");
}

bool ControllerStatusOk(const Device& controller) { return controller.hasAttributeValue("ControllerStatus", "Ok"); }

bool ControllerCacheOk(const Device& controller) { return controller.hasAttributeValue("CacheStatus", "Ok"); }

// A missing count and a count of "0" both mean not configured; "3" means configured.
bool ControllerConfigured(const Device& controller) {
    return controller.hasAttribute("LogicalDriveCount") &&
           FromString<uint32_t>(controller.getValueFor("LogicalDriveCount")) != 0;
}

// The model tests look at the name alone first: most controllers are none of the models asked,
// and reading the name and version together costs a copy of both.
bool ControllerIsLMK1(const Device& controller) {
    if (!controller.hasAttributeValue("ControllerName", Settings::Get().Models().legacyBoxModel)) return false;
    std::string name;
    float version = 0;
    if (!ModelAndVersion(controller, name, version)) return false;
    // Both bounds are included: 2.5 and 4.0 pass, 4.1 does not.
    return name == Settings::Get().Models().legacyBoxModel && version >= 2.5f && version <= 4.0f;
}

// Three models qualify at any firmware version, but the "FirmwareVersion" attribute must still be
// present, because ModelAndVersion fails without it. The fourth also needs version 1.51 or later.
bool ControllerIsLMK2(const Device& controller) {
    const ControllerModels& m = Settings::Get().Models();
    const std::string model = controller.getValueFor("ControllerName");
    if (model != m.refinedFibreBoxModel && model != m.wideStripeXdpBoxModel && model != m.hostModeControllerModel &&
        model != m.lmk2FirmwareGatedModel)
        return false;
    std::string name;
    float version = 0;
    if (!ModelAndVersion(controller, name, version)) return false;
    if (name == m.refinedFibreBoxModel || name == m.wideStripeXdpBoxModel || name == m.hostModeControllerModel) return true;
    // The bound must stay a float like the version. The float nearest to 1.51 lies slightly below
    // the double 1.51, so a double bound would refuse version 1.51 itself.
    return name == m.lmk2FirmwareGatedModel && version >= 1.51f;
}

bool ControllerIsHostMode(const Device& controller) {
    const ControllerModels& m = Settings::Get().Models();
    const std::string model = controller.getValueFor("ControllerName");
    if (model != m.refinedFibreBoxModel && model != m.hostModeControllerModel) return false;
    std::string name;
    float version = 0;
    if (!ModelAndVersion(controller, name, version)) return false;
    // The refined fibre model is stricter here than in ControllerIsLMK2: at version 2.10 it passes
    // there but not here, where it needs 2.15.
    return (name == m.refinedFibreBoxModel && version >= 2.15f) || name == m.hostModeControllerModel;
}

namespace {
// A test of the device's nearest controller; false without one.
bool OnController(Device& device, bool (*test)(const Device&)) {
    const DevicePtr c = NearestController(device);
    return c && test(*c);
}
}  // namespace

bool FilterControllerStatus::Accept(Device& device) { return OnController(device, ControllerStatusOk); }

bool FilterCacheStatus::Accept(Device& device) { return OnController(device, ControllerCacheOk); }

bool FilterConfiguredController::Accept(Device& device) { return OnController(device, ControllerConfigured); }

bool FilterTransformationCapable::Accept(Device& device) {
    DevicePtr array = NearestArray(device);
    // Only the exact text "True" refuses. An array without the attribute is accepted, while a
    // device with no array at or above it is not.
    return array && !array->hasAttributeValue("IsArrayTransforming", "True");
}

bool FilterIsLMK1Controller::Accept(Device& device) { return OnController(device, ControllerIsLMK1); }

bool FilterIsLMK2Controller::Accept(Device& device) { return OnController(device, ControllerIsLMK2); }

bool FilterIsHostModeController::Accept(Device& device) { return OnController(device, ControllerIsHostMode); }

// Finds the controller once for both tests.
bool FilterControllerStatusAndConfigured::Accept(Device& device) {
    DevicePtr c = NearestController(device);
    return c && ControllerStatusOk(*c) && ControllerConfigured(*c);
}

// Compares numbers, so "9" comes before "10", which text order would reverse. Descending swaps the
// operands instead of negating the result, so equal values give false both ways, as the standard
// sorts require.
bool CompareDevicesByAttribute::operator()(const DevicePtr& a, const DevicePtr& b) const {
    const uint32_t va = FromString<uint32_t>(a->getValueFor(name_));
    const uint32_t vb = FromString<uint32_t>(b->getValueFor(name_));
    return descending_ ? vb < va : va < vb;
}

}  // namespace Core
