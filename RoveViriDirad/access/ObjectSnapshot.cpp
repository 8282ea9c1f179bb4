/*
 * Walks the library's objects from a root or an adapter handle and copies the records it needs
 * into ObjectSnapshot values. The discoveries hand Walk a callback that reads an object's records
 * and returns early to turn the object down, so a handle is listed only once its reads have
 * succeeded. Logical drives take a second path: they are listed and sorted first, then turned into
 * a snapshot. Where LibraryReady is checked, a library that is not initialised gives an empty
 * snapshot, the same result as finding nothing.
 */
#include "access/ObjectSnapshot.h"

#include "access/BmicCatalogue.h"
#include "access/QuillonDevices.h"
#include "access/quillon.h"
#include "core/Settings.h"

#include <algorithm>

namespace Access {
namespace {

constexpr QuillonCode kOk = QuillonOk;
constexpr QuillonCode kNoMore = QuillonNoMore;

// The length goes in as the record's capacity and is not looked at afterwards, so a shorter answer
// still counts as success; bytes the library leaves untouched read as 0 because of the Clear.
template <class Record>
bool Read(uint32_t handle, uint32_t kind, Record& record) {
    record.Clear();
    uint32_t length = static_cast<uint32_t>(Record::Size());
    return QuillonGetObjectInfo(handle, kind, 0, record.Data(), &length) == kOk;
}

// Children of `parent` under `relation`, each offered once to `accept`, in the walk's order.
template <class Accept>
void Walk(uint32_t parent, uint32_t relation, Accept&& accept) {
    std::vector<uint32_t> seen;  // sorted
    uint32_t failures = 0;
    for (uint32_t index = 0; index < kMaxEnumIndex; ++index) {
        uint32_t child = 0;
        const QuillonCode code = QuillonEnumObject(parent, relation, index, &child, 0, 0);
        if (code == kNoMore) break;
        if (code != kOk) {
            // The index moves on after a failure, so one bad index does not hide the objects
            // behind it.
            if (++failures >= kMaxConsecutiveEnumFailures) break;
            continue;
        }
        failures = 0;
        // One search gives both the membership test and the insertion point. With seen = {3, 9},
        // child 5 lands before 9 and makes {3, 5, 9}; a second 5 then finds itself and is skipped.
        const auto place = std::lower_bound(seen.begin(), seen.end(), child);
        if (place != seen.end() && *place == child) continue;
        seen.insert(place, child);
        accept(child);
    }
}

bool LibraryReady() { return QuillonInitStatus() == kOk; }

// Only an open that answers 0 has a handle to walk and close; any other code is an absent root.
template <class Accept>
void WalkRoot(uint32_t rootId, Accept&& accept) {
    uint32_t root = 0;
    if (QuillonOpenObject(0, rootId, &root, 0, 0) != kOk) return;
    // The callbacks run while the root is still open; it is closed only after the last of them.
    Walk(root, QuillonRelationObjects, accept);
    QuillonCloseObject(root);
}

void TouchRoot(uint32_t rootId) {
    uint32_t root = 0;
    if (QuillonOpenObject(0, rootId, &root, 0, 0) == kOk) QuillonCloseObject(root);
}

}  // namespace

ObjectSnapshot SnapshotHostBusAdapterObjects() {
    ObjectSnapshot s;
    if (!LibraryReady()) return s;
    WalkRoot(QuillonRootHostBusAdapters, [&](uint32_t h) {
        PortInformation port;
        ControllerInformation info;
        // Both reads must succeed before anything is stored, so each listed handle has an entry in
        // both maps.
        if (!Read(h, QuillonInfoPort, port) || !Read(h, QuillonInfoController, info)) return;
        s.handles.push_back(h);
        s.ports[h] = port;
        s.controllers[h] = info;
    });
    return s;
}

ObjectSnapshot SnapshotNonFibreHostBusAdapters() {
    ObjectSnapshot s;
    if (!LibraryReady()) return s;
    const uint32_t minimum = Core::Settings::Get().NonFibreAdapterMinimumSubsystemId();
    WalkRoot(QuillonRootArrayControllers, [&](uint32_t h) {
        ControllerInformation info;
        if (!Read(h, QuillonInfoController, info)) return;
        // The record checks come before the probe, so a controller that is not on PCI or lies
        // below the minimum is never sent a command. An id equal to the minimum passes.
        if (info.BusType() != ControllerInformation::Pci || info.PciSubsystemId() < minimum) return;
        QuillonBMICDevice probe(h);
        SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> parameters(0);
        if (!parameters.Execute(probe)->isGood()) return;
        const std::string name = parameters.GetPayload().AccessName();
        if (name.empty()) return;
        s.handles.push_back(h);
        s.names[h] = name;
        s.controllers[h] = info;
    });
    return s;
}

ObjectSnapshot SnapshotInternalControllerObjects() {
    ObjectSnapshot s;
    if (!LibraryReady()) return s;
    WalkRoot(QuillonRootArrayControllers, [&](uint32_t h) {
        ControllerInformation info;
        if (!Read(h, QuillonInfoController, info)) return;
        s.handles.push_back(h);
        s.controllers[h] = info;
    });
    return s;
}

ObjectSnapshot SnapshotFibreSwitchObjects(uint32_t adapter) {
    ObjectSnapshot s;
    if (!LibraryReady()) return s;
    Walk(adapter, QuillonRelationDevicesBehindAdapter, [&](uint32_t h) {
        TargetInformation target;
        PortInformation port;
        // The type is looked at only after a successful read, and the port is read only for
        // switches.
        if (!Read(h, QuillonInfoTarget, target) || target.Type() != TargetInformation::FibreSwitch) return;
        if (!Read(h, QuillonInfoPort, port)) return;
        s.handles.push_back(h);
        s.targets[h] = target;
        s.ports[h] = port;
    });
    return s;
}

ObjectSnapshot SnapshotExternalTargetObjects(uint32_t adapter) {
    ObjectSnapshot s;
    if (!LibraryReady()) return s;
    Walk(adapter, QuillonRelationDevicesBehindAdapter, [&](uint32_t h) {
        TargetInformation target;
        if (!Read(h, QuillonInfoTarget, target) || target.Type() != TargetInformation::ExternalTarget) return;
        s.handles.push_back(h);
        s.targets[h] = target;
    });
    return s;
}

std::vector<LogicalDriveObject> ListLogicalDriveObjects(uint32_t controller) {
    std::vector<LogicalDriveObject> objects;
    // Both roots are opened and closed before the walk, whichever one the controller came from; a
    // root that does not open does not stop the listing.
    TouchRoot(QuillonRootArrayControllers);
    TouchRoot(QuillonRootHostBusAdapters);
    Walk(controller, QuillonRelationLogicalDrives, [&](uint32_t h) {
        LogicalDriveInformation drive;
        if (Read(h, QuillonInfoLogicalDrive, drive)) objects.push_back({h, drive.Number()});
    });
    // By drive number; for one number the larger handle first. A walk offers a handle once.
    std::sort(objects.begin(), objects.end(), [](const LogicalDriveObject& a, const LogicalDriveObject& b) {
        // Handles 7 and 9 with number 1 and handle 4 with number 0 come out as 4, 9, 7.
        return a.number != b.number ? a.number < b.number : a.handle > b.handle;
    });
    return objects;
}

ObjectSnapshot EnumerateLogicalDriveObjects(uint32_t controller) {
    ObjectSnapshot s;
    for (const LogicalDriveObject& object : ListLogicalDriveObjects(controller)) {
        s.handles.push_back(object.handle);
        s.logicalDrives[object.handle] = object.number;
    }
    return s;
}

// Unlike Walk, this stops at the first code other than 0 and takes the first match in library
// order, which need not be the handle the sorted list puts first. `handle` is written only on
// success.
bool FindLogicalDriveObject(uint32_t controller, uint8_t number, uint32_t& handle) {
    for (uint32_t index = 0; index < kMaxEnumIndex; ++index) {
        uint32_t child = 0;
        if (QuillonEnumObject(controller, QuillonRelationLogicalDrives, index, &child, 0, 0) != kOk) return false;
        LogicalDriveInformation drive;
        if (Read(child, QuillonInfoLogicalDrive, drive) && drive.Number() == number) {
            handle = child;
            return true;
        }
    }
    return false;
}

}  // namespace Access
