/*
 * Gives a RAID array controller its behaviour in the device tree: telling whether two discovered
 * objects are one controller, sending its commands, and recording trouble against it. A BMIC
 * request is first offered to the answers kept from the current pass and goes to the hardware if
 * none fits. The static status functions take any Core::Device, write its message and status
 * attributes, and then rebuild the operation lists below it, so the rebuild runs with the new
 * status in place. The allowed-controller setting is shared by the whole process and guarded by
 * one mutex.
 */
#include "schema/ArrayController.h"

#include "core/DeviceFinder.h"
#include "core/StringList.h"

#include <mutex>

namespace Schema {

namespace {
// Guards the two strings below as a pair, so that a reader cannot get the type of one setting with
// the list of another.
std::mutex allowedLock;
std::string allowedListType = "Disable";
std::string allowedList;
}  // namespace

ArrayController::ArrayController(uint32_t handle, int32_t kind)
    : QuillonBMICDevice(handle), QuillonSCSIDevice(handle), kind_(kind) {}

// The registry base and validity_ are made new here rather than taken from the source.
ArrayController::ArrayController(const ArrayController& other)
    : Core::Device(other), Core::DeviceOperationRegistry<ArrayController>(), QuillonBMICDevice(other),
      QuillonSCSIDevice(other), kind_(other.kind_) {}

ArrayController::~ArrayController() = default;

// A replayed answer counts as delivered without touching the hardware. Otherwise Keep must run
// after the send, when the request holds its answer, and it is told of failed deliveries too.
bool ArrayController::Send(BmicRequest& request) {
    if (passAnswers_.Replay(request)) return true;
    const bool delivered = QuillonBMICDevice::Send(request);
    passAnswers_.Keep(request, delivered);
    return delivered;
}

bool ArrayController::IsSame(const Core::Device& other) const {
    auto* controller = dynamic_cast<const ArrayController*>(&other);
    if (!controller) return false;
    // The identity attributes alone, each side read at one time.
    const auto identity = {"SerialNumber", "CacheSerialNumber", "WWN", "Cabinet", "Cell", "IOCabinet", "IOBay",
                           "IOChassis", "Slot"};
    const Core::AttributeMap mine = AttributesNamed(identity);
    const Core::AttributeMap theirs = controller->AttributesNamed(identity);
    auto has = [](const Core::AttributeMap& m, const char* name) { return m.count(name) != 0; };
    auto value = [](const Core::AttributeMap& m, const char* name) {
        auto it = m.find(name);
        return it == m.end() ? std::string() : it->second;
    };
    // Discovery creates a controller before its read adds the serial numbers: a serial number
    // known on one side only does not make two controllers different when it is the same
    // controller found again. An external controller behind another target is only the same
    // by its full identity, so one whose serial read failed is never taken for it.
    if (IsExternal() || controller->IsExternal())
        if (Handle() != controller->Handle()) return HasSameIdentity(*controller);
    // Only two known and different values rule out a match: a fresh find with just Slot 3 can
    // still match a known controller that has Slot 3 and a serial number.
    for (const char* name : {"SerialNumber", "CacheSerialNumber"})
        if (has(mine, name) && has(theirs, name) && value(mine, name) != value(theirs, name)) return false;
    if (has(mine, "WWN") != has(theirs, "WWN")) return false;
    if (has(mine, "WWN") && value(mine, "WWN") != value(theirs, "WWN")) return false;
    if (has(mine, "Cabinet") != has(theirs, "Cabinet")) return false;
    // A place attribute missing on both sides compares as two empty strings and so as equal.
    if (has(mine, "Cabinet"))
        for (const char* name : {"Cabinet", "Cell", "IOCabinet", "IOBay", "IOChassis", "Slot"})
            if (value(mine, name) != value(theirs, name)) return false;
    if (has(mine, "Slot") != has(theirs, "Slot")) return false;
    // Neither side has a slot, so nothing is left to tell them apart.
    if (!has(mine, "Slot")) return true;
    if (value(mine, "Slot") != value(theirs, "Slot")) return false;
    if (value(mine, "Slot") != "Unknown") return true;
    // "Unknown" names no real slot and several controllers may carry it, so the handle decides.
    return Handle() == controller->Handle();
}

bool ArrayController::HasSameIdentity(const ArrayController& other) const {
    const Core::AttributeMap mine = AttributesNamed({"SerialNumber", "CacheSerialNumber", "WWN"});
    const Core::AttributeMap theirs = other.AttributesNamed({"SerialNumber", "CacheSerialNumber", "WWN"});
    bool any = false;
    for (const char* name : {"SerialNumber", "CacheSerialNumber", "WWN"}) {
        auto a = mine.find(name), b = theirs.find(name);
        // An attribute known on one side only is a mismatch here, which is stricter than the
        // serial number check in IsSame.
        if ((a == mine.end()) != (b == theirs.end())) return false;
        if (a == mine.end()) continue;
        if (a->second != b->second) return false;
        any = true;
    }
    // When both sides lack all three attributes the loop finds no mismatch, so this flag keeps two
    // unidentified controllers from passing as one.
    return any;
}

Core::StatusPtr ArrayController::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<ArrayControllerVisitor, GenericDeviceVisitor>(*this, operation);
}

// The first attribute present wins, even if its value is empty: without a WWN, a controller in
// slot 3 is "Slot3" whatever its serial number. The name can therefore change as later reads add
// attributes.
std::string ArrayController::Name() const {
    const Core::AttributeMap a = AttributesNamed({"WWN", "Slot", "SerialNumber", "CacheSerialNumber"});
    if (auto it = a.find("WWN"); it != a.end()) return it->second;
    if (auto it = a.find("Slot"); it != a.end()) return "Slot" + it->second;
    if (auto it = a.find("SerialNumber"); it != a.end()) return it->second;
    if (auto it = a.find("CacheSerialNumber"); it != a.end()) return it->second;
    return std::string();
}

Core::DevicePtr ArrayController::Clone() const { return boost::make_shared<ArrayController>(*this); }

void ArrayController::AddControllerMessage(Core::Device& controller, const std::string& message) {
    StringList messages(message, false);
    // The list starts with the new message and takes in the stored ones behind it, which puts the
    // newest first.
    messages.Merge(StringList(controller.getValueFor("ControllerMessages"), true));
    const std::string text = messages.Join();
    controller.SetAttributeIfNotEmpty("ControllerMessages", text);
}

void ArrayController::DisableController(Core::Device& controller, const std::string& message) {
    AddControllerMessage(controller, message);
    // Only "Ok" gives way, so a controller that is already "Failed" keeps that status and just
    // gains the message.
    if (controller.getValueFor("ControllerStatus") == "Ok") controller.SetAttribute("ControllerStatus", "Disabled");
    RebuildSubtreeOperations(controller);
}

void ArrayController::FailController(Core::Device& controller, const std::string& message) {
    AddControllerMessage(controller, message);
    controller.SetAttribute("ControllerStatus", "Failed");
    RebuildSubtreeOperations(controller);
}

void ArrayController::RebuildSubtreeOperations(Core::Device& controller) {
    Core::DevicePtr self = controller.weak_from_this().lock();
    // A device that no shared pointer owns cannot be handed to the finder, so only its own
    // operations are rebuilt, and not even those when it is stale.
    if (!self) {
        if (!controller.IsStale()) controller.RebuildOperations();
        return;
    }
    // The list holds shared pointers, which keep the devices alive while they are rebuilt.
    Core::DeviceList devices;
    DeviceFinder(self).findAll(devices);
    for (const Core::DevicePtr& device : devices) device->RebuildOperations();
}

// Works on a copy of the setting, so the lock is not held during the search. With "Enable" only
// listed models pass, with "Disable" only unlisted ones, and with any other type none.
bool ArrayController::IsControllerAllowed(const std::string& modelName) {
    std::string listType, list;
    GetAllowedControllers(listType, list);
    const bool listed = StringList(list, true).Contains(modelName);
    if (listType == "Enable") return listed;
    if (listType == "Disable") return !listed;
    return false;
}

void ArrayController::SetAllowedControllers(const std::string& listType, const std::string& list) {
    std::lock_guard<std::mutex> guard(allowedLock);
    allowedListType = listType;
    allowedList = list;
}

void ArrayController::GetAllowedControllers(std::string& listType, std::string& list) {
    std::lock_guard<std::mutex> guard(allowedLock);
    listType = allowedListType;
    list = allowedList;
}

}  // namespace Schema
