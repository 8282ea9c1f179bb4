/*
 * Has eight threads execute 200 failing commands each, so that lookups in the shared error table
 * overlap, and counts the results that do not carry the expected status.
 */
#include "access/BmicCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every request fails with CHECK CONDITION, ILLEGAL REQUEST and the given ASC.
class FailingDevice : public BmicDevice {
public:
    explicit FailingDevice(uint8_t asc) : asc_(asc) {}
    bool Send(BmicRequest& r) override {
        r.completionCode = 1;
        r.scsiStatus = 2;
        r.sense[2] = 5;
        r.sense[12] = asc_;
        r.senseLength = 18;
        return true;
    }

private:
    uint8_t asc_;
};

}  // namespace

TEST(ErrorTableConcurrency, FirstUseFromManyThreadsBuildsOneTable) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong, t] {
            // Odd threads report ASC 0x24 and expect status 5, even ones 0x25 and 11, so a lookup
            // that hits the wrong row raises the count.
            FailingDevice device(t % 2 ? 0x24 : 0x25);
            for (int i = 0; i < 200; ++i) {
                SenseControllerCommand<IdentifyCtrl, _IDENTIFY_CONTROLLER> command;
                if (command.Execute(device)->getValue() != (t % 2 ? 5 : 11)) ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(CommandErrorTable().size(), 10u);
}
