// Threads sharing one bound capability operation, as Java threads may: setting and clearing
// arguments, reading capabilities (the first read publishes) and performing at once. Each run
// sees one set of arguments from its start to its end, and nothing races.
#include "TestTree.h"

#include "core/CapabilityStack.h"
#include "module/Registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace kilntest;
using Core::Choice;

namespace {
// An empty tag that makes TestNode<Shared> a type of its own, so the operation below is registered
// for this node class alone.
struct Shared {};
using SharedNode = TestNode<Shared>;

// Atomic because runs finish on several threads, and on the same operation object.
std::atomic<int> runs{0};
std::atomic<int> torn{0};  // runs whose arguments changed under them

// A routing capability operation whose run checks that its arguments hold still.
class Layout : public TestVisitor<Shared>, public Core::CapabilityStack, public Core::Prototype<Layout> {
public:
    std::string Name() const override { return "OperationLayout"; }
    int Type() const override { return Configure; }
    bool IsValid() const override { return true; }
    // Takes a copy of the arguments, gives the other threads a chance to interfere, and then
    // compares. Any difference beyond the default it sets itself counts as a torn run.
    Core::StatusPtr Visit(SharedNode&) override {
        ++runs;
        const Core::AttributeMap before = Arguments();
        if (!hasArgument("RaidLevel")) SetArgument("RaidLevel", getValueFor("DefaultRaidLevel"));
        const std::string stripe = getValueFor("DefaultStripeSize");
        std::this_thread::yield();
        Core::AttributeMap expected = before;
        // emplace leaves an existing RaidLevel alone, so the expected map differs from the first
        // copy only when the run had to fill in the default. If the copy held "raid0" and another
        // thread then set "raid5", the comparison would fail.
        expected.emplace("RaidLevel", getArgument("RaidLevel"));
        if (Arguments() != expected || getValueFor("DefaultStripeSize") != stripe) ++torn;
        return Core::MakeStatus(Core::Status::Good);
    }
    void PublishCapabilities(Core::Device&) override {
        SetAttribute("DefaultRaidLevel", "raid5");
        for (const char* level : {"raid0", "raid5"}) {
            Select(Choice("RaidLevel", level));
            Push(Choice("RaidLevel", level));
            // Character 4 is the digit of the level name, so raid5 gets a default stripe of 64 and
            // raid0 one of 128. The two must differ for a change of level during a run to show in
            // DefaultStripeSize.
            SetAttribute("DefaultStripeSize", level[4] == '5' ? "64" : "128");
            for (const char* stripe : {"16", "64"}) Select(Choice("StripeSize", stripe));
            Pop();
        }
    }
    // The argument hooks pass each change on to the capability stack, so the capabilities read
    // afterwards can follow the arguments that were set.
    void OnSetArgument(const Core::Attribute& a) override { RouteSetArgument(a); }
    void OnClearArgument(const std::string& n) override { RouteClearArgument(n); }
    void OnClearArgumentList() override { RouteClearArgumentList(); }
};
}  // namespace

TEST(OperationInstanceConcurrency, ThreadsOnOneInstanceSeeOneSetOfArgumentsPerRun) {
    Core::InitializeModule();
    Core::RegisterOperation<SharedNode, Layout>();
    auto device = Node<Shared>("ctrl");
    constexpr int kRounds = 40;
    constexpr int kThreads = 4;
    constexpr int kActions = 200;
    for (int round = 0; round < kRounds; ++round) {
        device->RebuildOperations();  // a fresh instance: the first reads race to publish
        Core::OperationPtr op = device->getOperation("OperationLayout");
        ASSERT_TRUE(op);
        auto& stack = dynamic_cast<Core::CapabilityStack&>(*op);
        // Holds the threads back until all of them are started, so that their first actions
        // overlap.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread has a generator of its own with a distinct, nonzero seed: round 2,
                // thread 3 gets 2 * 4 + 3 + 1 = 12. The actions repeat from run to run, though
                // their interleaving does not.
                std::minstd_rand random(static_cast<unsigned>(round * kThreads + t + 1));
                while (!go) std::this_thread::yield();
                for (int i = 0; i < kActions; ++i) {
                    // Cases 0 to 3 change arguments, 4 and 5 read capabilities, and the remaining
                    // value 6 performs the operation.
                    switch (random() % 7) {
                        case 0: op->SetArgument("RaidLevel", random() % 2 ? "raid0" : "raid5"); break;
                        case 1: op->SetArgument("StripeSize", random() % 2 ? "16" : "64"); break;
                        case 2: op->ClearArgument("StripeSize"); break;
                        case 3: op->ClearArgumentList(); break;
                        case 4: stack.getValueFor("DefaultStripeSize"); break;
                        case 5: stack.Attributes(); break;
                        default: EXPECT_TRUE(device->perform(op)->isGood()); break;
                    }
                }
            });
        }
        go = true;
        // The lambdas refer to locals of this round, such as op, stack and go, so every thread
        // must have ended before the round does.
        for (auto& thread : threads) thread.join();
    }
    // Without this check the next one would also pass if no run had ever taken place.
    EXPECT_GT(runs.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}
