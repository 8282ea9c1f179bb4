/*
 * Runs the closing checks of a controller read and disables the controller with a specific word
 * for each one that fails. The model name picks at most one of the firmware and power supply
 * checks, while the bus type and the controller kind add the adapter and shadow checks. All of
 * them work on attributes set earlier, so the read must have published name, firmware, cache size
 * and identity by then.
 */
#include "operations/discovery/ControllerReadChecks.h"

#include "access/BmicCatalogue.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "core/TextFormat.h"
#include "schema/Roots.h"

#include <mutex>

namespace Operations {

namespace {

void CacheSizeFirmwareCheck(Schema::ArrayController& c) {
    const float firmware = FromString<float>(c.getValueFor("FirmwareVersion"));
    if (firmware >= 1.5f || !c.hasAttribute("CacheSizeTotal")) return;
    // The attribute counts units of 1024 bytes, and the product is formed in 64 bits so that it
    // cannot wrap. A size of 16384 reaches the limit exactly and disables the controller; 16383
    // passes.
    const uint64_t bytes = static_cast<uint64_t>(FromString<int64_t>(c.getValueFor("CacheSizeTotal"))) * 1024;
    if (bytes >= 16777216ull) Schema::ArrayController::DisableController(c, "CacheSizeNotSupportedByFirmware");
}

void PowerSupplyCheck(Schema::ArrayController& c) {
    SenseControllerCommand<SenseSubsystemInfo, _SUBSYSTEM_PARAMETERS> subsystem;
    subsystem.Execute(c);
    const _SUBSYSTEM_PARAMETERS& s = subsystem.GetPayload();
    // Two places 32 bytes apart are tested. Both bytes must match within one place, and one
    // matching place is enough.
    const bool first = s.U8(334) == 0x06 && s.U8(335) == 0x13;
    const bool second = s.U8(366) == 0x06 && s.U8(367) == 0x13;
    if (first || second) Schema::ArrayController::DisableController(c, "InvalidPowerSupplyAttached");
}

void AdapterCheck(Schema::ArrayController& c) {
    Core::DevicePtr parent = c.parent();
    Core::DevicePtr adapter = parent ? Core::NearestOfType(*parent, "hostbusadapter") : Core::DevicePtr();
    // Only an adapter that was found and has no AccessID counts against the controller; with no
    // parent or no adapter above it, the check has nothing to judge.
    if (adapter && !adapter->hasAttribute("AccessID"))
        Schema::ArrayController::DisableController(c, "InvalidHBAForThisController");
}

// Two nodes of one external controller: the decision which is the shadow is taken by one
// thread at a time, and a node never becomes the shadow of a twin that is not working.
std::mutex shadowDecision;

bool DecideShadow(Schema::ArrayController& c, const Core::DevicePtr& host);

void ShadowCheck(Schema::ArrayController& c) {
    Core::DevicePtr host = Core::TheStorageRoot;
    if (!host) return;
    if (!DecideShadow(c, host)) return;
    // The status is already "Shadow", which disabling keeps; the lists are rebuilt outside the
    // decision lock, since rebuilding takes operation locks.
    Schema::ArrayController::DisableController(c, "ControllerIsAShadow");
}

bool DecideShadow(Schema::ArrayController& c, const Core::DevicePtr& host) {
    std::lock_guard<std::mutex> guard(shadowDecision);
    const std::string uniqueId = c.getValueFor("UniqueID");
    DeviceFinder finder(host);
    finder.Add(Core::Attribute("Type", "arraycontroller"));
    finder.Add(Core::Attribute("FullName", c.getValueFor("FullName")));
    Core::DeviceList found;
    finder.findAll(found);
    for (const Core::DevicePtr& d : found) {
        auto* twin = dynamic_cast<Schema::ArrayController*>(d.get());
        // A twin is another node with the same identity but a different UniqueID. The controller
        // itself, and an entry with its own UniqueID, must not make it a shadow.
        if (!twin || twin == &c || !c.HasSameIdentity(*twin) || !c.IsSame(*d) || d->getValueFor("UniqueID") == uniqueId)
            continue;
        if (!d->hasAttributeValue("ControllerStatus", "Ok")) continue;
        // Set while the lock is held, so that the other node sees it. If both nodes are Ok, the
        // first to get here becomes the shadow, and the second then finds a twin that is not Ok
        // and stays active.
        c.SetAttribute("ControllerStatus", "Shadow");
        return true;
    }
    return false;
}

}  // namespace

void RunControllerReadChecks(Schema::ArrayController& c) {
    const Core::ControllerModels& models = Core::Settings::Get().Models();
    const std::string name = c.getValueFor("ControllerName");
    if (name == models.sharedPciIdModel || name == models.eisaControllerModel)
        CacheSizeFirmwareCheck(c);
    else if (name == models.legacyBoxModel)
        PowerSupplyCheck(c);
    // Independent of the model checks above, so one controller can be disabled for more than one
    // reason.
    if (c.getValueFor("BusType") == "scsi") AdapterCheck(c);
    if (c.ControllerKind() == Schema::ArrayController::External) ShadowCheck(c);
}

}  // namespace Operations
