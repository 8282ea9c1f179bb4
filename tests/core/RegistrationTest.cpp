/*
 * Exercises the operation lists kept per device class and then the objects that use them: the
 * root, the host system and generic devices. A list belongs to the class and not to a registry
 * object, so its contents outlive the test that filled it. The first test therefore uses tag types
 * private to this file and counts from zero, while the later ones call InitializeModule and read
 * what it registered. The order of registration matters, because it is the order in which a device
 * reports its operations.
 */
#include "TestTree.h"

#include "core/GenericDevice.h"
#include "module/DeviceFactory.h"
#include "module/Registration.h"
#include "operations/generic/GenericOperations.h"
#include "schema/ModRoot.h"
#include "schema/RootDiscovery.h"
#include "schema/System.h"

#include <gtest/gtest.h>

using namespace kilntest;

namespace {
// An empty tag that makes TestNode<Reg> a class of its own. In the unnamed namespace it can't
// share a list with a tag of the same name in another test file.
struct Reg {};
using RegNode = TestNode<Reg>;
using A = ScriptedOp<Reg, 1>;
using B = ScriptedOp<Reg, 2>;
using C = ScriptedOp<Reg, 3>;
struct Other {};
using OtherNode = TestNode<Other>;
}  // namespace

TEST(Registration, AddOnceAndPrerequisites) {
    Core::DeviceOperationRegistry<RegNode> registry;
    Core::RegisterOperation<RegNode, B, A>();  // prerequisite A missing: dropped
    EXPECT_EQ(registry.size(), 0u);
    Core::RegisterOperation<OtherNode, A>();  // A in another registry does not count
    Core::RegisterOperation<RegNode, B, A>();
    EXPECT_EQ(registry.size(), 0u);
    Core::RegisterOperation<RegNode, A>();
    Core::RegisterOperation<RegNode, A>();  // same class again: dropped
    EXPECT_EQ(registry.size(), 1u);
    Core::RegisterOperation<RegNode, C, A, B>();  // one of two missing is enough
    EXPECT_EQ(registry.size(), 1u);
    // With A listed, B is accepted, and then C, which needs both. The order of these calls gives
    // the list A, B, C that the checks below index into.
    Core::RegisterOperation<RegNode, B, A>();
    Core::RegisterOperation<RegNode, C, A, B>();
    ASSERT_EQ(registry.size(), 3u);
    EXPECT_EQ(typeid(**registry.begin()), typeid(A));
    EXPECT_EQ(typeid(*registry.begin()[2]), typeid(C));
    // The lookup goes by the class's type name. Name() couldn't tell these three apart: no test
    // here calls Reset, so they all answer "OperationScripted".
    EXPECT_TRUE(Core::OperationRegistry::IsRegistered(registry.begin(), registry.end(), typeid(B).name()));
    // another registry object of the same class sees the same list
    Core::DeviceOperationRegistry<RegNode> again;
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(Core::DeviceOperationRegistry<OtherNode>::List().size(), 1u);
}

TEST(Registration, InitializeModuleRunsOnce) {
    Core::InitializeModule();
    // The sizes are taken after a first call, so it doesn't matter whether an earlier test in the
    // process has already initialized the module.
    const std::size_t generic = Core::DeviceOperationRegistry<Core::Device>::List().size();
    const std::size_t root = Core::DeviceOperationRegistry<Schema::ModRoot>::List().size();
    const std::size_t system = Core::DeviceOperationRegistry<Schema::System>::List().size();
    Core::InitializeModule();
    EXPECT_EQ(Core::DeviceOperationRegistry<Core::Device>::List().size(), generic);
    EXPECT_EQ(generic, 3u);
    EXPECT_EQ(root, 1u);
    EXPECT_GE(system, 1u);
    EXPECT_EQ(Core::DeviceOperationRegistry<Schema::ModRoot>::List().size(), root);
    EXPECT_EQ(Core::DeviceOperationRegistry<Schema::System>::List().size(), system);
    EXPECT_EQ(Core::DeviceOperationRegistry<Schema::GenericDevice>::List().size(), 0u);
    const auto& g = Core::DeviceOperationRegistry<Core::Device>::List();
    EXPECT_EQ(g[0]->Name(), "OperationReenumerateDevice");
    EXPECT_EQ(g[1]->Name(), "OperationRefreshDevice");
    EXPECT_EQ(g[2]->Name(), "OperationDiscoverChildren");
    EXPECT_EQ(g[0]->Type(), 1);
    EXPECT_EQ(g[2]->Type(), 2);
}

TEST(RootAndSystem, FactoryCreatesOneHostSystemUnderTheRoot) {
    Core::InitializeModule();
    Core::StorageDeviceFactory factory;
    Core::DevicePtr system = factory.root();
    Core::StorageDeviceFactory other;
    // A second factory must hand out the very same object, not an equal one; the pointers are
    // compared.
    EXPECT_EQ(other.root(), system);
    ASSERT_EQ(Core::TheModRoot->ChildCount(), 1u);
    EXPECT_EQ(Core::TheModRoot->Children()[0], system);
    EXPECT_EQ(Core::TheModRoot->Self(), Core::TheModRoot);
    EXPECT_EQ(Core::TheModRoot->getValueFor("Type"), "ModRoot");
    EXPECT_EQ(Core::TheModRoot->getValueFor("UniqueID"), Core::TheModRoot->Name());
    // rfind with position 0 can match at the start alone, so this is a "begins with" test that
    // leaves the rest of the name open.
    EXPECT_EQ(Core::TheModRoot->Name().rfind("ModRoot", 0), 0u);
    EXPECT_EQ(system->getValueFor("UniqueID"), Core::TheModRoot->Name() + "-" + system->Name());
    EXPECT_EQ(system->Name().rfind("System", 0), 0u);

    // re-enumerating the root keeps the host system
    Core::TheModRoot->Reenumerate(1);
    ASSERT_EQ(Core::TheModRoot->ChildCount(), 1u);
    EXPECT_EQ(Core::TheModRoot->Children()[0], system);
    EXPECT_FALSE(system->IsStale());
    // The root's own operation comes first, followed by the three generic ones in the order they
    // were registered.
    EXPECT_EQ(OperationNames(*Core::TheModRoot),
              "OperationDiscoverRoot,OperationReenumerateDevice,OperationRefreshDevice,OperationDiscoverChildren");
    // the system's own DiscoverChildren takes the generic one's place
    const std::string names = OperationNames(*system);
    // Needed before the next check: if the name were absent, find and rfind would both return npos
    // and compare equal.
    EXPECT_NE(names.find("OperationDiscoverChildren"), std::string::npos);
    EXPECT_EQ(names.find("OperationDiscoverChildren"), names.rfind("OperationDiscoverChildren"));
    // Compares the tail of the list. The generic DiscoverChildren would stand after
    // OperationRefreshDevice, as it does for the root, so this ending shows it was left out.
    EXPECT_EQ(names.substr(names.size() - std::string("OperationReenumerateDevice,OperationRefreshDevice").size()),
              "OperationReenumerateDevice,OperationRefreshDevice");
}

TEST(RootAndSystem, FreshSystemAttributes) {
    auto system = boost::make_shared<Schema::System>();
    Core::AttributeMap expected{{"ControllerList", ""}, {"ControllerListType", "Disable"}, {"Type", "System"}};
    EXPECT_EQ(system->Attributes(), expected);
    auto root = boost::make_shared<Schema::ModRoot>();
    root->AddChild(system);
    // UniqueID appears once the system has a parent, because it is built from both names; the map
    // above, taken before AddChild, has none.
    expected["UniqueID"] = root->Name() + "-" + system->Name();
    EXPECT_EQ(system->Attributes(), expected);
    auto copy = boost::dynamic_pointer_cast<Schema::System>(system->Clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Name(), system->Name());
    EXPECT_TRUE(copy->IsSame(*system));
}

TEST(RootAndSystem, RootCloneOwnsItselfWithoutKeepingItselfAlive) {
    auto root = boost::make_shared<Schema::ModRoot>();
    Core::DevicePtr copy = root->DeepCopy();
    EXPECT_EQ(copy->Self(), copy);
    EXPECT_TRUE(copy->IsSame(*root));
    // The weak pointer watches the copy without owning it. If the copy held a counted reference to
    // itself for Self(), the reset below would not free it and the pointer would not expire.
    boost::weak_ptr<Core::Device> weak = copy;
    copy.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(GenericDevices, TypeIdentityAndDispatch) {
    Schema::GenericDevice untyped("");
    EXPECT_FALSE(untyped.hasAttribute("Type"));
    Schema::GenericDevice typed("Root");
    EXPECT_EQ(typed.getValueFor("Type"), "Root");
    EXPECT_FALSE(typed.IsRefreshable());

    Schema::GenericDevice a("x"), b("x");
    // Two devices that both lack the attribute don't count as equal, and neither do two of which
    // one has it.
    EXPECT_FALSE(a.IsSame(b));  // no "UniqueID" on the first
    a.SetAttribute("UniqueID", "u");
    EXPECT_FALSE(a.IsSame(b));
    b.SetAttribute("UniqueID", "u");
    EXPECT_TRUE(a.IsSame(b));
    Schema::System system;
    system.SetAttribute("UniqueID", "u");
    // An equal UniqueID is not enough when the other device is a System.
    EXPECT_FALSE(a.IsSame(system));
    // The names differ although IsSame held above, so a generic device's identity doesn't rest on
    // its name.
    EXPECT_NE(a.Name(), b.Name());
}
