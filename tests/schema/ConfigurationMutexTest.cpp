// The host system's configuration-mutex helpers against the machine-wide mutex, with a second
// process holding it.
#include "schema/System.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A child process that opens the mutex (owning it when it is free) and holds the handle until
// the parent writes to the pipe.
class Holder {
public:
    explicit Holder(const std::string& name) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            Schema::System system;
            const bool captured = system.CaptureNamedMutex(name) == Schema::System::MutexCapture::Captured;
            char c = captured ? 'y' : 'n';
            if (write(up[1], &c, 1) != 1) _exit(2);
            if (read(down[0], &c, 1) < 0) _exit(2);
            _exit(0);  // the handle closes with the process
        }
        close(up[1]);
        close(down[0]);
        toChild_ = down[1];
        char c = 0;
        if (read(up[0], &c, 1) != 1) std::abort();
        captured_ = c == 'y';
        close(up[0]);
    }
    ~Holder() { Stop(); }
    void Stop() {
        if (pid_ <= 0) return;
        char c = 'x';
        if (write(toChild_, &c, 1) != 1) {}
        close(toChild_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool captured() const { return captured_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool captured_ = false;
};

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
    Holder other(name);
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
    Holder other(name);  // opens the existing mutex without ownership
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
        Holder other(name);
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
