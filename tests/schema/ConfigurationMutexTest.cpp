// The host system's configuration-mutex helpers against the machine-wide mutex, with a second
// process holding it.
#include "schema/System.h"
#include "MutexHolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Capture = Schema::System::MutexCapture;

std::string UniqueName() { return "Global\\KILN_TEST_" + std::to_string(getpid()); }

}  // namespace

TEST(ConfigurationMutex, CaptureAndReleaseWhenFree) {
    Schema::System system;
    const std::string name = UniqueName() + "_free";
    EXPECT_EQ(system.CaptureNamedMutex(name), Capture::Captured);
    EXPECT_TRUE(system.HoldsNamedMutex());
    EXPECT_TRUE(system.ReleaseNamedMutex(name));
    EXPECT_FALSE(system.HoldsNamedMutex());
    // captured and released again means free: the probe of the host system read
    EXPECT_EQ(system.CaptureNamedMutex(name), Capture::Captured);
    EXPECT_TRUE(system.ReleaseNamedMutex(name));
    EXPECT_TRUE(system.ReleaseNamedMutex(name));  // without a handle the first step is skipped
}

TEST(ConfigurationMutex, AnotherProcessHoldingItMakesCaptureFail) {
    const std::string name = UniqueName() + "_held";
    MutexHolder other(name);
    ASSERT_TRUE(other.captured());
    Schema::System system;
    EXPECT_EQ(system.CaptureNamedMutex(name), Capture::HeldByOther);
    EXPECT_FALSE(system.HoldsNamedMutex());  // no handle without ownership is kept
    EXPECT_FALSE(system.ReleaseNamedMutex(name));
    other.Stop();
    EXPECT_EQ(system.CaptureNamedMutex(name), Capture::Captured);
    EXPECT_TRUE(system.ReleaseNamedMutex(name));
}

TEST(ConfigurationMutex, ReleaseAnswersFalseWhenAnotherProcessOpenedItMeanwhile) {
    const std::string name = UniqueName() + "_opened";
    Schema::System system;
    ASSERT_EQ(system.CaptureNamedMutex(name), Capture::Captured);
    MutexHolder other(name);  // opens the existing mutex without ownership
    EXPECT_FALSE(other.captured());
    EXPECT_FALSE(system.ReleaseNamedMutex(name));
    other.Stop();
    EXPECT_EQ(system.CaptureNamedMutex(name), Capture::Captured);
    EXPECT_TRUE(system.ReleaseNamedMutex(name));
}

TEST(ConfigurationMutex, AnotherThreadReleasesWhatOneCaptured) {
    const std::string name = UniqueName() + "_threads";
    Schema::System system;
    std::thread([&] { ASSERT_EQ(system.CaptureNamedMutex(name), Capture::Captured); }).join();
    // The mutex is owned by the device's own thread, not by the one that asked.
    bool released = false;
    std::thread([&] { released = system.ReleaseNamedMutex(name); }).join();
    EXPECT_TRUE(released);
    EXPECT_FALSE(system.HoldsNamedMutex());
    EXPECT_EQ(Platform::ProbeNamedMutex(name), Platform::MutexProbe::Absent);
}

TEST(ConfigurationMutex, TheProbeOnlyLooks) {
    const std::string name = UniqueName() + "_probe";
    EXPECT_EQ(Platform::ProbeNamedMutex(name), Platform::MutexProbe::Absent);
    {
        MutexHolder other(name);
        ASSERT_TRUE(other.captured());
        EXPECT_EQ(Platform::ProbeNamedMutex(name), Platform::MutexProbe::Exists);
    }
    EXPECT_EQ(Platform::ProbeNamedMutex(name), Platform::MutexProbe::Absent);
    EXPECT_EQ(Platform::ProbeNamedMutex(""), Platform::MutexProbe::Failed);
    // A probe leaves nothing behind that a capture could trip over.
    Schema::System system;
    EXPECT_EQ(system.CaptureNamedMutex(name), Capture::Captured);
    EXPECT_TRUE(system.ReleaseNamedMutex(name));
}

TEST(ConfigurationMutex, NoHandleIsNoCapture) {
    Schema::System system;
    EXPECT_EQ(system.CaptureNamedMutex(""), Capture::Failed);
    EXPECT_FALSE(system.HoldsNamedMutex());
}
