/*
 * Checks event detection at two levels. The first tests give CompareTrees two trees built by hand
 * and read the resulting event devices back as attribute maps, in order. The monitor tests run the
 * longer path: a scripted discovery gives "w" the children named in a shared list,
 * AddEventCallback makes its passes over a copy of the tree, and the differences reach the
 * callback before the call returns. Changing the list after the setup makes the copy differ from
 * the live tree. The last test covers the lifetime of a copied root.
 */
#include "FakeClock.h"
#include "TestTree.h"

#include "core/Events.h"
#include "module/Registration.h"
#include "schema/ModRoot.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace kilntest;
using Core::AttributeMap;
using Core::DevicePtr;

namespace {
struct Ev {};
using EvNode = TestNode<Ev>;

// A controller-like node: changes below it carry its "UniqueID" as "NodeUniqueID".
class EventNode : public EvNode {
public:
    using EvNode::EvNode;
    bool IsEventNode() const override { return true; }
    // Returns the derived type, so that a clone still answers true to IsEventNode; an inherited
    // Clone would know nothing of this class.
    DevicePtr Clone() const override { return boost::make_shared<EventNode>(*this); }
};

// A node made without a "UniqueID" gets one from its place in the tree: below "h", node "c"
// becomes "h-c" and its child "a" becomes "h-c-a".
DevicePtr Make(const std::string& name, const AttributeMap& attributes = {}, bool eventNode = false) {
    DevicePtr node = eventNode ? DevicePtr(boost::make_shared<EventNode>(name)) : DevicePtr(Node<Ev>(name));
    for (const auto& a : attributes) node->SetAttribute(a.first, a.second);
    return node;
}

// Events as attribute maps, without the time stamp unless asked.
std::vector<AttributeMap> Records(const Core::DeviceList& events, bool keepStamp = false) {
    std::vector<AttributeMap> records;
    for (const DevicePtr& e : events) {
        AttributeMap a = e->Attributes();
        if (!keepStamp) a.erase("EventTimeStamp");
        records.push_back(a);
    }
    return records;
}

Core::DeviceList Compare(const DevicePtr& before, const DevicePtr& after) {
    Core::DeviceList events;
    Core::CompareTrees(Core::Attribute(), before, after, events);
    return events;
}
}  // namespace

TEST(CompareTrees, ChangedRemovedAndAddedAttributes) {
    FakeClock clock;
    DevicePtr before = Make("n", {{"UniqueID", "h-n"}, {"Status", "Ok"}, {"Gone", "x"}});
    DevicePtr after = Make("n", {{"UniqueID", "h-n"}, {"Status", "Failed"}, {"Added", "y"}});
    const auto records = Records(Compare(before, after), true);
    const std::string stamp = "2004:7:3:9:7:5";
    // The order is part of the check: attributes of the old node come first (Gone, Status), then
    // those found only in the new one (Added). A removed attribute has no "NewValue" and an added
    // one no "OldValue". The equal "UniqueID" gives no record.
    const std::vector<AttributeMap> expected = {
        {{"EventTimeStamp", stamp}, {"EventDeviceType", "testnode"}, {"Type", "Event"}, {"EventQualifier", "changed"},
         {"UniqueID", "h-n"}, {"AttributeName", "Gone"}, {"OldValue", "x"}},
        {{"EventTimeStamp", stamp}, {"EventDeviceType", "testnode"}, {"Type", "Event"}, {"EventQualifier", "changed"},
         {"UniqueID", "h-n"}, {"AttributeName", "Status"}, {"OldValue", "Ok"}, {"NewValue", "Failed"}},
        {{"EventTimeStamp", stamp}, {"EventDeviceType", "testnode"}, {"Type", "Event"}, {"EventQualifier", "changed"},
         {"UniqueID", "h-n"}, {"AttributeName", "Added"}, {"NewValue", "y"}},
    };
    EXPECT_EQ(records, expected);
    EXPECT_TRUE(Compare(before, before->DeepCopy()).empty());
}

TEST(CompareTrees, NewEventNodeWithChildComesFirstAndNamesTheNode) {
    DevicePtr before = Make("h", {{"UniqueID", "h"}});
    DevicePtr after = before->DeepCopy();
    DevicePtr controller = Make("c", {{"Model", "M"}}, true);
    after->AddChild(controller);
    controller->AddChild(Make("a"));
    const auto records = Records(Compare(before, after));
    ASSERT_EQ(records.size(), 2u);
    // A "new" record also carries the device's own attributes, here "Model". An event node names
    // itself, so both ids are "h-c", while its child below keeps its own id and names the
    // controller.
    EXPECT_EQ(records[0], (AttributeMap{{"Type", "Event"}, {"EventDeviceType", "testnode"}, {"EventQualifier", "new"},
                                        {"Model", "M"}, {"UniqueID", "h-c"}, {"NodeUniqueID", "h-c"}}));
    EXPECT_EQ(records[1], (AttributeMap{{"Type", "Event"}, {"EventDeviceType", "testnode"}, {"EventQualifier", "new"},
                                        {"UniqueID", "h-c-a"}, {"NodeUniqueID", "h-c"}}));

    // Watching the event node itself: its own records carry its identity too.
    DevicePtr changed = controller->DeepCopy();
    changed->SetAttribute("Model", "N");
    const auto own = Records(Compare(controller, changed));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].at("NodeUniqueID"), "h-c");
}

TEST(CompareTrees, DeletedSubtreeInPreOrderAfterMatchedAndBeforeNewChildren) {
    DevicePtr before = Make("h", {{"UniqueID", "h"}});
    DevicePtr gone = Make("b");
    before->AddChild(Make("a"));
    before->AddChild(gone);
    gone->AddChild(Make("g1"));
    gone->AddChild(Make("g2"));
    DevicePtr after = Make("h", {{"UniqueID", "h"}});
    // Placing "c" first moves "a" from position 0 to 1. No event is expected for "a", so children
    // must be matched by identity and not by position.
    after->AddChild(Make("c"));
    after->AddChild(Make("a"));

    std::vector<std::string> seen;
    for (const auto& r : Records(Compare(before, after))) seen.push_back(r.at("EventQualifier") + " " + r.at("UniqueID"));
    EXPECT_EQ(seen, (std::vector<std::string>{"deleted h-b", "deleted h-b-g1", "deleted h-b-g2", "new h-c"}));
    // No event node on the way: no "NodeUniqueID".
    for (const auto& r : Records(Compare(before, after))) EXPECT_EQ(r.count("NodeUniqueID"), 0u);
}

TEST(CompareTrees, TimeStampsWithoutLeadingZeros) {
    // Covers fields of one digit, fields of two digits, and midnight, where a zero field is still
    // written as a single 0.
    const std::pair<Platform::LocalTime, std::string> cases[] = {
        {{2004, 7, 3, 9, 7, 5}, "2004:7:3:9:7:5"},
        {{1999, 12, 31, 23, 59, 59}, "1999:12:31:23:59:59"},
        {{2010, 1, 1, 0, 0, 0}, "2010:1:1:0:0:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Core::EventTimeStamp(c.first), c.second);
}

// ---- the monitor, on a scripted hardware list under the watched node ----

namespace {
using Discover = ScriptedOp<Ev, 1>;
using Touch = ScriptedOp<Ev, 2>;

// Guards the list below, which tests rewrite and the discovery visit reads.
std::mutex hardwareMutex;
std::vector<std::string> hardware;  // the children the watched node "w" has

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        // The scripted operations keep their script in statics, so it is set anew before each
        // test; some tests replace Discover::visit with their own.
        Discover::Reset("OperationDiscoverScripted", Core::DeviceOperation::Discover);
        Touch::Reset("OperationTouch", Core::DeviceOperation::Configure);
        Discover::visit = [](EvNode& device, Discover&) {
            // Only "w" gets children. Without the name check, every visited device would add the
            // same list below itself.
            if (device.Name() == "w") {
                std::lock_guard<std::mutex> guard(hardwareMutex);
                for (const std::string& name : hardware) device.AddChild(Node<Ev>(name));
            }
            return Core::MakeStatus(1);
        };
        static bool registered = false;
        if (!registered) {
            Core::RegisterOperation<EvNode, Discover>();
            Core::RegisterOperation<EvNode, Touch>();
        }
        registered = true;
        {
            std::lock_guard<std::mutex> guard(hardwareMutex);
            // Has to be set before Reenumerate, which fills the live tree: "w" then starts with
            // "d1" as its child.
            hardware = {"d1"};
        }
        top = Make("top", {{"UniqueID", "top"}});
        watched = Make("w", {}, true);
        top->AddChild(watched);
        watched->Reenumerate(Core::Device::ReenumerateFull);
        top->RebuildOperations();
    }

    // Appends to a plain vector without a lock, so it suits monitors that finish before
    // AddEventCallback returns.
    Core::EventCallback Collect(int repeat) {
        Core::EventCallback record;
        record.interval = 5;
        record.repeatCount = repeat;
        record.callback = [this](const DevicePtr& e) { events.push_back(e->Attributes()); };
        return record;
    }

    FakeClock clock;
    DevicePtr top, watched;
    std::vector<AttributeMap> events;
};
}  // namespace

TEST_F(MonitorTest, RepeatCountsPassesAndTheLiveTreeStaysAsItWas) {
    const std::string before = top->toXML();
    const int runsBefore = Discover::runs;
    watched->AddEventCallback(Collect(0));
    // A repeat count of 0 means no pass at all: not even one discovery runs.
    EXPECT_EQ(Discover::runs, runsBefore);
    EXPECT_TRUE(events.empty());

    {
        // The scope must close before AddEventCallback: the discovery visit takes the same mutex
        // during that call, and holding it here would deadlock.
        std::lock_guard<std::mutex> guard(hardwareMutex);
        hardware = {"d2"};
    }
    watched->AddEventCallback(Collect(1));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("EventQualifier"), "deleted");
    EXPECT_EQ(events[0].at("UniqueID"), "top-w-d1");
    EXPECT_EQ(events[1].at("EventQualifier"), "new");
    EXPECT_EQ(events[1].at("UniqueID"), "top-w-d2");
    EXPECT_EQ(events[1].at("NodeUniqueID"), "top-w");
    EXPECT_EQ(events[1].at("EventTimeStamp"), "2004:7:3:9:7:5");
    // One pass at interval 5 sleeps 5000 ms on the fake clock.
    EXPECT_EQ(clock.Slept(), 5000u);

    events.clear();
    // Each monitor starts from the live tree; later passes compare with the copy's last state.
    watched->AddEventCallback(Collect(3));
    // The first of the three passes reports "d1" deleted and "d2" new. The other two find "d2"
    // again and add nothing, so the total stays at 2.
    EXPECT_EQ(events.size(), 2u);
    // The clock runs on from the earlier monitor: 5000 + 3 * 5000 = 20000 ms, so passes without
    // events sleep as well.
    EXPECT_EQ(clock.Slept(), 5000u + 3 * 5000u);
    EXPECT_EQ(top->toXML(), before);
}

TEST_F(MonitorTest, EndsWhenTheWatchedDeviceLeavesTheLiveTree) {
    int passes = 0;
    // Adds no children, so the first pass of a monitor finds "d1" gone and sends an event. The
    // live tree keeps "d1", so the next monitor starts with it again and its callback is sure to
    // fire.
    Discover::visit = [&passes](EvNode& device, Discover&) {
        if (device.Name() == "w") ++passes;
        return Core::MakeStatus(1);
    };
    Core::EventCallback record = Collect(5);
    watched->AddEventCallback(record);
    EXPECT_EQ(passes, 5);

    passes = 0;
    // Detaches the watched device on the first event, while its monitor is running; the fixture's
    // pointer keeps the device alive. Of the five passes asked for, only one takes place.
    record.callback = [this](const DevicePtr&) { top->RemoveChild(watched); };
    {
        std::lock_guard<std::mutex> guard(hardwareMutex);
        hardware = {"d3"};
    }
    watched->AddEventCallback(record);
    EXPECT_EQ(passes, 1);
    // A device in no tree starts no monitor.
    watched->AddEventCallback(record);
    EXPECT_EQ(passes, 1);
}

TEST_F(MonitorTest, TheCopyRunsItsOwnOperationInstances) {
    // An operation run on the copy that reaches its parent's bound instance.
    Discover::visit = [](EvNode& device, Discover&) {
        if (DevicePtr up = device.parent())
            if (Core::OperationPtr touch = up->getOperation("OperationTouch")) touch->SetArgument("From", "monitor");
        return Core::MakeStatus(1);
    };
    Core::OperationPtr liveTouch = top->getOperation("OperationTouch");
    ASSERT_TRUE(liveTouch);

    Core::MonitorCopy copy = Core::CopyForMonitor(watched);
    ASSERT_TRUE(copy.watched);
    EXPECT_NE(copy.watched, watched);
    // The id still starts with "top", so the copy takes in the tree above the watched device and
    // not just its subtree.
    EXPECT_EQ(copy.watched->getValueFor("UniqueID"), "top-w");
    // Holds the addresses of the live instances; an operation shared between the live tree and the
    // copy would be found here.
    std::vector<Core::DeviceOperation*> live;
    for (const DevicePtr& d : {top, watched}) for (const auto& op : d->Operations()) live.push_back(op.get());
    for (const DevicePtr& d : {copy.top, copy.watched})
        for (const auto& op : d->Operations()) EXPECT_EQ(std::count(live.begin(), live.end(), op.get()), 0) << op->Name();

    // During both passes "w" in the copy sets "From" on its parent's operation. If the copied
    // parent still held the live instance, the argument would show up on liveTouch.
    watched->AddEventCallback(Collect(2));
    EXPECT_FALSE(liveTouch->hasArgument("From"));
}

TEST(RootCopy, IsFreedWithItsLastOwner) {
    auto root = boost::make_shared<Schema::ModRoot>();
    root->SetSelf(root);
    root->AddChild(Node<Ev>("s"));
    DevicePtr copy = root->DeepCopy();
    EXPECT_EQ(copy->Self(), copy);
    // After the reset only the weak pointer is left. Expiry shows that what Self() returns is not
    // kept as an owning pointer inside the root, which would form a cycle and keep the root alive.
    Core::DeviceWeakPtr weak = copy;
    copy.reset();
    EXPECT_TRUE(weak.expired());
}
