/*
 * Checks which devices a search returns and in what order, using a small tree of root, a with its
 * child a1, and b. Criteria are attributes or operation names, and a device must meet all those
 * added to the finder. The fixture gives the devices attributes and operations that differ just
 * enough for each rule to select a different set.
 */
#include "TestTree.h"

#include "core/DeviceFinder.h"
#include "module/Registration.h"

#include <gtest/gtest.h>

using namespace kilntest;

namespace {
struct F {};
class FinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        root = Node<F>("root");
        a = Node<F>("a");
        a1 = Node<F>("a1");
        b = Node<F>("b");
        root->AddChild(a);
        a->AddChild(a1);
        root->AddChild(b);
        a->SetAttribute("Kind", "x");
        a1->SetAttribute("Kind", "x");
        b->SetAttribute("Kind", "x");
        b->SetAttribute("Empty", "");
        // Only b has its operations built, which is why a search for OperationRefreshDevice finds
        // b alone although a and a1 share its Kind.
        b->RebuildOperations();
    }
    boost::shared_ptr<TestNode<F>> root, a, a1, b;
};
std::vector<std::string> Names(const Core::DeviceList& l) {
    std::vector<std::string> n;
    for (auto& d : l) n.push_back(d->Name());
    return n;
}
}  // namespace

TEST_F(FinderTest, NoCriteriaFindsEveryLiveDeviceInPreOrder) {
    DeviceFinder finder(root);
    EXPECT_EQ(finder.findFirst(), root);
    Core::DeviceList all;
    finder.findAll(all);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"root", "a", "a1", "b"}));
}

TEST_F(FinderTest, FirstIsShallowestThenEarliestSibling) {
    DeviceFinder finder(root);
    finder.Add(Core::Attribute("Kind", "x"));
    EXPECT_EQ(finder.findFirst(), a);
    Core::DeviceList all;
    finder.findAll(all);
    // The root has no Kind and is left out, yet the search goes on below it; a1 comes before b
    // because a's branch is finished first.
    EXPECT_EQ(Names(all), (std::vector<std::string>{"a", "a1", "b"}));
}

TEST_F(FinderTest, CriteriaRules) {
    struct Row {
        std::vector<Core::Attribute> attributes;
        std::vector<std::string> operations;
        std::vector<std::string> found;
    };
    const Row rows[] = {
        {{{"Empty", ""}}, {}, {"b"}},                        // empty value never matches an absent attribute
        {{{"kind", "x"}}, {}, {}},                           // names compare case-sensitively
        {{{"Kind", "X"}}, {}, {}},                           // and values
        {{{"Kind", "x"}, {"Kind", "x"}}, {}, {"a", "a1", "b"}},  // a repeated criterion is required twice
        {{{"Kind", "x"}}, {"OperationRefreshDevice"}, {"b"}},
        {{}, {"OperationNone"}, {}},
    };
    for (const Row& r : rows) {
        // Criteria add up within a finder, so each row needs a new one.
        DeviceFinder finder(root);
        for (auto& c : r.attributes) finder.Add(c);
        for (auto& o : r.operations) finder.Add(o);
        Core::DeviceList all;
        finder.findAll(all);
        EXPECT_EQ(Names(all), r.found);
    }
}

TEST_F(FinderTest, StaleDevicesNeverMatchButAreSearchedBelow) {
    // a stale device with a live child below it (as a copy being compared would hold)
    struct Peek : TestNode<F> {
        using TestNode<F>::TestNode;
        using TestNode<F>::SetStale;
    };
    auto top = boost::make_shared<Peek>("top");
    auto below = Node<F>("below");
    top->AddChild(below);
    // Marks only this device, after the child was added, so the child stays live and can still
    // match.
    top->SetStale(true);
    DeviceFinder finder(top);
    EXPECT_EQ(finder.findFirst(), below);
    Core::DeviceList all;
    finder.findAll(all);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"below"}));

    DeviceFinder none{Core::DevicePtr()};
    EXPECT_FALSE(none.findFirst());
    none.findAll(all);
    // The list still holds the one device from the search before: a finder without a root adds
    // nothing and does not clear the caller's list.
    EXPECT_EQ(all.size(), 1u);
}
