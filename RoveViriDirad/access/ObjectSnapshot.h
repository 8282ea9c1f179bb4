#pragma once
// Snapshots of the information-manager library's objects: the handles a walk accepted, in
// order, with copies of their information records. Discoveries build devices from them.
#include "access/PayloadRecord.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Access {

// Information kind 1.
struct ControllerInformation : PayloadRecord<96> {
    enum Bus : uint32_t { Isa = 0, Eisa = 1, Pci = 2 };
    uint32_t BusType() const { return U32(0); }
    uint32_t LocationForm() const { return U32(4); }
    // Location form 0: cabinet, cell, I/O cabinet, I/O bay, I/O chassis, slot.
    uint16_t LocationPart(std::size_t i) const { return i < 6 ? U16(8 + 2 * i) : 0; }
    // Location form 1: the slot, 255 when there is no slot number.
    uint16_t Slot() const { return U16(8); }
    uint32_t EisaId() const { return U32(20); }
    uint32_t PciSubsystemId() const { return U32(28); }
};

// Information kind 2.
struct PortInformation : PayloadRecord<20> {
    std::array<uint8_t, 8> Wwn() const {
        std::array<uint8_t, 8> w{};
        GetBytes(8, w.data(), w.size());
        return w;
    }
};

// Information kind 6.
struct TargetInformation : PayloadRecord<64> {
    enum : uint16_t { ExternalTarget = 12, FibreSwitch = 13 };
    enum : uint8_t { Scsi = 3, Fibre = 4 };
    uint16_t Type() const { return U16(0); }
    uint8_t Transport() const { return U8(2); }
    std::string VendorId() const { return Text(3, 8); }
    std::string ProductId() const { return Text(11, 16); }
    std::string Serial() const { return Transport() == Scsi ? Text(32, 32) : std::string(); }
    std::array<uint8_t, 8> Wwn() const {
        std::array<uint8_t, 8> w{};
        if (Transport() == Fibre) GetBytes(38, w.data(), w.size());
        return w;
    }
};

// Information kind 4.
struct LogicalDriveInformation : PayloadRecord<3> {
    uint8_t Number() const { return U8(1); }
};

struct ObjectSnapshot {
    std::vector<uint32_t> handles;
    std::map<uint32_t, ControllerInformation> controllers;  // kind 1
    std::map<uint32_t, PortInformation> ports;              // kind 2
    std::map<uint32_t, TargetInformation> targets;          // kind 6
    std::map<uint32_t, std::string> names;                  // controller names of the probe
    std::map<uint32_t, uint8_t> logicalDrives;              // logical-drive numbers
};

// A walk gives up after this many indices in a row that answer neither 0 nor 3, and after
// this many indices in all, so a library that never ends a list cannot hold a discovery.
constexpr uint32_t kMaxConsecutiveEnumFailures = 16;
constexpr uint32_t kMaxEnumIndex = 1024;

ObjectSnapshot SnapshotHostBusAdapterObjects();
ObjectSnapshot SnapshotNonFibreHostBusAdapters();
ObjectSnapshot SnapshotInternalControllerObjects();
ObjectSnapshot SnapshotFibreSwitchObjects(uint32_t adapter);
ObjectSnapshot SnapshotExternalTargetObjects(uint32_t adapter);
struct LogicalDriveObject {
    uint32_t handle;
    uint8_t number;
};
// The controller's logical-drive objects whose information answered, by drive number and, for
// one number, the larger handle first.
std::vector<LogicalDriveObject> ListLogicalDriveObjects(uint32_t controller);
// The same walk as a snapshot.
ObjectSnapshot EnumerateLogicalDriveObjects(uint32_t controller);
bool FindLogicalDriveObject(uint32_t controller, uint8_t number, uint32_t& handle);

}  // namespace Access
