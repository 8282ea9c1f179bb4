// The host system's configuration-mutex state: its read, capture and release operations against
// the machine-wide mutex in a directory of the test's own, with a second process holding it.
#include "module/Registration.h"
#include "operations/config/ConfigurationMutex.h"
#include "operations/discovery/ReadSystemInfo.h"
#include "platform/NamedMutex.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "../schema/MutexHolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks how the host system object reports, captures and releases the configuration mutex. Every
// test gets a fresh temporary directory, handed to the mutex code through an environment variable,
// so it never meets a mutex held elsewhere on the machine. State is read either by running the
// discovery visitor directly on the system or as a side effect of performing an operation, and
// contention comes from a separate holder process.
class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        std::string pattern = (fs::temp_directory_path() / "kiln-system-info-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string holds the real path only after
        // this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        top = pattern;
        // Has to come before the system is built and refreshed, so that its first look at the
        // mutex already goes to this directory.
        UseDirectory(top / "locks");
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
        system->Refresh(Core::Device::RefreshRebuild);
    }
    void TearDown() override {
        // The system may still hold the mutex, so it goes while the variable and the directory are
        // still in place.
        system.reset();
        root.reset();
        unsetenv("KILN_MUTEX_DIR");
        // The overload taking an error code keeps a failed removal from throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }
    void UseDirectory(const fs::path& path) { setenv("KILN_MUTEX_DIR", path.c_str(), 1); }

    std::string State() { return system->getValueFor("ConfigurationMutexState"); }
    void Read() { Operations::ReadSystemInfo().Visit(*system); }
    // Gives null when the operation is not bound at the moment, so a caller that uses the result
    // directly relies on it being offered.
    Core::StatusPtr Perform(const char* name) {
        Core::OperationPtr op = system->getOperation(name);
        return op ? system->perform(op) : nullptr;
    }

    fs::path top;
    boost::shared_ptr<Schema::ModRoot> root;
    boost::shared_ptr<Schema::System> system;
};

// Another process that owns the mutex until it is told to end.
class Holder : public MutexHolder {
public:
    Holder() : MutexHolder(Schema::System::kConfigurationMutexName) {}
    bool owns() const { return captured(); }
};

TEST_F(SystemInfoTest, TheReadOnlyLooksAtTheMutex) {
    Read();
    EXPECT_EQ(State(), "Free");
    // Nothing was created, not even for a moment.
    EXPECT_FALSE(fs::exists(top / "locks" / "Global_REZUVA_MUTEX.open"));
    {
        // The inner scope ends this holder, and the read after it must find the mutex free again.
        Holder other;
        ASSERT_TRUE(other.owns());
        Read();
        EXPECT_EQ(State(), "CapturedByOther");
    }
    Read();
    EXPECT_EQ(State(), "Free");
}

TEST_F(SystemInfoTest, CaptureAndReleaseBindEachOther) {
    EXPECT_TRUE(system->hasOperation("OperationCaptureConfigurationMutex"));
    EXPECT_FALSE(system->hasOperation("OperationReleaseConfigurationMutex"));
    // Fetched now because a successful capture withdraws the operation; it is performed later,
    // when the system already owns the mutex.
    Core::OperationPtr early = system->getOperation("OperationCaptureConfigurationMutex");
    ASSERT_TRUE(early);
    EXPECT_EQ(Perform("OperationCaptureConfigurationMutex")->getValue(), 1);
    EXPECT_EQ(State(), "Captured");
    EXPECT_FALSE(system->hasOperation("OperationCaptureConfigurationMutex"));
    EXPECT_TRUE(system->hasOperation("OperationReleaseConfigurationMutex"));
    Read();
    EXPECT_EQ(State(), "Captured");

    // A capture instance bound before finds the mutex ours, not another's.
    EXPECT_EQ(system->perform(early)->getValue(), 1);
    EXPECT_EQ(State(), "Captured");
    EXPECT_TRUE(system->hasOperation("OperationReleaseConfigurationMutex"));
    {
        // Shows that the capture is real across processes and not just an attribute on the system.
        Holder other;
        EXPECT_FALSE(other.owns());
    }

    EXPECT_EQ(Perform("OperationReleaseConfigurationMutex")->getValue(), 1);
    EXPECT_EQ(State(), "Free");
    EXPECT_TRUE(system->hasOperation("OperationCaptureConfigurationMutex"));
    Holder other;
    EXPECT_TRUE(other.owns());
}

TEST_F(SystemInfoTest, AnotherHolderIsReportedAndNothingIsKept) {
    Holder other;
    ASSERT_TRUE(other.owns());
    // A value of 1 does not mean the mutex was obtained: finding another holder also counts as
    // success. Only the state and HoldsNamedMutex tell the two apart.
    EXPECT_EQ(Perform("OperationCaptureConfigurationMutex")->getValue(), 1);
    EXPECT_EQ(State(), "CapturedByOther");
    EXPECT_FALSE(system->HoldsNamedMutex());
    EXPECT_TRUE(system->hasOperation("OperationCaptureConfigurationMutex"));
    EXPECT_FALSE(system->hasOperation("OperationReleaseConfigurationMutex"));
}

TEST_F(SystemInfoTest, AMutexThatCannotBeMadeIsNeitherFreeNorCaptured) {
    // Sets the attribute first, so the later check proves that a failed read removes it instead of
    // leaving a stale Free.
    Read();
    ASSERT_EQ(State(), "Free");
    std::ofstream(top / "file") << "x";
    UseDirectory(top / "file" / "locks");  // below a plain file: nothing can be opened there
    Read();
    EXPECT_FALSE(system->hasAttribute("ConfigurationMutexState"));
    Core::StatusPtr status = Perform("OperationCaptureConfigurationMutex");
    ASSERT_TRUE(status);
    // Unlike a mutex held by another process, one that cannot be opened makes the capture itself
    // fail.
    EXPECT_EQ(status->getValue(), 0);
    EXPECT_FALSE(system->hasAttribute("ConfigurationMutexState"));
    EXPECT_FALSE(system->HoldsNamedMutex());
    EXPECT_FALSE(system->hasOperation("OperationReleaseConfigurationMutex"));
}

}  // namespace
