// Answers one controller or SCSI request of a re-enumeration and refresh of the default host
// with arbitrary bytes, through the simulator's scripted answer, so that every read's decoding
// of the records it asked for sees them. The pass must not crash or read past its buffers, and
// after one clean pass the tree must be that of a clean start.
#include "../FaultSweep.h"
#include "core/Settings.h"
#include "module/Registration.h"
#include "schema/ArrayController.h"
#include "schema/ModRoot.h"
#include "schema/System.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct Tree {
    boost::shared_ptr<Schema::ModRoot> root;
    boost::shared_ptr<Schema::System> system;
    Tree() {
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
    }
    void Pass() {
        system->Reenumerate(Core::Device::ReenumerateFull);
        system->Refresh(Core::Device::RefreshRead | Core::Device::RefreshChildren);
    }
};

struct CleanRun {
    std::vector<Sim::RequestLogEntry> requests;  // the data-in requests of the second pass
    std::vector<std::string> image;              // the tree after it
    uint64_t first = 0;
};

uint64_t NextNumber() {
    const auto log = Sim::Control::RequestLog();
    return log.empty() ? 1 : log.back().number + 1;
}

const CleanRun& Clean() {
    static const CleanRun run = [] {
        Core::InitializeModule();
        Schema::ArrayController::SetAllowedControllers("Disable", "");
        Sim::Control::Reset();
        CleanRun r;
        Tree t;
        t.Pass();
        r.first = NextNumber();
        t.Pass();
        for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
            if (e.number >= r.first && e.call == Sim::Call::ControlObject && e.mode == 1 && e.length > 0)
                r.requests.push_back(e);
        t.Pass();
        r.image = SweepTest::TreeImage(t.system);
        if (r.requests.empty()) std::abort();
        return r;
    }();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CleanRun& clean = Clean();
    if (size < 2) return 0;
    const Sim::RequestLogEntry& request = clean.requests[(data[0] | (data[1] << 8)) % clean.requests.size()];

    Sim::Control::Reset();
    Tree t;
    t.Pass();
    Sim::Fault f = Sim::Fault::Answering(Sim::Call::ControlObject, std::vector<uint8_t>(data + 2, data + size));
    f.number = request.number;
    f.times = 1;
    Sim::Control::InjectFault(f);
    t.Pass();
    Sim::Control::ClearFaults();
    t.Pass();
    const std::string diff = SweepTest::Difference(clean.image, SweepTest::TreeImage(t.system));
    if (!diff.empty()) {
        std::fprintf(stderr, "%s left after a clean pass:\n%s", SweepTest::Describe(request).c_str(), diff.c_str());
        std::abort();
    }
    return 0;
}
