// Java threads capturing and releasing the configuration mutex of one host system at once: each
// perform sees a whole state, and what is left at the end is one clean release away from free.
#include "module/Registration.h"
#include "platform/NamedMutex.h"
#include "schema/ModRoot.h"
#include "schema/System.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Four threads share one system object and each try capture and then release 25 times, with no
// ordering between them. The test accepts any interleaving but requires every performed operation
// to succeed and every observed state to be a valid one. The directory variable is set before the
// threads start, and the final checks run only after all have been joined.
TEST(SystemMutexConcurrency, CapturesAndReleasesFromManyThreads) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kiln-mutex-threads-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    setenv("KILN_MUTEX_DIR", pattern.c_str(), 1);
    Core::InitializeModule();
    auto root = boost::make_shared<Schema::ModRoot>();
    root->SetSelf(root);
    auto system = boost::make_shared<Schema::System>();
    root->AddChild(system);
    system->Refresh(Core::Device::RefreshRebuild);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                for (const char* name : {"OperationCaptureConfigurationMutex", "OperationReleaseConfigurationMutex"}) {
                    Core::OperationPtr op = system->getOperation(name);
                    // Another thread may have just captured or released, which withdraws this
                    // operation; skipping it is a normal outcome.
                    if (!op) continue;
                    const int value = system->perform(op)->getValue();
                    // Holds even if another thread changed the state after the operation was
                    // fetched.
                    EXPECT_EQ(value, 1);
                    const std::string state = system->getValueFor("ConfigurationMutexState");
                    // The state may already be another thread's result, so either value is right,
                    // but never a missing one or CapturedByOther.
                    EXPECT_TRUE(state == "Captured" || state == "Free") << state;
                }
            }
        });
    }
    for (auto& t : threads) t.join();

    // The last operation to run may have been a capture, so one release is performed if offered.
    if (Core::OperationPtr release = system->getOperation("OperationReleaseConfigurationMutex")) system->perform(release);
    EXPECT_EQ(system->getValueFor("ConfigurationMutexState"), "Free");
    EXPECT_FALSE(system->HoldsNamedMutex());
    EXPECT_EQ(Platform::ProbeNamedMutex(Schema::System::kConfigurationMutexName), Platform::MutexProbe::Absent);
    system.reset();
    root.reset();
    unsetenv("KILN_MUTEX_DIR");
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}
