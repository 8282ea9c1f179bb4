// One lying or silent answer to any request of an expansion, extension or migration, committed
// or staged and committed by the next change, leaves nothing behind: once the faults are gone
// and the change is asked for again, the controller and the tree are those of a clean run.
#include "ArrayHost.h"
#include "FaultSweep.h"
#include "core/StringList.h"

#include <cstdio>

using namespace ArrayTest;

namespace {

using Arguments = std::vector<std::pair<std::string, std::string>>;

struct Step {
    const char* operation;
    bool onArray;  // else on the array's first logical drive
    Arguments arguments;
};

class GeometrySweepTest : public ArrayHostTest {
protected:
    Core::DevicePtr MirrorArray() {
        for (auto& c : Controllers())
            if (c->getValueFor("ControllerName") == "RC-5300")
                for (auto& d : c->Children())
                    if (d->getValueFor("Type") == "array" && StringList(d->getValueFor("DataDriveList"), false).Contains("0"))
                        return d;
        return nullptr;
    }
    // Whether the step ran and was done; a caller goes on only after a step that was.
    bool Run(const Step& step) {
        Core::DevicePtr target = MirrorArray();
        if (target && !step.onArray) {
            Core::DevicePtr drive;
            for (auto& d : target->Children())
                if (d->getValueFor("Type") == "logicaldrive") drive = d;
            target = drive;
        }
        if (!target) return false;
        Core::OperationPtr op = target->getOperation(step.operation);
        if (!op) return false;  // not offered (the change is done, the array transforms)
        for (const auto& a : step.arguments) op->SetArgument(a.first, a.second);
        return target->perform(op)->isGood();
    }
    void RunAll(const std::vector<Step>& steps) {
        for (const Step& s : steps)
            if (!Run(s)) return;
    }
    std::vector<std::string> Image() {
        std::vector<std::string> lines = SweepTest::TreeImage(system);
        Sim::Control::WithHost([&](Sim::Host& host) {
            for (auto& entry : host.FindController("embedded-0")->drives) {
                std::string line = "record " + std::to_string(entry.first) + " status " + std::to_string(entry.second.status) +
                                   " left " + std::to_string(entry.second.blocksLeft) + ":";
                for (uint8_t b : entry.second.config) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02X", b);
                    line += hex;
                }
                lines.push_back(line);
            }
        });
        return lines;
    }
    std::vector<std::string> Sweep(const std::vector<Step>& steps, bool silent) {
        SweepTest::FaultSweep sweep;
        sweep.start = [this] {
            NewTree();
            system->Reenumerate(Core::Device::ReenumerateFull);
        };
        sweep.work = [this, steps] { RunAll(steps); };
        // A clean read, the change asked for again, and a clean read of what it left.
        sweep.settle = [this, steps] {
            system->Reenumerate(Core::Device::ReenumerateFull);
            RunAll(steps);
            system->Reenumerate(Core::Device::ReenumerateFull);
        };
        sweep.image = [this] { return Image(); };
        if (silent) sweep.fault = SweepTest::SilentAnswer;
        return sweep.Run();
    }
};

std::string Joined(const std::vector<std::string>& failures) {
    std::string out;
    for (const std::string& f : failures) out += f;
    return out;
}

const Step kExtend{"OperationExtendLogicalDrive", false, {{"UseableBlocks", "8160000"}}};
const Step kMigrate{"OperationMigrateLogicalDrive", false, {{"RaidLevel", "raid0"}, {"StripeSize", "128"}}};
const Step kExpand{"OperationExpandArray", true, {{"DataDriveList", "6"}}};

Step Staged(Step s) {
    s.arguments.push_back({"CommitGeometryChanges", "False"});
    return s;
}

const std::vector<std::pair<const char*, std::vector<Step>>>& Cases() {
    static const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"extend", {kExtend}},
        {"migrate", {kMigrate}},
        {"expand", {kExpand}},
        {"staged extend, committed by a migration", {Staged(kExtend), kMigrate}},
        {"staged migration, committed by an expansion", {Staged(kMigrate), kExpand}},
        {"staged expansion, committed by an extension", {Staged(kExpand), kExtend}},
    };
    return cases;
}

}  // namespace

TEST_F(GeometrySweepTest, ALyingAnswerLeavesNothingBehind) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.first);
        const std::vector<std::string> failures = Sweep(c.second, false);
        EXPECT_TRUE(failures.empty()) << failures.size() << " requests:\n" << Joined(failures);
    }
}

TEST_F(GeometrySweepTest, ASilentAnswerLeavesNothingBehind) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.first);
        const std::vector<std::string> failures = Sweep(c.second, true);
        EXPECT_TRUE(failures.empty()) << failures.size() << " requests:\n" << Joined(failures);
    }
}
