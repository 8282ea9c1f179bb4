#include "TestTree.h"

#include "core/GenericDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace kilntest;

namespace {
struct T {};
using N = TestNode<T>;
}  // namespace

TEST(DeviceTree, AttributesAbsentEmptyAndOrdered) {
    auto d = Node<T>("d");
    EXPECT_EQ(d->getValueFor("Missing"), "");
    EXPECT_FALSE(d->hasAttribute("Missing"));
    d->SetAttribute("b", "2");
    d->SetAttribute("a", "");
    d->SetAttribute("b", "3");
    EXPECT_TRUE(d->hasAttribute("a"));  // the setter stores empty values; callers skip them
    std::string order;
    for (const auto& kv : d->Attributes()) order += kv.first + "=" + kv.second + ";";
    EXPECT_EQ(order, "Type=testnode;a=;b=3;");
    d->RemoveAttribute("a");
    d->RemoveAttribute("nothing");
    EXPECT_FALSE(d->hasAttribute("a"));
}

// Names keep std::string's byte order (high bytes after low ones, a prefix first, a zero byte
// like any other), and a read or write by a view of part of a longer text finds exactly the
// name in view.
TEST(DeviceTree, NamesKeepByteOrderAndAreFoundByView) {
    const std::vector<std::string> names = {"b", "B", "a", "ab", "a\xff", "a\x7f", std::string("a\0b", 3),
                                            std::string("a\0", 2), "\xe9t", "Type", "TypeX", "Typ", ""};
    auto d = Node<T>("d");
    for (const std::string& name : names) d->SetAttribute(name, "v" + name);
    std::set<std::string> expected(names.begin(), names.end());
    std::vector<std::string> order;
    for (const auto& kv : d->Attributes()) {
        order.push_back(kv.first);
        EXPECT_EQ(kv.second, "v" + kv.first);
    }
    EXPECT_EQ(order, std::vector<std::string>(expected.begin(), expected.end()));

    const std::string record = "TypeXUseableBlocks=42;";
    const std::string_view type(record.data(), 4), typeX(record.data(), 5), blocks(record.data() + 5, 13),
        value(record.data() + 19, 2);
    EXPECT_EQ(d->getValueFor(type), "vType");
    EXPECT_EQ(d->getValueFor(typeX), "vTypeX");
    EXPECT_TRUE(d->hasAttributeValue(typeX, "vTypeX"));
    EXPECT_FALSE(d->hasAttribute(blocks));
    d->SetAttribute(blocks, value);
    EXPECT_EQ(d->getValueFor("UseableBlocks"), "42");
    EXPECT_TRUE(d->hasAttributeValue("UseableBlocks", std::string("42")));
    EXPECT_FALSE(d->hasAttributeValue("UseableBlocks", "4"));
    EXPECT_EQ(d->AttributesNamed({"UseableBlocks", "Typ", "Missing"}),
              (Core::AttributeMap{{"Typ", "vTyp"}, {"UseableBlocks", "42"}}));
    d->RemoveAttribute(std::string_view(record.data(), 3));
    EXPECT_FALSE(d->hasAttribute("Typ"));
    EXPECT_TRUE(d->hasAttribute("Type"));
    EXPECT_TRUE(d->hasAttribute(std::string("a\0", 2)));
    EXPECT_FALSE(d->hasAttribute(std::string("a\0c", 3)));
    EXPECT_FALSE(d->hasAttribute("a\x80"));
}

// Reads and writes remember where names were found; whatever the map went through since, each
// answer is the one a plain map gives. Names of few lengths and bytes share the remembered
// places, a copy starts from its original's, and the empty name goes through the search.
TEST(DeviceTree, AttributeAnswersAreAPlainMapsThroughEveryChange) {
    std::mt19937 random(11);
    std::vector<std::string> names = {"", "Type"};
    const char bytes[] = {'A', 'a', 'z', '\0', '\xff'};
    while (names.size() < 150) {
        std::string n;
        const std::size_t length = 1 + random() % 12;
        for (std::size_t i = 0; i < length; ++i) n += bytes[random() % 5];
        names.push_back(n);
    }
    auto d = Node<T>("d");
    std::map<std::string, std::string> plain = {{"Type", "testnode"}};
    boost::shared_ptr<Core::Device> copy;
    std::map<std::string, std::string> copied;
    for (int step = 0; step < 40000; ++step) {
        const std::string& name = names[random() % names.size()];
        const std::string value = std::to_string(random() % 4);
        switch (random() % 6) {
            case 0:
            case 1:
                d->SetAttribute(name, value);
                plain[name] = value;
                break;
            case 2:
                d->RemoveAttribute(name);
                plain.erase(name);
                break;
            case 3: {
                const auto it = plain.find(name);
                ASSERT_EQ(d->getValueFor(name), it == plain.end() ? std::string() : it->second) << step;
                break;
            }
            case 4:
                ASSERT_EQ(d->hasAttribute(name), plain.count(name) == 1) << step;
                break;
            default: {
                const auto it = plain.find(name);
                ASSERT_EQ(d->hasAttributeValue(name, value), it != plain.end() && it->second == value) << step;
            }
        }
        if (step % 500 == 0) {
            const Core::AttributeMap held = d->Attributes();
            const std::map<std::string, std::string> answered(held.begin(), held.end());
            ASSERT_EQ(answered, plain) << step;
            ASSERT_TRUE(std::is_sorted(held.begin(), held.end(),
                                       [](const auto& a, const auto& b) { return a.first < b.first; }));
        }
        if (step % 4000 == 0) {
            if (copy) {
                for (const std::string& n : names) {
                    const auto it = copied.find(n);
                    ASSERT_EQ(copy->getValueFor(n), it == copied.end() ? std::string() : it->second) << n;
                }
            }
            copy = d->DeepCopy();
            copied = plain;
        }
    }
}

// The map's name order is std::string's: pairs of names sharing prefixes of every length up
// to three compare steps, differing in one byte anywhere (high bytes and zero bytes included),
// or one a prefix of the other.
TEST(DeviceTree, NameOrderIsTheOrderOfStdString) {
    std::mt19937 random(7);
    const char bytes[] = {'A', 'B', 'a', 'b', '\0', '\x7f', '\x80', '\xff'};
    const Core::NameOrder order;
    for (int round = 0; round < 20000; ++round) {
        std::string a, b;
        const std::size_t length = random() % 26;
        for (std::size_t i = 0; i < length; ++i) a += bytes[random() % 8];
        b = a.substr(0, random() % (length + 1));
        const std::size_t other = random() % 26;
        while (b.size() < other) b += bytes[random() % 8];
        if (round % 5 == 0) b = a;
        ASSERT_EQ(order(a, b), a < b) << round;
        ASSERT_EQ(order(b, a), b < a) << round;
    }
}

TEST(DeviceTree, AddChildSetsPathAndUniqueId) {
    auto root = Node<T>("R");
    auto mid = Node<T>("M");
    auto leaf = Node<T>("L");
    EXPECT_EQ(root->toString(), "R");
    root->AddChild(mid);
    mid->AddChild(leaf);
    EXPECT_EQ(leaf->toString(), "R-M-L");
    EXPECT_EQ(mid->getValueFor("UniqueID"), "R-M");
    EXPECT_EQ(leaf->getValueFor("UniqueID"), "R-M-L");
    EXPECT_EQ(leaf->parent(), mid);
    EXPECT_EQ(mid->Self(), mid);
    EXPECT_FALSE(root->hasParent());
    EXPECT_FALSE(root->Self());  // not in a tree
}

TEST(DeviceTree, EmptyPathGivesNoUniqueId) {
    auto root = Node<T>("");
    auto child = Node<T>("");
    root->AddChild(child);
    // path "-" is not empty, so a nameless child under a nameless parent still gets one
    EXPECT_EQ(child->getValueFor("UniqueID"), "-");
    // a generic device named by its address under a nameless detached root
    auto top = boost::make_shared<Schema::GenericDevice>("x");
    auto kid = boost::make_shared<Schema::GenericDevice>("y");
    top->AddChild(kid);
    EXPECT_EQ(kid->getValueFor("UniqueID"), top->Name() + "-" + kid->Name());
}

TEST(DeviceTree, AddingTheSameDeviceMergesIntoTheExistingChild) {
    auto parent = Node<T>("P");
    auto first = Node<T>("A");
    auto other = Node<T>("B");
    parent->AddChild(first);
    parent->AddChild(other);
    auto grandchild = Node<T>("G");
    first->AddChild(grandchild);
    first->SetAttribute("OnlyOld", "kept");
    first->SetAttribute("Shared", "old");
    Core::Device::MarkSubtreeStale(*grandchild);  // unrelated: a stale grandchild stays

    // stale mark set as by a re-enumeration of the parent
    auto again = Node<T>("A");
    again->SetAttribute("Shared", "new");
    again->SetAttribute("Empty", "");
    parent->AddChild(again);

    ASSERT_EQ(parent->ChildCount(), 2u);
    EXPECT_EQ(parent->Children()[0], first);  // same place, same object
    EXPECT_EQ(first->merges, 1);
    EXPECT_EQ(first->lastMerged, again.get());
    EXPECT_EQ(first->getValueFor("OnlyOld"), "kept");
    EXPECT_EQ(first->getValueFor("Shared"), "new");
    EXPECT_TRUE(first->hasAttribute("Empty"));  // merged values are copied as they are
    EXPECT_EQ(first->getValueFor("UniqueID"), "P-A");
    EXPECT_EQ(first->ChildCount(), 1u);
    EXPECT_FALSE(again->hasParent());
}

TEST(DeviceTree, MergeClearsTheStaleMark) {
    auto parent = Node<T>("P");
    struct Peek : N {
        using N::N;
        using N::SetStale;
    };
    auto p2 = boost::make_shared<Peek>("C2");
    parent->AddChild(p2);
    p2->SetStale(true);
    EXPECT_TRUE(p2->IsStale());
    parent->AddChild(boost::make_shared<Peek>("C2"));
    EXPECT_FALSE(p2->IsStale());
}

TEST(DeviceTree, HasChildUsesTheArgumentsIdentityRule) {
    auto parent = Node<T>("P");
    parent->AddChild(Node<T>("A"));
    EXPECT_TRUE(parent->hasChild(*Node<T>("A")));
    EXPECT_FALSE(parent->hasChild(*Node<T>("B")));
    // a generic device without "UniqueID" is never the same as anything
    EXPECT_FALSE(parent->hasChild(Schema::GenericDevice("testnode")));
}

TEST(DeviceTree, RemoveChildMarksTheSubtreeStaleAndDetaches) {
    auto parent = Node<T>("P");
    auto a = Node<T>("A");
    auto b = Node<T>("B");
    auto c = Node<T>("C");
    auto aa = Node<T>("AA");
    parent->AddChild(a);
    parent->AddChild(b);
    parent->AddChild(c);
    a->AddChild(aa);

    parent->RemoveChild(Node<T>("B"));  // not a child (another object): nothing changes
    ASSERT_EQ(parent->ChildCount(), 3u);

    parent->RemoveChild(a);
    ASSERT_EQ(parent->ChildCount(), 2u);
    EXPECT_EQ(parent->Children()[0], b);
    EXPECT_EQ(parent->Children()[1], c);
    for (auto* d : {static_cast<Core::Device*>(a.get()), static_cast<Core::Device*>(aa.get())}) {
        EXPECT_TRUE(d->IsStale());
        EXPECT_TRUE(d->Attributes().empty());
        EXPECT_TRUE(d->Operations().empty());
    }
    EXPECT_FALSE(a->hasParent());
    EXPECT_EQ(a->ChildCount(), 0u);
    EXPECT_FALSE(aa->hasParent());
}

TEST(DeviceTree, DestroyingAParentDetachesChildrenHeldElsewhere) {
    boost::shared_ptr<N> kept;
    {
        auto parent = Node<T>("P");
        kept = Node<T>("K");
        parent->AddChild(kept);
    }
    EXPECT_FALSE(kept->hasParent());
    EXPECT_TRUE(kept->IsStale());
    EXPECT_EQ(kept->toString(), "K");
}

TEST(DeviceTree, DeepCopyCopiesAttributesOperationsAndStructure) {
    auto root = Node<T>("R");
    auto a = Node<T>("A");
    auto b = Node<T>("B");
    auto g = boost::make_shared<Schema::GenericDevice>("Generic");
    root->AddChild(a);
    a->AddChild(b);
    a->AddChild(g);
    a->SetAttribute("X", "1");
    root->RebuildOperations();
    a->RebuildOperations();

    Core::DevicePtr copy = root->DeepCopy();
    EXPECT_FALSE(copy->hasParent());
    ASSERT_EQ(copy->ChildCount(), 1u);
    Core::DevicePtr ca = copy->Children()[0];
    EXPECT_NE(ca, a);
    EXPECT_EQ(ca->parent(), copy);
    EXPECT_EQ(ca->Attributes(), a->Attributes());  // "UniqueID" included
    EXPECT_EQ(ca->Operations(), a->Operations());  // the same instances
    EXPECT_EQ(ca->Name(), "A");
    ASSERT_EQ(ca->ChildCount(), 2u);
    EXPECT_EQ(ca->Children()[0]->parent(), ca);
    EXPECT_NE(ca->Children()[1]->Name(), g->Name());  // a generic device is named by its address
    EXPECT_EQ(ca->Children()[1]->getValueFor("Type"), "Generic");
    EXPECT_EQ(ca->toString(), "R-A");
}

namespace {
struct Sharing {};
using SharingRead = ScriptedOp<Sharing, 1>;
}  // namespace

// A copy shares what it copied with its original until one of them changes it: every change
// made to either side afterwards stays on that side, and a snapshot of the attributes stays as
// it was taken.
TEST(DeviceTree, ChangesAfterADeepCopyStayOnTheirOwnSide) {
    SharingRead::Reset("OperationSharingRead", 0);
    Core::RegisterOperation<TestNode<Sharing>, SharingRead>();
    using Change = std::function<void(const Core::DevicePtr& root, const Core::DevicePtr& a)>;
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"value changed", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->SetAttribute("X", "2"); }},
        {"value set as it was", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->SetAttribute("X", "1"); }},
        {"attribute added", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->SetAttribute("Y", "1"); }},
        {"attribute removed", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->RemoveAttribute("X"); }},
        {"absent attribute removed", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->RemoveAttribute("Q"); }},
        {"twin merged",
         [](const Core::DevicePtr& root, const Core::DevicePtr&) {
             auto twin = Node<Sharing>("A");
             twin->SetAttribute("X", "9");
             twin->SetAttribute("Y", "9");
             root->AddChild(twin);
         }},
        {"removed from the tree", [](const Core::DevicePtr& root, const Core::DevicePtr& a) { root->RemoveChild(a); }},
        {"operations rebuilt after removal",
         [](const Core::DevicePtr& root, const Core::DevicePtr& a) {
             root->RemoveChild(a);
             a->RebuildOperations();
         }},
    };
    const Core::AttributeMap before{{"Type", "testnode"}, {"UniqueID", "R-A"}, {"X", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = Node<Sharing>("R");
        auto a = Node<Sharing>("A");
        root->AddChild(a);
        a->AddChild(Node<Sharing>("B"));
        a->SetAttribute("X", "1");
        a->RebuildOperations();
        ASSERT_EQ(a->Attributes(), before);
        const Core::OperationList operations = a->Operations();
        ASSERT_FALSE(operations.empty());

        const auto snapshot = a->AttributesSnapshot();
        const Core::DevicePtr copy = root->DeepCopy();
        const Core::DevicePtr ca = copy->Children()[0];
        c.change(root, a);
        EXPECT_EQ(ca->Attributes(), before);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(*snapshot, before);
        EXPECT_EQ(ca->Operations(), operations);
        EXPECT_FALSE(ca->IsStale());
        EXPECT_EQ(ca->Children()[0]->getValueFor("UniqueID"), "R-A-B");

        // and the copy's own changes stay on the copy, a copy of the copy keeping what it took
        const Core::AttributeMap original = a->Attributes();
        const Core::DevicePtr secondRoot = copy->DeepCopy();
        const Core::DevicePtr second = secondRoot->Children()[0];
        ca->SetAttribute("X", "c");
        ca->SetAttribute("Z", "c");
        EXPECT_EQ(a->Attributes(), original);
        EXPECT_EQ(second->Attributes(), before);
        ca->RemoveAttribute("Z");
        second->SetAttribute("X", "s");
        EXPECT_EQ(ca->getValueFor("X"), "c");
        EXPECT_FALSE(ca->hasAttribute("Z"));
        EXPECT_EQ(*snapshot, before);
    }
}

TEST(DeviceTree, ValidityByte) {
    auto g = boost::make_shared<Schema::GenericDevice>("x");
    EXPECT_TRUE(g->IsValid());
    Core::NullFilter filter;
    EXPECT_TRUE(filter.IsValid());
}

// The "Type" a device answers for is always the one its attributes hold: after sets, removals,
// merges, copies and removal from the tree, asked in each way a search asks.
TEST(DeviceTree, TheTypeAnsweredIsTheTypeHeld) {
    using Change = std::function<void(const Core::DevicePtr& root, const Core::DevicePtr& a)>;
    const struct {
        const char* what;
        Change change;
        const char* type;  // nullptr: none
    } cases[] = {
        {"as made", [](const Core::DevicePtr&, const Core::DevicePtr&) {}, "testnode"},
        {"set", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->SetAttribute("Type", "array"); }, "array"},
        {"set empty", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->SetAttribute(Core::Attribute("Type", "")); }, ""},
        {"removed", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->RemoveAttribute("Type"); }, nullptr},
        {"another removed", [](const Core::DevicePtr&, const Core::DevicePtr& a) { a->RemoveAttribute("X"); }, "testnode"},
        {"a twin of another type merged",
         [](const Core::DevicePtr& root, const Core::DevicePtr&) {
             auto twin = Node<Sharing>("A");
             twin->SetAttribute("Type", "logicaldrive");
             root->AddChild(twin);
         },
         "logicaldrive"},
        {"removed from the tree", [](const Core::DevicePtr& root, const Core::DevicePtr& a) { root->RemoveChild(a); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = Node<Sharing>("R");
        auto a = Node<Sharing>("A");
        root->AddChild(a);
        a->SetAttribute("X", "1");
        const Core::DevicePtr copy = root->DeepCopy();
        c.change(root, a);
        const Core::AttributeMap held = a->Attributes();
        const auto it = held.find("Type");
        ASSERT_EQ(it != held.end(), c.type != nullptr);
        EXPECT_EQ(a->hasAttribute("Type"), c.type != nullptr);
        EXPECT_EQ(a->getValueFor("Type"), c.type ? c.type : "");
        EXPECT_EQ(a->hasAttributeValue("Type", c.type ? c.type : ""), c.type != nullptr);
        EXPECT_FALSE(a->hasAttributeValue("Type", "nothing of the kind"));
        // the copy keeps what it took
        const Core::DevicePtr ca = copy->Children()[0];
        EXPECT_EQ(ca->getValueFor("Type"), "testnode");
        EXPECT_TRUE(ca->hasAttributeValue("Type", "testnode"));
        EXPECT_EQ(ca->DeepCopy()->getValueFor("Type"), "testnode");
    }
}

// A twin found again merges into the device held: its values replace those held, names it
// adds take their places in name order, names it lacks stay; a twin holding nothing new writes
// nothing, so what was shared stays shared.
TEST(DeviceTree, AMergedTwinWritesOnlyWhatDiffers) {
    using Map = Core::AttributeMap;
    const Map held{{"B", "1"}, {"Type", "testnode"}, {"UniqueID", "R-A"}, {"X", "1"}, {"Z", "z"}};
    const struct {
        const char* what;
        Map twin;  // besides its "Type"
        Map expected;
        bool written;
    } cases[] = {
        {"nothing besides its type", {}, held, false},
        {"a value as held", {{"X", "1"}, {"Z", "z"}}, held, false},
        {"a value changed", {{"X", "2"}},
         {{"B", "1"}, {"Type", "testnode"}, {"UniqueID", "R-A"}, {"X", "2"}, {"Z", "z"}}, true},
        {"names added first, between and last", {{"A", "n"}, {"Y", "n"}, {"zz", "n"}},
         {{"A", "n"}, {"B", "1"}, {"Type", "testnode"}, {"UniqueID", "R-A"}, {"X", "1"}, {"Y", "n"}, {"Z", "z"},
          {"zz", "n"}},
         true},
        {"a change after a name added", {{"C", "n"}, {"Z", "2"}},
         {{"B", "1"}, {"C", "n"}, {"Type", "testnode"}, {"UniqueID", "R-A"}, {"X", "1"}, {"Z", "2"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = Node<Sharing>("R");
        auto a = Node<Sharing>("A");
        root->AddChild(a);
        a->SetAttribute("Z", "z");
        a->SetAttribute("X", "1");
        a->SetAttribute("B", "1");
        ASSERT_EQ(a->Attributes(), held);
        const auto snapshot = a->AttributesSnapshot();
        auto twin = Node<Sharing>("A");
        for (const auto& attribute : c.twin) twin->SetAttribute(attribute.first, attribute.second);
        root->AddChild(twin);
        ASSERT_EQ(root->Children().size(), 1u);
        EXPECT_EQ(a->Attributes(), c.expected);
        EXPECT_EQ(a->AttributesSnapshot() != snapshot, c.written);
        EXPECT_EQ(*snapshot, held);
        for (const auto& attribute : c.expected) EXPECT_EQ(a->getValueFor(attribute.first), attribute.second);
    }
}
