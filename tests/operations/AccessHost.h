#pragma once
// A simulated host for the access-control operations: an adapter of this host reaching two
// enclosure controllers, one of the second generation with host modes (fibre) and one of the
// first (fibre, access control per logical drive), discovered as the host system finds them.
#include "core/Settings.h"
#include "module/Registration.h"
#include "schema/ArrayController.h"
#include "schema/Drives.h"
#include "schema/ModRoot.h"
#include "schema/Roots.h"
#include "schema/System.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace AccessTest {

// This host's port, another host's logged-in port, and a port only an access list names.
constexpr const char* kOwnPort = "50060B0000112233";
constexpr const char* kPeerPort = "500508B200712345";
constexpr const char* kListedPort = "10000000C9123456";

// Both access lists on, with initiators logged in, named and given host modes (second generation).
inline const char* kEnabledLists = R"(,
         "accessControlEnabled": true,
         "accessList": [
           {"wwn": "10000000C9123456", "allLuns": true},
           {"wwn": "500508B200712345", "luns": [0, 1, 7]},
           {"wwn": "50060B0000112233", "luns": [0]}
         ],
         "loggedIn": [{"wwn": "500508B200712345"}, {"wwn": "50060B0000112233"}],
         "connectionNames": [{"wwn": "500508B200712345", "name": "Backup Host"}, {"wwn": "500508B200712345", "name": "Second"}],
         "hostAttributes": [{"wwn": "500508B200712345", "mode": 7, "name": "peer"}])";

// `port` is this host's adapter: another host sharing the enclosures has another one.
inline std::string HostJson(const std::string& lmk2Extra = "", const std::string& lmk1Extra = "",
                            const std::string& port = kOwnPort) {
    return std::string(R"({
  "adapters": [{
    "id": "fibre-a", "bus": "PCI", "slot": 6, "pciSubsystemId": "0x5A3C5020", "wwn": ")") + port + R"(",
    "targets": [
      {"id": "shelf-2", "type": "external", "transport": "fibre", "vendor": "ACMEDISK", "wwn": "50060B0000C3E500",
       "controller": {
         "model": "EB-8500", "firmware": "3.20", "serialNumber": "EB8500S0007",
         "hostModes": [{"mode": 0, "name": "Default"}, {"mode": 1, "name": "Cluster"}, {"mode": 7, "name": "Legacy Host"}],
         "physicalDrives": [{"numbers": [0, 1, 2, 3], "blocks": 286749480, "vendor": "ACMEDISK", "product": "DK146FC15K"}],
         "arrays": [
           {"drives": [0, 1], "logicalDrives": [{"number": 0, "raidLevel": "raid1", "blocks": 4194240}]},
           {"drives": [2, 3], "logicalDrives": [{"number": 1, "raidLevel": "raid1", "blocks": 4194240}]}
         ])" + lmk2Extra + R"(
       }},
      {"id": "shelf-1", "type": "external", "transport": "fibre", "vendor": "ACMEDISK", "wwn": "50060B0000C3D400",
       "controller": {
         "model": "EB-7000", "firmware": "3.00", "serialNumber": "EB7000S0001",
         "physicalDrives": [{"numbers": [0, 1], "blocks": 286749480, "vendor": "ACMEDISK", "product": "DK146FC15K"}],
         "arrays": [
           {"drives": [0, 1], "logicalDrives": [{"number": 0, "raidLevel": "raid1", "blocks": 4194240)" + lmk1Extra + R"(}]}
         ]
       }}
    ]
  }]
})";
}

class AccessHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        Sim::Control::Reset();
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
        Core::TheStorageRoot = system;
    }
    void TearDown() override {
        Core::TheStorageRoot.reset();
        Sim::Control::Reset();
    }

    // Serves the host and discovers it as a re-enumeration of the host system does: the
    // adapter, the enclosures behind it and their controllers.
    void UseHost(const std::string& json) {
        std::string error;
        if (!Sim::Control::LoadHostText(json, "access host", error)) FAIL() << error;
        system->Reenumerate(Core::Device::ReenumerateFull);
        adapter = nullptr;
        for (const Core::DevicePtr& a : OfType(system, "hostbusadapter"))
            if (!a->IsStale()) adapter = a;
        lmk2 = BySerial("EB8500S0007");
        lmk1 = BySerial("EB7000S0001");
        if (!adapter || !lmk2 || !lmk1) FAIL() << system->toXML();
    }

    boost::shared_ptr<Schema::ArrayController> BySerial(const std::string& serial) {
        for (const Core::DevicePtr& d : OfType(system, "arraycontroller"))
            if (d->getValueFor("SerialNumber") == serial && !d->IsStale())
                return boost::dynamic_pointer_cast<Schema::ArrayController>(d);
        return nullptr;
    }

    static Core::DeviceList OfType(const Core::DevicePtr& top, const std::string& type) {
        Core::DeviceList out;
        if (top->getValueFor("Type") == type) out.push_back(top);
        for (const Core::DevicePtr& child : top->Children())
            for (const Core::DevicePtr& d : OfType(child, type)) out.push_back(d);
        return out;
    }
    static Core::DevicePtr LogicalDrive(const Core::DevicePtr& controller, const std::string& number) {
        for (const Core::DevicePtr& d : OfType(controller, "logicaldrive"))
            if (d->getValueFor("DriveNumber") == number) return d;
        return nullptr;
    }
    static Core::DevicePtr Initiator(const Core::DevicePtr& controller, const std::string& id) {
        for (const Core::DevicePtr& d : OfType(controller, "initiator"))
            if (d->getValueFor("InitiatorID") == id && !d->IsStale()) return d;
        return nullptr;
    }
    // Performs the device's bound operation with the arguments (several values of one name
    // are set in turn); 3 when it is not bound.
    static Core::StatusPtr Perform(const Core::DevicePtr& device, const std::string& name,
                                   const std::vector<std::pair<std::string, std::string>>& arguments = {}) {
        Core::OperationPtr op = device->getOperation(name);
        if (!op) return Core::MakeStatus(Core::Status::NotApplicable, "not bound");
        for (const auto& a : arguments) op->SetArgument(a.first, a.second);
        return device->perform(op);
    }

    boost::shared_ptr<Schema::ModRoot> root;
    boost::shared_ptr<Schema::System> system;
    Core::DevicePtr adapter;
    boost::shared_ptr<Schema::ArrayController> lmk2, lmk1;
};

}  // namespace AccessTest
