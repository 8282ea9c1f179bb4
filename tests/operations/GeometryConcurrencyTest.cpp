// The plan cache is process-wide: staged changes on arrays of different controllers, from
// several threads at once, each find their own plan and leave the others alone.
#include "ArrayHost.h"
#include "operations/config/VirtualArray.h"

#include <atomic>
#include <thread>

using namespace ArrayTest;

namespace {

class GeometryConcurrencyTest : public ArrayHostTest {};

}  // namespace

TEST_F(GeometryConcurrencyTest, ThreadsOnDifferentArraysShareTheCacheSafely) {
    system->Reenumerate(1);
    std::vector<Core::DevicePtr> arrays;
    for (auto& c : Controllers())
        for (auto& d : c->Children())
            if (d->getValueFor("Type") == "array") arrays.push_back(d);
    ASSERT_GE(arrays.size(), 4u);
    auto& cache = Operations::VirtualArrayCache::Instance();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Each thread copies its array pointer, since the loop's reference moves on; the counter and
    // cache are shared by reference until the joins.
    for (const Core::DevicePtr& array : arrays)
        threads.emplace_back([&, array] {
            for (int i = 0; i < 40; ++i) {
                Operations::VirtualArrayPtr plan = cache.Get(*array);
                // Only this thread erases this array's plan, so two lookups in a row must give the
                // same one, even with the purging thread running.
                if (!plan || cache.Get(*array) != plan) ++wrong;
                if (plan && plan->PlannedDataDrives().Join() != array->getValueFor("DataDriveList")) ++wrong;
                // Erases at 0, 3, ... 39: the last pass must erase, or the final size check fails;
                // 41 passes would leave a plan behind.
                if (i % 3 == 0) cache.Erase(plan);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            // The arrays stay alive in the vector, so purging must not drop their plans.
            cache.Purge();
            (void)cache.Size();
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(cache.Size(), 0u) << "every thread dropped its plan last";
}
