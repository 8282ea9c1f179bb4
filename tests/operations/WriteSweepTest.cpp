// Every controller command of a configuration change failed in turn: the controller holds the
// configuration from before or the one the change makes, never a record that was not read, and
// no logical drive loses a data drive from its map.
#include "DriveHost.h"
#include "FaultSweep.h"

using namespace DriveTest;

namespace {

class WriteSweepTest : public DriveHostTest {
protected:
    // Sweeps the work over a fresh tree of the host; the clean run must change the configuration.
    void Sweep(const std::function<void()>& work, const std::string& host = kHost) {
        SweepTest::FaultSweep sweep = SweepTest::FaultSweep::OfConfiguration([&] { Build(host); }, work);
        Sim::Control::Reset();
        Build(host);
        const auto before = SweepTest::ConfigurationImage();
        work();
        ASSERT_FALSE(SweepTest::Difference(before, SweepTest::ConfigurationImage()).empty())
            << "the clean run changes nothing";
        const std::vector<std::string> failures = sweep.Run();
        std::string joined;
        for (const std::string& f : failures) joined += f;
        EXPECT_TRUE(failures.empty()) << failures.size() << " requests:\n" << joined;
    }
    void Do(const Core::DevicePtr& device, const std::string& name,
            const std::map<std::string, std::string>& arguments = {}) {
        if (device) Perform(device, name, arguments);
    }
};

}  // namespace

TEST_F(WriteSweepTest, CreateLogicalDrive) {
    Sweep([this] { Do(ArrayLettered("B"), "OperationCreateLogicalDrive"); });
}

TEST_F(WriteSweepTest, CreateArrayAndItsFirstLogicalDrive) {
    for (const std::string& host : {std::string(kHost), BigMapHost()}) {
        const std::string drives = host == kHost ? "6*-*7" : "134*-*135";
        Sweep(
            [this, drives] {
                Do(Controller(), "OperationCreateArray", {{"DataDriveList", drives}});
                Do(ArrayLettered("C"), "OperationCreateLogicalDrive");
            },
            host);
    }
}

TEST_F(WriteSweepTest, ManageSpares) {
    Sweep([this] { Do(ArrayLettered("A"), "OperationManageSpareDrive", {{"Add", "6"}}); });
    Sweep([this] { Do(ArrayLettered("A"), "OperationManageSpareDrive", {{"Add", "134"}}); }, BigMapHost());
}

TEST_F(WriteSweepTest, Deletions) {
    Sweep([this] { Do(Logical("1"), "OperationDeleteLogicalDrive"); });
    Sweep([this] { Do(ArrayLettered("A"), "OperationDeleteArray"); });
    Sweep([this] { Do(Controller(), "OperationClearConfiguration"); });
}
