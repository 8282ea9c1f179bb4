/*
 * Exercises the operation engine on small test trees: how a device finds the visitor an operation
 * offers, how performing treats arguments and statuses, and how refresh and re-enumeration run and
 * rebind operations. Operations are registered per node class as prototypes, and each device binds
 * those whose filters accept it, followed by the generic ones. The scripted operations keep their
 * names and hooks in static members, so the refresh fixture sets them up again before each test.
 * The module must be initialised before any of this, which the base fixture does.
 */
#include "TestTree.h"

#include "core/Filters.h"
#include "core/GenericDevice.h"
#include "module/Registration.h"
#include "operations/generic/GenericOperations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

using namespace kilntest;
using Core::Status;
using Core::StatusPtr;

namespace {

// An empty tag that gives these tests a node class and a visitor class of their own.
struct Dispatch {};
// An operation that implements the class visitor and the generic one; records which ran.
class BothVisitors : public TestVisitor<Dispatch>,
                     public Schema::GenericDeviceVisitor,
                     public Core::Prototype<BothVisitors> {
public:
    std::string Name() const override { return "OperationBoth"; }
    int Type() const override { return 1; }
    StatusPtr Visit(TestNode<Dispatch>&) override { return Core::MakeStatus(1, "class"); }
    StatusPtr Visit(Core::Device&) override { return Core::MakeStatus(1, "generic"); }
};
// Answers value 1 with an empty description, so a generic visit can be told both from a class
// visit and from no visit at all.
class GenericOnly : public Schema::GenericDeviceVisitor, public Core::Prototype<GenericOnly> {
public:
    std::string Name() const override { return "OperationGenericOnly"; }
    int Type() const override { return 1; }
    StatusPtr Visit(Core::Device&) override { return Core::MakeStatus(1, ""); }
};
// Visits a different device class, so a test node finds no visitor in it that it can use.
class NeitherVisitor : public Schema::SystemVisitor, public Core::Prototype<NeitherVisitor> {
public:
    std::string Name() const override { return "OperationNeither"; }
    int Type() const override { return 1; }
    StatusPtr Visit(Schema::System&) override { return Core::MakeStatus(1); }
};

// Visitor parts at other distances from the operation part: behind a base of its own with
// data, and after the operation part. Each visit records where it ran.
struct Padding {
    // The virtual destructor and the 40 bytes give this base a real size, which moves the visitor
    // part that follows it away from the start of the object.
    virtual ~Padding() = default;
    char bytes[40] = {};
};
class PaddedVisitor : public Padding, public TestVisitor<Dispatch>, public Core::Prototype<PaddedVisitor> {
public:
    std::string Name() const override { return "OperationPadded"; }
    int Type() const override { return 1; }
    // Reports the address of the visitor part the call arrived at. A dispatch that used a wrong
    // distance could not give the address the test works out for itself.
    StatusPtr Visit(TestNode<Dispatch>&) override { return Core::MakeStatus(1, Where(VisitorPart(this))); }
    static std::string Where(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }
    // The conversion to the parameter type is done by the compiler at the call, so the pointer is
    // the exact address of the visitor part and not of the whole object.
    static const void* VisitorPart(TestVisitor<Dispatch>* p) { return p; }
};
// Here the operation part comes first and the visitor part last, so the distance from one to the
// other has the opposite sign to that in PaddedVisitor.
class TrailingVisitor : public Core::Prototype<TrailingVisitor>, public Padding, public TestVisitor<Dispatch> {
public:
    std::string Name() const override { return "OperationTrailing"; }
    int Type() const override { return 1; }
    StatusPtr Visit(TestNode<Dispatch>&) override {
        return Core::MakeStatus(1, PaddedVisitor::Where(PaddedVisitor::VisitorPart(this)));
    }
};
// Many classes, more than a thread keeps distances for.
template <int N>
class Numbered : public Padding, public TestVisitor<Dispatch>, public Core::Prototype<Numbered<N>> {
public:
    std::string Name() const override { return "OperationNumbered"; }
    int Type() const override { return 1; }
    StatusPtr Visit(TestNode<Dispatch>&) override {
        return Core::MakeStatus(1, PaddedVisitor::Where(PaddedVisitor::VisitorPart(this)));
    }
};
template <int... N>
std::vector<Core::OperationPtr> NumberedOperations(std::integer_sequence<int, N...>) {
    // The pack expands to one object per number, and since each N is a class of its own, 90
    // numbers give 90 classes to dispatch on.
    return {Core::OperationPtr(boost::make_shared<Numbered<N>>())...};
}

// Argument hooks, counted.
class Hooked : public Core::Prototype<Hooked> {
public:
    std::string Name() const override { return "OperationHooked"; }
    int Type() const override { return 1; }
    void OnSetArgument(const Core::Attribute& a) override { log += "set:" + a.first + "=" + a.second + ";"; }
    void OnClearArgument(const std::string& n) override { log += "clear:" + n + ";"; }
    void OnClearArgumentList() override { log += "clearall;"; }
    std::string log;
};

// SetUp runs before every test, so the module is initialised many times in one process and
// repeated calls must do no harm.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { Core::InitializeModule(); }
};

}  // namespace

TEST_F(EngineTest, DispatchPrefersTheClassVisitorThenGenericThenValue3) {
    auto node = Node<Dispatch>("n");
    EXPECT_EQ(node->Accept(boost::make_shared<BothVisitors>())->getDescription(), "class");
    EXPECT_EQ(node->Accept(boost::make_shared<GenericOnly>())->getValue(), 1);
    // With no usable visitor the status is NotApplicable and its description stays empty, because
    // Accept does not fill in the operation's name.
    StatusPtr none = node->Accept(boost::make_shared<NeitherVisitor>());
    EXPECT_EQ(none->getValue(), Status::NotApplicable);
    EXPECT_EQ(none->getDescription(), "");

    auto generic = boost::make_shared<Schema::GenericDevice>("Root");
    for (Core::OperationPtr op : {Core::OperationPtr(boost::make_shared<BothVisitors>()),
                                  Core::OperationPtr(boost::make_shared<GenericOnly>())}) {
        // A plain generic device answers 3 even to operations that have a generic visitor, so
        // neither Visit runs here.
        EXPECT_EQ(generic->Accept(op)->getValue(), 3);
        StatusPtr performed = generic->perform(op);
        EXPECT_EQ(performed->getValue(), 3);
        // Unlike Accept, perform replaces an empty description with the name of the operation.
        EXPECT_EQ(performed->getDescription(), op->Name());
    }
}

TEST_F(EngineTest, DispatchReachesTheVisitorPartOfEveryClassOnEveryCall) {
    auto node = Node<Dispatch>("n");
    // With the five operations added below there are 95 classes, so classes met early have to be
    // answered correctly again after many others.
    std::vector<Core::OperationPtr> ops = NumberedOperations(std::make_integer_sequence<int, 90>());
    for (Core::OperationPtr op : {Core::OperationPtr(boost::make_shared<BothVisitors>()),
                                  Core::OperationPtr(boost::make_shared<GenericOnly>()),
                                  Core::OperationPtr(boost::make_shared<NeitherVisitor>()),
                                  Core::OperationPtr(boost::make_shared<PaddedVisitor>()),
                                  Core::OperationPtr(boost::make_shared<TrailingVisitor>())})
        ops.push_back(op);
    // What a walk of the class graph answers, for each operation.
    auto expected = [](const Core::OperationPtr& op) {
        if (dynamic_cast<BothVisitors*>(op.get())) return std::string("class");
        if (dynamic_cast<GenericOnly*>(op.get())) return std::string("");
        if (dynamic_cast<NeitherVisitor*>(op.get())) return std::string("value 3");
        // The remaining classes all report addresses. The cast finds the visitor part through the
        // run-time type, independently of the way the device finds it.
        return PaddedVisitor::Where(dynamic_cast<TestVisitor<Dispatch>*>(op.get()));
    };
    auto answered = [&node](const Core::OperationPtr& op) {
        StatusPtr s = node->Accept(op);
        return s->getValue() == Status::NotApplicable ? std::string("value 3") : s->getDescription();
    };
    std::vector<std::string> failures;
    auto sweep = [&](std::vector<std::string>& out) {
        // twice over, the second time in the other order, then fresh objects of the same classes
        for (int round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < ops.size(); ++i) {
                // The second round runs backwards: with 95 operations, i = 0 picks index 94. The
                // classes met last are then asked first, and those met first come last.
                const Core::OperationPtr& op = ops[round ? ops.size() - 1 - i : i];
                if (answered(op) != expected(op)) out.push_back(op->Name() + " in round " + std::to_string(round));
            }
        for (const Core::OperationPtr& op : ops) {
            // A new object has another address but the same class, so whatever is remembered about
            // a class must be applied to the object at hand.
            Core::OperationPtr fresh = op->Create();
            if (answered(fresh) != expected(fresh)) out.push_back(fresh->Name() + " made afresh");
        }
    };
    sweep(failures);
    EXPECT_EQ(failures, std::vector<std::string>());
    std::vector<std::string> other;
    // Failures are gathered in a separate vector and compared only after the join, so the two
    // threads share no results.
    std::thread([&] { sweep(other); }).join();  // a thread of its own learns the classes anew
    EXPECT_EQ(other, std::vector<std::string>());
}

TEST_F(EngineTest, ArgumentsAndTheirHooks) {
    Hooked op;
    // The hook runs even when there was nothing to clear, as the log below shows.
    op.ClearArgument("absent");
    op.SetArgument("a", "1");
    // Setting an existing argument replaces its value and calls the hook again.
    op.SetArgument("a", "2");
    EXPECT_EQ(op.getArgument("a"), "2");
    // A missing argument reads as an empty string, so only hasArgument can tell it from one that
    // was set to empty.
    EXPECT_EQ(op.getArgument("b"), "");
    EXPECT_FALSE(op.hasArgument("b"));
    op.ClearArgumentList();
    EXPECT_FALSE(op.hasArgument("a"));
    // Clearing the whole list calls its own hook once and not the single clear hook for each
    // argument.
    EXPECT_EQ(op.log, "clear:absent;set:a=1;set:a=2;clearall;");
    EXPECT_NE(op.GetFilter(), op.GetFilter());  // a new null filter each call
}

TEST_F(EngineTest, PerformNamesEmptyDescriptionsAndClearsArguments) {
    auto node = Node<Dispatch>("n");
    auto op = boost::make_shared<Hooked>();
    op->SetArgument("x", "1");
    StatusPtr s = node->perform(op);
    EXPECT_EQ(s->getValue(), 3);  // Hooked visits nothing
    EXPECT_EQ(s->getDescription(), "OperationHooked");
    // The arguments are cleared after perform even though the operation did not apply, and they go
    // through the list hook exactly once.
    EXPECT_FALSE(op->hasArgument("x"));
    EXPECT_EQ(op->log, "set:x=1;clearall;");

    // A description that the visit supplied is kept; only an empty one is replaced.
    EXPECT_EQ(node->perform(boost::make_shared<BothVisitors>())->getDescription(), "class");
}

TEST_F(EngineTest, PerformOnAStaleDeviceIsNotRunAndKeepsArguments) {
    auto parent = Node<Dispatch>("p");
    auto child = Node<Dispatch>("c");
    parent->AddChild(child);
    // Taking the child out of its parent is what makes it stale; the shared pointer held here
    // keeps the object itself alive.
    parent->RemoveChild(child);
    auto op = boost::make_shared<Hooked>();
    op->SetArgument("keep", "me");
    StatusPtr s = child->perform(op);
    // The stale check comes before everything else perform does: the value is Stale rather than
    // NotApplicable, no name is filled in, and the log shows no clearing. The caller can still use
    // the arguments it set.
    EXPECT_EQ(s->getValue(), Status::Stale);
    EXPECT_EQ(s->getDescription(), "");
    EXPECT_EQ(op->getArgument("keep"), "me");
    EXPECT_EQ(op->log, "set:keep=me;");
}

namespace {
// A separate tag keeps the operations registered here off the nodes used by the dispatch tests.
struct Refresh {};
using RNode = TestNode<Refresh>;
using ReadOp = ScriptedOp<Refresh, 1>;
using ConfigOp = ScriptedOp<Refresh, 2>;
using DiscoverOp = ScriptedOp<Refresh, 3>;
using FilteredRead = ScriptedOp<Refresh, 4>;

class RefreshTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Registration belongs to the node class and lasts for the whole process, so it is done
        // once, while the scripts are set again for every test.
        static bool registered = false;
        // The second argument sorts the operations: a refresh runs those given 0, a re-enumeration
        // runs those given 0 and 2, and the one given 1 is bound but run by neither.
        ReadOp::Reset("OperationRead", 0);
        ConfigOp::Reset("OperationConfigure", 1);
        DiscoverOp::Reset("OperationDiscover", 2);
        FilteredRead::Reset("OperationFilteredRead", 0);
        if (!registered) {
            Core::RegisterOperation<RNode, ReadOp>();
            Core::RegisterOperation<RNode, ConfigOp>();
            Core::RegisterOperation<RNode, DiscoverOp>();
            Core::RegisterOperation<RNode, FilteredRead>();
            registered = true;
        }
        // Refuses unless a test sets Wanted to "yes". This and the visit below must be assigned
        // before each test, because some tests install lambdas that refer to their own locals.
        FilteredRead::accept = [](Core::Device& d) { return d.getValueFor("Wanted") == "yes"; };
        ReadOp::visit = [](RNode& d, ReadOp&) {
            // The leading "0" lets a missing attribute be read as a number: an empty value becomes
            // "0" and counts up to 1, and "1" becomes "01" and counts up to 2.
            d.SetAttribute("Reads", std::to_string(std::stoi("0" + d.getValueFor("Reads")) + 1));
            return Core::MakeStatus(0, "read failed");  // results are discarded
        };
        root = Node<Refresh>("r");
        a = Node<Refresh>("a");
        b = Node<Refresh>("b");
        // The tree is a single line: b below a, and a below r.
        root->AddChild(a);
        a->AddChild(b);
    }
    boost::shared_ptr<RNode> root, a, b;
};
}  // namespace

// The values the Java refresh and the refresh operation pass.
static_assert(Core::Device::RefreshSubtree == 15 && Core::Device::RefreshSelf == 7, "refresh flag values");

TEST_F(RefreshTest, Flags15RefreshTheWholeSubtreeParentFirst) {
    std::vector<std::string> order;
    ReadOp::visit = [&order](RNode& d, ReadOp&) {
        order.push_back(d.Name());
        return Core::MakeStatus(1);
    };
    root->Refresh(Core::Device::RefreshSubtree);
    // Each device is read before its children are.
    EXPECT_EQ(order, (std::vector<std::string>{"r", "a", "b"}));
    EXPECT_EQ(ConfigOp::runs, 0);
    EXPECT_EQ(DiscoverOp::runs, 0);
    // The filtered read is missing because Wanted is not set on any of the nodes. The class
    // operations come first in the order of registration, and the three generic ones follow.
    for (auto* d : {root.get(), a.get(), b.get()})
        EXPECT_EQ(OperationNames(*d),
                  "OperationRead,OperationConfigure,OperationDiscover,"
                  "OperationReenumerateDevice,OperationRefreshDevice,OperationDiscoverChildren");
    // A refresh runs no discovery, so the children stay as they were.
    EXPECT_EQ(root->ChildCount(), 1u);
}

TEST_F(RefreshTest, FlagsSelectReadRebuildAndRecursion) {
    root->Refresh(Core::Device::RefreshSelf);  // read and rebuild, this device only
    EXPECT_EQ(root->getValueFor("Reads"), "1");
    EXPECT_EQ(a->getValueFor("Reads"), "");
    // The child was neither read nor rebuilt, so it has no operations bound at all.
    EXPECT_TRUE(a->Operations().empty());
    EXPECT_FALSE(root->Operations().empty());

    root->Refresh(Core::Device::RefreshChildren | Core::Device::RefreshRead);  // reads everywhere, no rebuild
    EXPECT_EQ(root->getValueFor("Reads"), "2");
    // This is the first read of b, while the root has now been read twice. The reads ran although
    // a and b had empty operation lists, and left those lists empty.
    EXPECT_EQ(b->getValueFor("Reads"), "1");
    EXPECT_TRUE(b->Operations().empty());

    a->SetAttribute("Wanted", "yes");
    // The attribute is set before the rebuild because the filter looks at the device when the list
    // is bound. Setting it afterwards would not add the operation to a list already built.
    a->Refresh(Core::Device::RefreshRebuild);  // the filter decides at binding time
    EXPECT_TRUE(a->hasOperation("OperationFilteredRead"));
    EXPECT_FALSE(root->hasOperation("OperationFilteredRead"));
}

TEST_F(RefreshTest, GenericPrototypesAreBoundAsTheyAreOnRebuildButFreshOnReenumerate) {
    root->Refresh(Core::Device::RefreshRebuild);
    auto bound = root->getOperation("OperationRefreshDevice");
    ASSERT_TRUE(bound);
    const auto& generic = Core::Device::GenericPrototypes();
    // The index follows the order in which the generic operations are bound: re-enumerate,
    // refresh, discover children. The refresh operation is therefore at 1.
    EXPECT_EQ(bound, generic[1]);
    EXPECT_NE(root->getOperation("OperationRead"), *root->ClassRegistry()->begin());  // a fresh instance

    root->Reenumerate(1);
    // A re-enumeration makes its own instance of the generic operation, where a rebuild binds the
    // shared prototype itself.
    EXPECT_NE(root->getOperation("OperationRefreshDevice"), generic[1]);
}

TEST_F(RefreshTest, ReenumerateRunsReadsAndDiscoveriesAddsAndRemoves) {
    // discovery finds "a" again and a new "c"; "x" (present before) is not found again
    auto x = Node<Refresh>("x");
    auto keepGeneric = boost::make_shared<Schema::GenericDevice>("Generic");
    // The root now has the children a, x and the generic device, in that order, and the discovery
    // below will report only one of them.
    root->AddChild(x);
    root->AddChild(keepGeneric);
    std::vector<std::string> ran;
    ReadOp::visit = [&ran](RNode& d, ReadOp&) {
        ran.push_back("read:" + d.Name());
        d.SetAttribute("Found", "yes");
        return Core::MakeStatus(1);
    };
    DiscoverOp::visit = [&ran](RNode& d, DiscoverOp&) {
        ran.push_back("discover:" + d.Name());
        if (d.Name() == "r") {
            // This new node is matched to the child of the same name that is already there, so the
            // old object stays and the new one is not added beside it.
            d.AddChild(Node<Refresh>("a"));
            d.AddChild(Node<Refresh>("c"));
        }
        return Core::MakeStatus(1);
    };
    // Returns false, so the operation never runs. What it records shows that the filter is asked
    // only after the read has set Found.
    FilteredRead::accept = [&ran](Core::Device& d) {
        ran.push_back("filter sees Found=" + d.getValueFor("Found"));
        return false;
    };
    root->Reenumerate(1);

    // the filter is evaluated when its turn comes, after the read ran
    EXPECT_EQ(ran, (std::vector<std::string>{"read:r", "discover:r", "filter sees Found=yes", "read:a",
                                             "discover:a", "filter sees Found=yes", "read:c", "discover:c",
                                             "filter sees Found=yes"}));
    std::vector<std::string> kids;
    for (auto& c : root->Children()) kids.push_back(c->getValueFor("Type") == "Generic" ? "generic" : c->Name());
    // Children that stay keep their places and new ones go to the end. The generic device stays
    // although the discovery did not report it, while x is dropped.
    EXPECT_EQ(kids, (std::vector<std::string>{"a", "generic", "c"}));
    EXPECT_TRUE(x->IsStale());
    EXPECT_FALSE(a->IsStale());
    EXPECT_EQ(a->ChildCount(), 0u);  // b was not rediscovered by a's discovery
    // The removed b is stale for good even though the fixture still holds a pointer to it.
    EXPECT_TRUE(b->IsStale());
    EXPECT_EQ(ConfigOp::runs, 0);
    EXPECT_EQ(OperationNames(*a),
              "OperationRead,OperationConfigure,OperationDiscover,"
              "OperationReenumerateDevice,OperationRefreshDevice,OperationDiscoverChildren");
}

TEST_F(RefreshTest, ReenumerateFlags) {
    // Counts discoveries on each device and reports the same children every time, so the tree
    // keeps its shape and the counters survive.
    DiscoverOp::visit = [](RNode& d, DiscoverOp&) {
        d.SetAttribute("Discovered", std::to_string(std::stoi("0" + d.getValueFor("Discovered")) + 1));
        if (d.Name() == "r") d.AddChild(Node<Refresh>("a"));
        if (d.Name() == "a") d.AddChild(Node<Refresh>("b"));
        return Core::MakeStatus(1);
    };
    root->Reenumerate(3);  // as 1
    EXPECT_EQ(root->getValueFor("Discovered"), "1");
    EXPECT_EQ(a->getValueFor("Discovered"), "1");  // through the generic DiscoverChildren
    // The root does not run its own discovery here, so its counter stays at 1 while those below go
    // up to 2.
    root->Reenumerate(2);  // children only
    EXPECT_EQ(root->getValueFor("Discovered"), "1");
    EXPECT_EQ(a->getValueFor("Discovered"), "2");
    // A count of 2 shows that b is the same object after both passes; a replacement would have
    // started again from nothing.
    EXPECT_EQ(b->getValueFor("Discovered"), "2");
}

TEST_F(RefreshTest, GenericOperationsPerformedThroughPerform) {
    root->Reenumerate(1);
    auto op = root->getOperation("OperationReenumerateDevice");
    ASSERT_TRUE(op);
    // A weak pointer watches the instance without keeping it alive.
    boost::weak_ptr<Core::DeviceOperation> weak = op;
    op->SetArgument("SomeArgument", "x");
    StatusPtr s = root->perform(op);
    EXPECT_EQ(s->getValue(), 1);
    EXPECT_EQ(s->getDescription(), "OperationReenumerateDevice");
    // the bound list was rebuilt while it ran; the performed instance lived on and was cleared
    EXPECT_NE(root->getOperation("OperationReenumerateDevice"), op);
    EXPECT_FALSE(op->hasArgument("SomeArgument"));
    op.reset();
    // Once op lets go the instance is gone, which proves that nothing in the device still refers
    // to it.
    EXPECT_TRUE(weak.expired());

    StatusPtr r = root->perform(root->getOperation("OperationRefreshDevice"));
    EXPECT_EQ(r->getDescription(), "OperationRefreshDevice");
    EXPECT_EQ(root->perform(root->getOperation("OperationDiscoverChildren"))->getValue(), 1);
}

TEST_F(RefreshTest, ARebuildDuringReenumerationLeavesEachOperationOnce) {
    // a read that fails its device and rebuilds operation lists while the bound list grows
    ReadOp::visit = [](RNode& d, ReadOp&) {
        // The read runs before the filtered read has its turn, so setting Wanted here makes that
        // filter accept during the same pass.
        d.SetAttribute("Wanted", "yes");
        // This asks for a rebuild while the list is still being put together. If it took effect at
        // that moment, operations could end up in the list twice.
        d.RebuildOperations();
        return Core::MakeStatus(1);
    };
    root->Reenumerate(1);
    EXPECT_EQ(OperationNames(*root),
              "OperationRead,OperationConfigure,OperationDiscover,OperationFilteredRead,"
              "OperationReenumerateDevice,OperationRefreshDevice,OperationDiscoverChildren");
    root->RebuildOperations();  // outside a re-enumeration it takes effect at once
    // Four class operations, the filtered one included because Wanted is still set, and the three
    // generic ones.
    EXPECT_EQ(root->Operations().size(), 7u);
}

TEST_F(RefreshTest, AClassOperationNamedAsAGenericOneKeepsTheGenericOut) {
    // The class operation takes the name of a generic one. Names are unique in a bound list, and
    // the class operation wins.
    ConfigOp::name = "OperationRefreshDevice";
    // The name appears once, at the place where the class operation was registered, and the
    // generic operation of that name is left out of the end of the list.
    const std::string expected =
        "OperationRead,OperationRefreshDevice,OperationDiscover,OperationReenumerateDevice,OperationDiscoverChildren";
    root->Refresh(Core::Device::RefreshRebuild);
    EXPECT_EQ(OperationNames(*root), expected);
    EXPECT_NE(root->getOperation("OperationRefreshDevice"), Core::Device::GenericPrototypes()[1]);
    root->Reenumerate(1);
    EXPECT_EQ(OperationNames(*root), expected);
    // Sharing the name does not make the engine run it: it is bound like before but still not
    // performed by a refresh or a re-enumeration.
    EXPECT_EQ(ConfigOp::runs, 0);
}

TEST_F(RefreshTest, BoundListsAreSearchedByTheNamesTheirOperationsGive) {
    // a name too long to be held in the instance, and one that others begin with
    const std::string longName = "OperationConfigure" + std::string(60, 'x');
    ConfigOp::name = longName;
    // OperationRead, OperationRefreshDevice and OperationReenumerateDevice all begin with this
    // name, so a search that compared only the beginning would find the wrong one.
    DiscoverOp::name = "OperationRe";
    // while the list is bound, the binding thread finds what was bound before (in place)
    std::vector<std::string> seen;
    // This filter belongs to the last class operation registered, so when it is asked the three
    // others are bound, while its own operation and the generic ones are not yet.
    FilteredRead::accept = [&seen, &longName](Core::Device& d) {
        for (const std::string& n : {std::string("OperationRead"), longName, std::string("OperationRe"),
                                     std::string("OperationRefreshDevice"), std::string("OperationFilteredRead")})
            if (d.hasOperation(n)) seen.push_back(n);
        return true;
    };
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        seen.clear();
        // The two ways of building a list must give the same view while binding and the same
        // lookups afterwards.
        if (rebuild)
            root->RebuildOperations();
        else
            root->Reenumerate(Core::Device::ReenumerateFull);
        EXPECT_EQ(seen, (std::vector<std::string>{"OperationRead", longName, "OperationRe"})) << rebuild;
        for (const std::string& n : {std::string("OperationRead"), longName, std::string("OperationRe"),
                                     std::string("OperationFilteredRead"), std::string("OperationRefreshDevice"),
                                     std::string("OperationDiscoverChildren")}) {
            EXPECT_TRUE(root->hasOperation(n)) << n;
            const Core::OperationPtr op = root->getOperation(n);
            ASSERT_TRUE(op) << n;
            EXPECT_EQ(op->Name(), n);
        }
        // Near misses must not be found: a shorter beginning, one character too few or too many,
        // the first 47 characters of the long name, and the empty name.
        for (const std::string& n : {std::string("OperationR"), std::string("OperationRea"), std::string("OperationReadX"),
                                     longName.substr(0, 47), std::string()})
            EXPECT_FALSE(root->hasOperation(n)) << n;
    }
    // the generic prototype itself is bound by a rebuild and found by its name
    EXPECT_EQ(root->getOperation("OperationRefreshDevice"), Core::Device::GenericPrototypes()[1]);
}

namespace {
struct BindTag {};
// A capability-bearing operation: records the device it was bound to.
class SinkOp : public Core::Prototype<SinkOp>, public Core::CapabilitySink {
public:
    std::string Name() const override { return "OperationSink"; }
    int Type() const override { return 1; }
    // Keeps only the address, so the device must outlive any use of boundTo.
    void BindDevice(Core::Device& device) override { boundTo = &device; }
    // Stays null until the operation is bound, so an operation made with Create alone can be told
    // from one made with CreateBound.
    const Core::Device* boundTo = nullptr;
};
class PlainOp : public Core::Prototype<PlainOp> {
public:
    std::string Name() const override { return "OperationPlain"; }
    int Type() const override { return 1; }
};
// Classes below a prototype's class: one keeps its base's Create, one makes another class.
class BelowSink : public SinkOp {};
// Inherits the capability interface but creates an object without it, so binding must go by the
// object that was made and not by the prototype.
class MakesPlain : public SinkOp {
public:
    Core::OperationPtr Create() const override { return boost::make_shared<PlainOp>(); }
};
}  // namespace

TEST_F(EngineTest, CreateBoundMakesWhatCreateMakesAndBindsCapabilityBearers) {
    auto device = Node<BindTag>("d");
    struct Case {
        Core::OperationPtr prototype;
        bool sink;
    };
    for (const Case& c : {Case{boost::make_shared<SinkOp>(), true}, Case{boost::make_shared<PlainOp>(), false},
                          Case{boost::make_shared<BelowSink>(), true}, Case{boost::make_shared<MakesPlain>(), false}}) {
        const Core::OperationPtr made = c.prototype->Create();
        const Core::OperationPtr bound = c.prototype->CreateBound(*device);
        ASSERT_TRUE(bound);
        // The result must be a new object, never the prototype itself.
        EXPECT_NE(bound, c.prototype);
        // Through a reference to a polymorphic class typeid gives the type of the actual object.
        // The two types must agree whichever class in the hierarchy supplied Create.
        const Core::DeviceOperation& a = *made;
        const Core::DeviceOperation& b = *bound;
        EXPECT_EQ(typeid(a), typeid(b));
        auto* sink = dynamic_cast<SinkOp*>(bound.get());
        EXPECT_EQ(sink != nullptr, c.sink);
        if (sink) {
            // CreateBound has already told the operation its device by the time it returns.
            EXPECT_EQ(sink->boundTo, device.get());
        }
    }
}

namespace {
// Filters for AppliesTo: one that refuses, one given as no filter at all.
class Refusing : public Core::Filter {
public:
    // Refuses every device, so an answer of true for an operation with this filter would show that
    // the filter was not asked.
    bool Accept(Core::Device&) override { return false; }
};
class RefusingOp : public Core::Prototype<RefusingOp> {
public:
    std::string Name() const override { return "OperationRefusing"; }
    int Type() const override { return 1; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<Refusing>(); }
};
class NoFilterOp : public Core::Prototype<NoFilterOp> {
public:
    std::string Name() const override { return "OperationNoFilter"; }
    int Type() const override { return 1; }
    // Gives an empty pointer, which stands for no restriction and must be handled without being
    // called through.
    Core::FilterPtr GetFilter() const override { return Core::FilterPtr(); }
};
// Below a class without a filter of its own, and below one with it.
class RefusingBelowPlain : public PlainOp {
public:
    Core::FilterPtr GetFilter() const override { return boost::make_shared<Refusing>(); }
};
class AcceptingBelowRefusing : public RefusingOp {
public:
    // The qualified call goes past RefusingOp to the default filter, so a class can lift a
    // restriction its base has set.
    Core::FilterPtr GetFilter() const override { return Core::DeviceOperation::GetFilter(); }
};
// Adds nothing, so the inherited GetFilter must still decide for it.
class BelowRefusing : public RefusingOp {};
}  // namespace

TEST_F(EngineTest, AppliesToAnswersWhatTheFilterOfTheObjectsOwnClassAnswers) {
    auto device = Node<BindTag>("d");
    struct Case {
        const char* what;
        Core::OperationPtr operation;
        bool applies;
    };
    const Case cases[] = {
        {"the default filter", boost::make_shared<PlainOp>(), true},
        {"a filter that refuses", boost::make_shared<RefusingOp>(), false},
        {"no filter given", boost::make_shared<NoFilterOp>(), true},
        {"a refusing filter below a class without one", boost::make_shared<RefusingBelowPlain>(), false},
        {"the default filter again below a refusing class", boost::make_shared<AcceptingBelowRefusing>(), true},
        {"a class that keeps its base's refusing filter", boost::make_shared<BelowRefusing>(), false},
    };
    for (const Case& c : cases) {
        // Names the case in the failure message, since all the cases share the same two
        // expectations.
        SCOPED_TRACE(c.what);
        const Core::FilterPtr filter = c.operation->GetFilter();
        // Works out the answer the long way, with an empty filter counted as acceptance. This
        // checks the table itself before AppliesTo is held against it.
        EXPECT_EQ(!filter || filter->Accept(*device), c.applies);
        EXPECT_EQ(c.operation->AppliesTo(*device), c.applies);
    }
}

TEST_F(RefreshTest, ClassRegistryIsEachDevicesOwnAlsoForACopy) {
    const Core::OperationRegistry* mine = root->ClassRegistry();
    // The registry is a part of the device object itself, so casting the device must lead to the
    // same address.
    EXPECT_EQ(mine, dynamic_cast<const Core::OperationRegistry*>(root.get()));
    const Core::DevicePtr copy = root->DeepCopy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ClassRegistry(), dynamic_cast<const Core::OperationRegistry*>(copy.get()));
    // If the copy still pointed into the original, its registry would be left dangling when the
    // original was destroyed.
    EXPECT_NE(copy->ClassRegistry(), mine);
    // Though the objects are separate, both list the same number of operations, as they are of the
    // same node class.
    EXPECT_EQ(copy->ClassRegistry()->size(), mine->size());
}

TEST_F(RefreshTest, FiltersAfterAnOperationThatMovedTheDeviceFindItsNewController) {
    auto first = boost::make_shared<Schema::GenericDevice>("arraycontroller");
    auto second = boost::make_shared<Schema::GenericDevice>("arraycontroller");
    auto node = Node<Refresh>("moved");
    first->AddChild(node);
    std::vector<const Core::Device*> seen;
    auto record = [&seen](Core::Device& d) {
        // Only addresses are recorded; first and second stay alive for the whole test, so
        // comparing them later is valid.
        seen.push_back(Core::NearestController(d).get());
        return true;
    };
    // Three of the four operations record, each when its own filter is asked, so one pass over the
    // list gives three entries.
    ReadOp::accept = record;
    ConfigOp::accept = record;
    FilteredRead::accept = record;
    ReadOp::visit = [&](RNode& d, ReadOp&) {
        // Asks the tree directly and not through NearestController, whose answer may be held for
        // the pass. The condition also keeps the node from being moved again once it has left the
        // first controller.
        if (Core::NearestOfType(d, "arraycontroller") == first) {
            // The visitor gets only a reference, while the tree needs a shared pointer. Taking it
            // before the removal also keeps the node alive between the two parents.
            const Core::DevicePtr self = d.weak_from_this().lock();
            first->RemoveChild(self);
            second->AddChild(self);
        }
        return Core::MakeStatus(1);
    };
    node->Reenumerate(Core::Device::ReenumerateFull);
    // The first filter is asked before the read runs and sees the old controller. The read then
    // moves the node, so answers remembered for the pass must be dropped after an operation has
    // run, or the later filters would still see the first one.
    EXPECT_EQ(seen, (std::vector<const Core::Device*>{first.get(), second.get(), second.get()}));
    seen.clear();
    node->RebuildOperations();
    // A rebuild only asks the filters and runs nothing, so all three see the controller the node
    // has now.
    EXPECT_EQ(seen, (std::vector<const Core::Device*>{second.get(), second.get(), second.get()}));
}
