// The default host as the engine finds it: both internal controllers named by their models.
#include "core/Settings.h"
#include "module/Registration.h"
#include "schema/ArrayController.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

// Runs the engine's discovery over the default simulated host and checks the attributes it derives
// for both internal controllers. The host is reset first so that no earlier test's description is
// served, then a root and a system are built by hand and enumerated.
TEST(DefaultHost, DiscoveryFindsAndReadsBothInternalControllers) {
    Core::InitializeModule();
    Sim::Control::Reset();
    // This setting is static, so it is made here and not inherited from whichever test ran before.
    Schema::ArrayController::SetAllowedControllers("Disable", "");
    auto root = boost::make_shared<Schema::ModRoot>();
    // An object cannot form a shared pointer to itself in its constructor, so the root is handed
    // one once it exists.
    root->SetSelf(root);
    auto system = boost::make_shared<Schema::System>();
    root->AddChild(system);
    system->Reenumerate(1);

    std::vector<boost::shared_ptr<Schema::ArrayController>> found;
    // The system may have children of other types; the cast yields null for those and they are
    // skipped.
    for (auto& d : system->Children())
        if (auto c = boost::dynamic_pointer_cast<Schema::ArrayController>(d)) found.push_back(c);
    ASSERT_EQ(found.size(), 2u);
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    const auto& a = found[0];
    EXPECT_EQ(a->getValueFor("ControllerName"), m.sharedSlotControllerModel);
    EXPECT_EQ(a->getValueFor("Slot"), "3b");
    EXPECT_EQ(a->getValueFor("ControllerStatus"), "Ok");
    EXPECT_EQ(a->getValueFor("SerialNumber"), "RC5300S0001");
    EXPECT_EQ(a->getValueFor("LogicalDriveCount"), "2");
    EXPECT_EQ(a->getValueFor("PhysicalDriveCount"), "8");
    EXPECT_EQ(a->getValueFor("IsXDPSupported"), "False");
    EXPECT_EQ(a->getValueFor("CacheStatus"), "Ok");
    EXPECT_EQ(a->getValueFor("CacheRatio"), "25/75");
    EXPECT_EQ(a->getValueFor("RebuildPriority"), "High");
    EXPECT_FALSE(a->hasAttribute("ControllerMessages"));
    const auto& b = found[1];
    EXPECT_EQ(b->getValueFor("ControllerName"), "RC-6100");
    EXPECT_EQ(b->getValueFor("IsXDPSupported"), "True");
    EXPECT_EQ(b->getValueFor("FullName"), "RC-6100 in Slot 4");
    EXPECT_EQ(b->getValueFor("SurfaceAnalysisDelay"), "15");
    // Each drive takes four characters here, its number and a separator, so twelve cover drives 0,
    // 1 and 3.
    EXPECT_EQ(b->getValueFor("EnabledAcceleratorList").substr(0, 12), "0*-*1*-*3*-*") << "drive 2 is off";
    EXPECT_EQ(b->getValueFor("ControllerStatus"), "Ok");
    Sim::Control::Reset();
}
