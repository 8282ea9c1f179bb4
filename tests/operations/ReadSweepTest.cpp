// One lying or silent answer to any command of a re-enumeration and refresh of the default host
// leaves nothing behind: the next clean pass gives the tree of a clean start.
#include "ArrayHost.h"
#include "FaultSweep.h"

using namespace ArrayTest;

namespace {

class ReadSweepTest : public ArrayHostTest {
protected:
    void Pass() {
        system->Reenumerate(Core::Device::ReenumerateFull);
        system->Refresh(Core::Device::RefreshRead | Core::Device::RefreshChildren);
    }
    SweepTest::FaultSweep Sweep() {
        SweepTest::FaultSweep sweep;
        // The configured (default) host, and a tree that has read it once.
        sweep.start = [this] {
            NewTree();
            Pass();
        };
        sweep.work = [this] { Pass(); };
        sweep.image = [this] { return SweepTest::TreeImage(system); };
        return sweep;
    }
};

std::string Joined(const std::vector<std::string>& failures) {
    std::string out;
    for (const std::string& f : failures) out += f;
    return out;
}

}  // namespace

TEST_F(ReadSweepTest, ALyingAnswerIsGoneAfterOneCleanPass) {
    const std::vector<std::string> failures = Sweep().Run();
    EXPECT_TRUE(failures.empty()) << failures.size() << " requests:\n" << Joined(failures);
}

TEST_F(ReadSweepTest, ASilentAnswerIsGoneAfterOneCleanPass) {
    SweepTest::FaultSweep sweep = Sweep();
    sweep.fault = SweepTest::SilentAnswer;
    const std::vector<std::string> failures = sweep.Run();
    EXPECT_TRUE(failures.empty()) << failures.size() << " requests:\n" << Joined(failures);
}
