/*
 * Builds and maintains the object tree of a simulated host and encodes the information records its
 * objects carry. Objects go through AddObject, which hands out the handle and links the child
 * under its parent; the builders then add records and point the object at a controller or switch.
 * Controllers and switches sit in deques and objects in a map, so references to them survive later
 * additions. Logical drives live in their controller and are tied to tree objects by handle, which
 * Rescan brings in line with the drives' configuration records.
 */
#include "sim/hardware/Model.h"

#include "core/Settings.h"

#include <algorithm>

namespace Sim {

LogicalDrive* Controller::Drive(uint8_t number) {
    auto it = drives.find(number);
    return it == drives.end() ? nullptr : &it->second;
}

PhysicalDrive* Controller::Physical(uint8_t number) {
    auto it = physicalDrives.find(number);
    return it == physicalDrives.end() ? nullptr : &it->second;
}

bool Controller::UsesBigDriveMap() const {
    // The map is ordered, so its first key is the lowest drive number; once that is 128 or more,
    // the others are too.
    return !physicalDrives.empty() && physicalDrives.begin()->first >= 128;
}

Bytes ControllerInfoRecord(const ControllerInfo& info) {
    Bytes r(96, 0);
    PutLE(r, 0, 4, info.bus);
    // The location form decides where the slot goes: byte 18 after the five cabinet words at bytes
    // 8 to 17, or byte 8 when it stands alone.
    if (info.cabinetForm) {
        PutLE(r, 4, 4, 0);
        for (std::size_t i = 0; i < info.cabinet.size(); ++i) PutLE(r, 8 + 2 * i, 2, info.cabinet[i]);
        PutLE(r, 18, 2, info.slot);
    } else {
        PutLE(r, 4, 4, 1);
        PutLE(r, 8, 2, info.slot);
    }
    PutLE(r, 20, 4, info.eisaId);
    PutLE(r, 28, 4, info.pciSubsystemId);
    return r;
}

Bytes PortRecord(const Id8& wwn) {
    Bytes r(20, 0);
    PutBytes(r, 8, wwn.data(), wwn.size());
    return r;
}

// Identification texts are blank-padded, as devices report them.
void PutPadded(Bytes& r, std::size_t at, std::size_t width, const std::string& text) {
    // Longer text is cut at the width without a terminator; "ABC" in a width of 8 gets five
    // blanks.
    for (std::size_t i = 0; i < width; ++i) r[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

Bytes TargetRecord(const TargetInfo& info) {
    Bytes r(64, 0);
    PutLE(r, 0, 2, info.type);
    r[2] = info.transport;
    PutPadded(r, 3, 8, info.vendor);
    PutPadded(r, 11, 16, info.product);
    // The transport selects the identity field: a serial at bytes 32 to 63 for SCSI, or eight name
    // bytes at 38 to 45 for fibre. The two ranges overlap, so one record holds one of them.
    if (info.transport == 3) PutText(r, 32, 32, info.serial);
    if (info.transport == 4) PutBytes(r, 38, info.wwn.data(), info.wwn.size());
    return r;
}

uint32_t Host::AddRoot(uint32_t rootId) {
    auto it = roots_.find(rootId);
    // Adding a root twice returns the first handle, so callers such as AddAdapter can ask for it
    // each time.
    if (it != roots_.end()) return it->second;
    // Handles start at 0x1000, so parent 0 finds no object and the root lands in no child list.
    HostObject& root = AddObject(0, 0, ObjectRole::Root, "root");
    roots_[rootId] = root.handle;
    return root.handle;
}

HostObject& Host::AddObject(uint32_t parent, uint32_t relation, ObjectRole role, const std::string& id) {
    const uint32_t handle = nextHandle_++;
    HostObject& object = objects_[handle];
    object.handle = handle;
    object.role = role;
    object.id = id;
    // A parent that is not found is passed over silently: the object exists and can be found by
    // handle, but no child list names it.
    if (HostObject* p = Find(parent)) p->children[relation].push_back(handle);
    return object;
}

Controller& Host::AttachController(HostObject& object, bool remote) {
    controllers_.emplace_back();
    Controller& c = controllers_.back();
    c.id = object.id;
    c.handle = object.handle;
    c.remote = remote;
    c.probeKey = Core::Settings::Get().ProbeKey().Bytes();
    // The pointer stays valid because emplace_back on a deque does not move existing elements; a
    // vector here would leave it dangling.
    object.controller = &c;
    return c;
}

Controller& Host::AddController(uint32_t parent, uint32_t relation, const std::string& id, const ControllerInfo& info) {
    HostObject& object = AddObject(parent, relation, ObjectRole::Controller, id);
    object.info[kInfoController] = ControllerInfoRecord(info);
    return AttachController(object, false);
}

HostObject& Host::AddAdapter(const std::string& id, const ControllerInfo& info, const Id8& wwn) {
    HostObject& object = AddObject(AddRoot(kRootHostBusAdapters), kRelationObjects, ObjectRole::Adapter, id);
    object.info[kInfoController] = ControllerInfoRecord(info);
    object.info[kInfoPort] = PortRecord(wwn);
    return object;
}

Controller& Host::AddExternalTarget(uint32_t adapter, const std::string& id, const TargetInfo& info) {
    HostObject& object = AddObject(adapter, kRelationBehindAdapter, ObjectRole::Target, id);
    object.info[kInfoTarget] = TargetRecord(info);
    object.info[kInfoPort] = PortRecord(info.wwn);
    return AttachController(object, true);
}

HostObject& Host::AddTargetPath(uint32_t adapter, const std::string& id, const TargetInfo& info,
                                Controller& controller) {
    HostObject& object = AddObject(adapter, kRelationBehindAdapter, ObjectRole::Target, id);
    object.info[kInfoTarget] = TargetRecord(info);
    object.info[kInfoPort] = PortRecord(info.wwn);
    // The controller is shared, not added again: its `handle` and `id` still name the object it
    // was first attached to.
    object.controller = &controller;
    return object;
}

FibreSwitch& Host::AddSwitch(uint32_t adapter, const std::string& id, const TargetInfo& info, const Id8& portWwn) {
    HostObject& object = AddObject(adapter, kRelationBehindAdapter, ObjectRole::Switch, id);
    TargetInfo t = info;
    // The type is forced to fibre switch whatever the caller filled in. The target record carries
    // the name from `info`, the port record `portWwn`.
    t.type = 13;
    object.info[kInfoTarget] = TargetRecord(t);
    object.info[kInfoPort] = PortRecord(portWwn);
    switches_.emplace_back();
    FibreSwitch& s = switches_.back();
    s.id = id;
    s.handle = object.handle;
    object.fibreSwitch = &s;
    return s;
}

LogicalDrive& Host::AddLogicalDrive(Controller& controller, uint8_t number, uint64_t blocks) {
    LogicalDrive& d = controller.drives[number];
    d.number = number;
    d.blocks = BlockStore(blocks);
    // `configured` stays false for a new drive, so Rescan does not drop it for having an empty
    // configuration record.
    AttachLogicalDriveObject(controller, d);
    return d;
}

void Host::AttachLogicalDriveObject(Controller& controller, LogicalDrive& d) {
    HostObject& object = AddObject(controller.handle, kRelationLogicalDrives, ObjectRole::LogicalDrive,
                                   controller.id + "/" + std::to_string(d.number));
    object.info[kInfoLogicalDrive] = Bytes{0, d.number, 0};
    object.controller = &controller;
    // The object keeps the number, not a pointer, so a lookup through Controller::Drive gives null
    // once the drive is erased. Storing the handle in the drive keeps Rescan from attaching a
    // second object.
    object.logicalDrive = d.number;
    d.handle = object.handle;
}

void Host::RemoveObject(uint32_t handle) {
    // The handle is taken out of the child lists before the object goes, so that no list names a
    // missing object.
    for (auto& entry : objects_)
        for (auto& relation : entry.second.children) {
            auto& list = relation.second;
            list.erase(std::remove(list.begin(), list.end(), handle), list.end());
        }
    objects_.erase(handle);
}

void Host::Rescan(Controller& controller) {
    for (auto it = controller.drives.begin(); it != controller.drives.end();) {
        LogicalDrive& d = it->second;
        // A nonzero 16-bit little-endian word at byte 10 of the record marks the drive as
        // configured.
        const bool configured = LoadLE(d.config.data() + 10, 2) != 0;
        if (d.configured && !configured) {
            // The object is removed first, because erasing the map entry destroys `d` and its
            // handle. The iterator returned by erase continues the loop without skipping a drive.
            if (d.handle != 0) RemoveObject(d.handle);
            it = controller.drives.erase(it);
            continue;
        }
        if (configured && d.handle == 0) AttachLogicalDriveObject(controller, d);
        ++it;
    }
}

std::map<std::string, std::string>& SharedControllerLocks() {
    static std::map<std::string, std::string> locks;
    return locks;
}

std::string LockName(const Controller& controller) {
    // The serial is preferred because hosts sharing an enclosure may know its controller under
    // different ids.
    return controller.identity.serial.empty() ? controller.id : controller.identity.serial;
}

HostObject* Host::Find(uint32_t handle) {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : &it->second;
}

const HostObject* Host::Find(uint32_t handle) const {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : &it->second;
}

uint32_t Host::RootHandle(uint32_t rootId) const {
    auto it = roots_.find(rootId);
    // Handles count up from 0x1000, which leaves 0 free to mean an absent root.
    return it == roots_.end() ? 0 : it->second;
}

Controller* Host::FindController(const std::string& id) {
    for (Controller& c : controllers_)
        if (c.id == id) return &c;
    return nullptr;
}

FibreSwitch* Host::FindSwitch(const std::string& id) {
    for (FibreSwitch& s : switches_)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace Sim
