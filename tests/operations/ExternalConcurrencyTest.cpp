// Threads re-enumerating the host and its adapters, reading enclosures, switches and external
// controllers (whose read refreshes switches and checks for shadows through both adapters) and
// locking and updating at once: no deadlock, no data race.
#include "core/DeviceFinder.h"
#include "schema/Roots.h"
#include "ArrayHost.h"

#include <atomic>
#include <thread>

namespace {

class ExternalConcurrencyTest : public ArrayTest::ArrayHostTest {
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
    Core::DeviceList OfType(const std::string& type) {
        DeviceFinder finder(system);
        finder.Add(Core::Attribute("Type", type));
        Core::DeviceList found;
        finder.findAll(found);
        return found;
    }
    Core::DevicePtr saved;
};

}  // namespace

TEST_F(ExternalConcurrencyTest, TheExternalTreeReadThroughTwoAdaptersFromManyThreads) {
    std::string error;
    ASSERT_TRUE(Sim::Control::LoadHostFile(std::string(KILN_SIM_HOSTS) + "/redundant-pair.json", error)) << error;
    system->Reenumerate(1);
    system->Refresh(Core::Device::RefreshSubtree);
    ASSERT_EQ(OfType("arraycontroller").size(), 4u);

    constexpr int kRounds = 20;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    auto start = [&](auto body) {
        threads.emplace_back([&, body] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) body(i);
        });
    };
    start([&](int) { system->Reenumerate(1); });
    start([&](int) {
        for (auto& a : OfType("hostbusadapter")) a->Reenumerate(1);
    });
    start([&](int) {
        for (auto& s : OfType("subsystem")) s->Refresh(Core::Device::RefreshSubtree);
    });
    start([&](int) {
        for (auto& c : OfType("arraycontroller")) c->Refresh(Core::Device::RefreshRead | Core::Device::RefreshRebuild);
    });
    start([&](int i) {
        for (auto& c : OfType("arraycontroller")) {
            Core::OperationPtr op = c->getOperation(i % 2 ? "OperationLockController" : "OperationUnlockController");
            if (op) c->perform(op);
        }
    });
    go = true;
    for (auto& t : threads) t.join();

    system->Reenumerate(1);
    system->Refresh(Core::Device::RefreshSubtree);
    EXPECT_EQ(OfType("arraycontroller").size(), 4u);
    EXPECT_EQ(OfType("subsystem").size(), 2u);
}
