#pragma once
// Simulated hosts with adapters, enclosures and switches, read through the host system, for the
// external storage tests: the host system stands in for the storage root the shadow check
// searches.
#include "core/DeviceFinder.h"
#include "schema/Roots.h"
#include "ArrayHost.h"

#include <string>

namespace ExternalTest {

class ExternalHostTest : public ArrayTest::ArrayHostTest {
protected:
    void SetUp() override {
        ArrayHostTest::SetUp();
        saved = Core::TheStorageRoot;
        Core::TheStorageRoot = system;
    }
    void TearDown() override {
        Core::TheStorageRoot = saved;
        ArrayHostTest::TearDown();
    }
    // A description given as text, or a file of sim/hosts.
    void Load(const std::string& json) {
        std::string error;
        ASSERT_TRUE(Sim::Control::LoadHostText(json, "test host", error)) << error;
    }
    void LoadFile(const std::string& name) {
        std::string error;
        ASSERT_TRUE(Sim::Control::LoadHostFile(std::string(KILN_SIM_HOSTS) + "/" + name, error)) << error;
    }
    void Read() {
        system->Reenumerate(1);
        system->Refresh(Core::Device::RefreshSubtree);
    }
    Core::DeviceList OfType(const std::string& type, Core::DevicePtr top = Core::DevicePtr()) {
        DeviceFinder finder(top ? top : Core::DevicePtr(system));
        finder.Add(Core::Attribute("Type", type));
        Core::DeviceList found;
        finder.findAll(found);
        return found;
    }

    Core::DevicePtr saved;
};

}  // namespace ExternalTest
