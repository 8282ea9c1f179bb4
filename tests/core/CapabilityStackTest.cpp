/*
 * Checks how an operation publishes a tree of capability choices and then moves a cursor through
 * it as arguments are set and cleared. Planner builds the tree with Select, Push, SetAttribute and
 * Pop, and hands argument changes to the stack's routing. Attribute reads answer for the node
 * under the cursor, so the tests tell where the cursor stands by which value comes back. The
 * fixture binds a Planner to a fresh device and zeroes the shared publication count before each
 * test body.
 */
#include "TestTree.h"

#include "core/CapabilityStack.h"
#include "module/Registration.h"

#include <gtest/gtest.h>

using namespace kilntest;
using Core::Choice;

namespace {
struct Cap {};
using CapNode = TestNode<Cap>;

// A routing capability operation: levels raid0 and raid5, each offering stripe sizes as nodes,
// raid1 offering its stripe sizes only as a plain attribute.
class Planner : public TestVisitor<Cap>, public Core::CapabilityStack, public Core::Prototype<Planner> {
public:
    // Static, so a second Planner made by a rebind adds to the same count; SetUp must zero it or
    // counts would carry over between tests.
    static int publications;
    std::string Name() const override { return "OperationPlan"; }
    int Type() const override { return 1; }
    bool IsValid() const override { return true; }
    Core::StatusPtr Visit(CapNode&) override { return Core::MakeStatus(1); }

    // Select adds a value to the list at the current node, Push steps into that value's node, and
    // SetAttribute writes where the cursor stands. Each Push has its Pop, so publishing ends back
    // at the root; without the outer Pop, raid5 would be offered beneath raid0.
    void PublishCapabilities(Core::Device& device) override {
        ++publications;
        SetAttribute("DefaultRaidLevel", "raid5");
        SetAttribute("Owner", device.Name());
        SetAttribute("Nothing", "");
        for (const char* level : {"raid0", "raid5"}) {
            Select(Choice("RaidLevel", level));
            Push(Choice("RaidLevel", level));
            // Differs by level so that reading it back shows where the cursor is: 64 under raid5,
            // 128 under raid0.
            SetAttribute("DefaultStripeSize", std::string(level) == "raid5" ? "64" : "128");
            for (const char* stripe : {"16", "64", "128"}) {
                Select(Choice("StripeSize", stripe));
                Push(Choice("StripeSize", stripe));
                SetAttribute("MaxSizeBlocks", std::string(level) + "/" + stripe);
                Pop();
            }
            Pop();
        }
        Select(Choice("RaidLevel", "raid1"));
        Push(Choice("RaidLevel", "raid1"));
        SetAttribute("StripeSizes", "16*-*64");
        Pop();
    }
    void OnSetArgument(const Core::Attribute& a) override { RouteSetArgument(a); }
    void OnClearArgument(const std::string& n) override { RouteClearArgument(n); }
    void OnClearArgumentList() override { RouteClearArgumentList(); }
};
int Planner::publications = 0;

class CapabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        // GoogleTest makes a new fixture object for each test, so the flag must be static to keep
        // the registration to one per process.
        static bool registered = false;
        if (!registered) Core::RegisterOperation<CapNode, Planner>();
        registered = true;
        device = Node<Cap>("ctrl");
        device->RebuildOperations();
        op = boost::dynamic_pointer_cast<Planner>(device->getOperation("OperationPlan"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, which uses op without
        // checking it.
        ASSERT_TRUE(op);
        Planner::publications = 0;
    }
    boost::shared_ptr<CapNode> device;
    boost::shared_ptr<Planner> op;
};
}  // namespace

TEST_F(CapabilityTest, PublishesOnceOnFirstReadAndAfreshOnRebind) {
    EXPECT_EQ(Planner::publications, 0);  // bound but never read
    EXPECT_EQ(op->getValueFor("RaidLevel"), "raid0*-*raid5*-*raid1");
    EXPECT_EQ(op->getValueFor("Owner"), "ctrl");
    EXPECT_FALSE(op->hasAttribute("Nothing"));  // empty values are not set
    EXPECT_EQ(op->getValueFor("Missing"), "");
    op->Attributes();
    EXPECT_EQ(Planner::publications, 1);
    device->RebuildOperations();
    auto fresh = boost::dynamic_pointer_cast<Planner>(device->getOperation("OperationPlan"));
    // The old operation is still held by op, so its address cannot be reused and a different
    // pointer means a new instance.
    ASSERT_NE(fresh, op);
    fresh->hasAttribute("RaidLevel");
    EXPECT_EQ(Planner::publications, 2);
}

TEST_F(CapabilityTest, ChoicesWaitInPendingUntilTheirNodeIsReachable) {
    op->SetArgument("StripeSize", "64");
    EXPECT_EQ(op->Pending(), (std::vector<Choice>{{"StripeSize", "64"}}));
    EXPECT_EQ(op->getValueFor("DefaultRaidLevel"), "raid5");  // still at the root
    op->SetArgument("RaidLevel", "raid5");
    // Applied lists choices in the order they were pushed, not set: StripeSize came first but
    // could only be pushed once raid5 offered it.
    EXPECT_EQ(op->Applied(), (std::vector<Choice>{{"RaidLevel", "raid5"}, {"StripeSize", "64"}}));
    EXPECT_TRUE(op->Pending().empty());
    EXPECT_EQ(op->getValueFor("MaxSizeBlocks"), "raid5/64");

    // a level listing stripe sizes as a plain attribute: the stripe choice stays pending
    op->ClearArgumentList();
    op->SetArgument("StripeSize", "16");
    op->SetArgument("RaidLevel", "raid1");
    EXPECT_EQ(op->getValueFor("StripeSizes"), "16*-*64");
    EXPECT_EQ(op->Pending(), (std::vector<Choice>{{"StripeSize", "16"}}));
}

TEST_F(CapabilityTest, UnofferedValuesLeaveTheCursorAndClearingPopsTheLastPush) {
    op->SetArgument("RaidLevel", "raid5");
    op->SetArgument("StripeSize", "999");
    EXPECT_EQ(op->getValueFor("DefaultStripeSize"), "64");  // cursor stays on raid5
    op->SetArgument("StripeSize", "128");  // re-set: the unoffered 999 is withdrawn first
    EXPECT_EQ(op->getValueFor("MaxSizeBlocks"), "raid5/128");
    EXPECT_TRUE(op->Pending().empty());
    op->ClearArgument("RaidLevel");  // pops the last pushed choice, the stripe size
    EXPECT_EQ(op->Applied(), (std::vector<Choice>{{"RaidLevel", "raid5"}}));
    EXPECT_EQ(op->getValueFor("DefaultStripeSize"), "64");
    // A name that was never set still pops the last choice, here raid5. DefaultRaidLevel is
    // published only at the root, so reading it proves the cursor got there.
    op->ClearArgument("x");
    EXPECT_EQ(op->getValueFor("DefaultRaidLevel"), "raid5");
    op->Pop();  // nothing left
    EXPECT_TRUE(op->History().empty());
    EXPECT_EQ(op->CurrentNode(), op->RootNode());
}

TEST_F(CapabilityTest, ResettingAnArgumentReadsDefaultsAtTheNewNode) {
    op->SetArgument("RaidLevel", "raid0");
    EXPECT_EQ(op->getValueFor("DefaultStripeSize"), "128");
    op->SetArgument("RaidLevel", "raid5");
    EXPECT_EQ(op->getValueFor("DefaultStripeSize"), "64");
    // The second RaidLevel replaced the first instead of stacking on it, so one clear is enough to
    // reach the root.
    EXPECT_EQ(op->History().size(), 1u);
    op->ClearArgument("RaidLevel");
    EXPECT_EQ(op->CurrentNode(), op->RootNode());
}

TEST_F(CapabilityTest, PerformReturnsTheCursorToTheRoot) {
    op->SetArgument("RaidLevel", "raid5");
    EXPECT_EQ(device->perform(op)->getValue(), 1);
    EXPECT_EQ(op->CurrentNode(), op->RootNode());
    EXPECT_EQ(op->getValueFor("RaidLevel"), "raid0*-*raid5*-*raid1");  // the tree stays
    EXPECT_EQ(Planner::publications, 1);
}

TEST_F(CapabilityTest, SelectAndDeselectKeepTheListFreeOfDuplicates) {
    // Makes the Planner publish its own tree before the test adds choices at the root.
    op->getValueFor("RaidLevel");
    op->Select(Choice("HostMode", "a"));
    op->Select(Choice("HostMode", "b"));
    op->Select(Choice("HostMode", "a"));
    EXPECT_EQ(op->getValueFor("HostMode"), "a*-*b");
    op->Deselect(Choice("HostMode", "b"));
    EXPECT_EQ(op->getValueFor("HostMode"), "a");
    EXPECT_FALSE(op->IsSelected(Choice("HostMode", "b")));
    op->Deselect(Choice("HostMode", "a"));
    // Withdrawing the last value removes the attribute itself rather than leaving it present and
    // empty.
    EXPECT_FALSE(op->hasAttribute("HostMode"));
    EXPECT_FALSE(op->IsSelected(Choice("HostMode", "a")));
    op->Deselect(Choice("HostMode", "zz"));  // no node: only the list is touched
    EXPECT_FALSE(op->hasAttribute("HostMode"));
}

TEST_F(CapabilityTest, APoppedPendingChoiceIsDroppedAndLaterOnesMoveBack) {
    op->SetArgument("RaidLevel", "raid5");
    op->SetArgument("StripeSize", "16");
    // No node offers "Other", so it waits in pending while the cursor stays on raid5/16. The
    // history now holds three choices, and the three pops below undo them in reverse.
    op->SetArgument("Other", "z");
    // popping twice: "Other" then the stripe size
    op->ClearArgument("Other");
    EXPECT_TRUE(op->Pending().empty());
    op->Pop();
    EXPECT_EQ(op->getValueFor("DefaultStripeSize"), "64");
    op->Pop();
    EXPECT_EQ(op->CurrentNode(), op->RootNode());
}
