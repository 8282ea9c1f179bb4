// The access-control operations reached from several threads at once, as Java callers may: the
// bound instances with their working tables and capability views, and the reads and changes
// that re-read the controller under its lock.
#include "AccessHost.h"

#include "core/CapabilityStack.h"

#include <atomic>
#include <thread>

using namespace AccessTest;

namespace {
using AccessControlConcurrency = AccessHostTest;
}

TEST_F(AccessControlConcurrency, SharedInstancesAndReReads) {
    UseHost(HostJson(R"(,
         "accessControlEnabled": true,
         "accessList": [{"wwn": "500508B200712345", "luns": [0]}],
         "loggedIn": [{"wwn": "500508B200712345"}, {"wwn": "50060B0000112233"}])"));
    const Core::OperationPtr names = lmk2->getOperation("OperationSetConnectionNames");
    const Core::OperationPtr modes = lmk2->getOperation("OperationManageHostModes");
    ASSERT_TRUE(names && modes);
    // The views are plain pointers into names and modes, which stay alive until after the joins.
    auto* namesView = dynamic_cast<Core::CapabilityStack*>(names.get());
    auto* modesView = dynamic_cast<Core::CapabilityStack*>(modes.get());
    ASSERT_TRUE(namesView && modesView);

    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            names->SetArgument("Add", std::string(kOwnPort) + "*-*name" + std::to_string(i));
            // A name change must succeed in each round, whatever the other threads do; this is the
            // one result that is counted.
            if (lmk2->perform(names)->getValue() != 1) ++failures;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            modes->SetArgument("Manage", std::string(kPeerPort) + "*-*" + (i % 2 ? "Cluster" : "Default"));
            // The result is not counted, as a refusal is a possible answer: the HostModes test
            // gets 801 for an initiator without a name.
            lmk2->perform(modes);
        }
    });
    // Reads the capability views of the same two instances whose arguments the threads above are
    // changing.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            namesView->Attributes();
            modesView->getValueFor("HostMode");
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Looks the drive and its operations up again in each round and checks for null, since
            // the re-enumeration below may change the tree in between.
            Core::OperationPtr read = lmk2->getOperation("OperationReadLMKInfo");
            if (read) lmk2->perform(read);
            if (Core::DevicePtr drive = LogicalDrive(lmk2, "1"))
                if (Core::OperationPtr acl = drive->getOperation("OperationSetLMKACL")) {
                    acl->SetArgument("Add", kPeerPort);
                    acl->SetArgument("SupressReenumerate", "");
                    drive->perform(acl);
                }
        }
    });
    threads.emplace_back([&] {
        // Ten full re-enumerations, against forty rounds in the other threads.
        for (int i = 0; i < kRounds / 4; ++i) lmk2->Reenumerate(Core::Device::ReenumerateFull);
    });
    // The threads hold references to locals of this test, so they must all end before anything is
    // checked or destroyed.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // One discovery without competition, so the check below sees settled initiators.
    Perform(lmk2, "OperationDiscoverInitiators");
    ASSERT_TRUE(Initiator(lmk2, kOwnPort));
    // Compares the fixed prefix only, which leaves open which round's name was the last to arrive.
    EXPECT_EQ(Initiator(lmk2, kOwnPort)->getValueFor("ConnectionName").substr(0, 4), "name");
}
