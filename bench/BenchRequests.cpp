// The requests of one re-enumerate + refresh of the default host: the pass is timed, then the
// commands of one more pass over the same tree are printed as a table by kind (controller
// opcode, SCSI operation code and page) with their count per device of the kind they concern,
// followed by every command sent more than once with identical bytes in that pass.
// `--requests_all` adds the library's other calls (object enumeration and information);
// `--requests_image=FILE` writes the tree after the second pass there, one line per attribute.
#include "core/Device.h"
#include "module/Registration.h"
#include "schema/ArrayController.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "sim/quillon/SimControl.h"
#include "tests/operations/FaultSweep.h"
#include "tests/operations/RequestCounts.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Both objects stay alive together, so the system keeps its parent through the passes. The
// constructor only links them; the devices below the system come from the first Reenumerate.
struct Tree {
    boost::shared_ptr<Schema::ModRoot> root = boost::make_shared<Schema::ModRoot>();
    boost::shared_ptr<Schema::System> system = boost::make_shared<Schema::System>();
    Tree() {
        root->SetSelf(root);
        root->AddChild(system);
    }
    // Re-enumeration goes first so that the refresh covers the devices it has just found.
    void Pass() {
        system->Reenumerate(Core::Device::ReenumerateFull);
        system->Refresh(Core::Device::RefreshSubtree);
    }
};

// Puts the simulator into a known state before a tree is built. The log limit is set after Reset
// and must be large enough for a whole pass, since the counts are taken from the log.
void Fresh() {
    Core::InitializeModule();
    Sim::Control::Reset();
    Sim::Control::SetRequestLogLimit(1000000);
    Schema::ArrayController::SetAllowedControllers("Disable", "");
}

void BM_DefaultHostPass(benchmark::State& state) {
    Fresh();
    Tree tree;
    // This untimed pass builds the tree, so the loop measures passes over an existing tree. Its
    // requests are cleared so that they don't enter the count.
    tree.Pass();
    Sim::Control::ClearRequestLog();
    std::size_t commands = 0;
    for (auto _ : state) {
        tree.Pass();
        // Counting and clearing the log happen with the clock stopped, so their cost stays out of
        // the pass time.
        state.PauseTiming();
        for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
            if (RequestCounts::IsControllerCommand(e) || RequestCounts::IsScsiCommand(e)) ++commands;
        // Without this, each iteration would count the earlier ones again: at 100 commands a pass,
        // the second would add 200.
        Sim::Control::ClearRequestLog();
        state.ResumeTiming();
    }
    state.counters["commands"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
    Sim::Control::Reset();
}

// Walks the tree depth first, counting the device itself and then its children. A type seen for
// the first time starts from the map's zero.
void CountTypes(const Core::DevicePtr& d, std::map<std::string, int>& types) {
    ++types[d->getValueFor("Type")];
    for (const auto& c : d->Children()) CountTypes(c, types);
}

void PrintRepeats(const char* title, const std::vector<Sim::RequestLogEntry>& log, bool commandsOnly) {
    const auto repeats = RequestCounts::Repeats(log, commandsOnly);
    std::printf("\nsent more than once with identical bytes %s: %zu\n", title, repeats.size());
    for (const RequestCounts::Repeat& r : repeats) std::printf("  %s\n", RequestCounts::Describe(r).c_str());
}

void PrintPass(const char* title, const RequestCounts::Pass& pass, bool commandsOnly) {
    std::printf("\n%s\n", title);
    // front() and back() need a non-empty vector, so the range line is left out when either half
    // sent nothing.
    if (!pass.reenumerate.empty() && !pass.refresh.empty())
        std::printf("requests %llu to %llu, the refresh from %llu\n", static_cast<unsigned long long>(pass.reenumerate.front().number),
                    static_cast<unsigned long long>(pass.refresh.back().number), static_cast<unsigned long long>(pass.refreshStart));
    std::printf("%-34s %-22s %7s %8s %10s\n", "kind", "concerns", "count", "devices", "per device");
    std::size_t total = 0;
    // A row's last column is its count over the distinct targets: 64 requests to 32 devices print
    // 2.00.
    for (const RequestCounts::Row& r : RequestCounts::Table(pass.All(), commandsOnly)) {
        std::printf("%-34s %-22s %7zu %8zu %10.2f\n", r.kind.c_str(), r.targetKind.c_str(), r.count, r.targets.size(),
                    static_cast<double>(r.count) / static_cast<double>(r.targets.size()));
        total += r.count;
    }
    std::printf("%-34s %-22s %7zu\n", "all", "", total);
    // Each half is searched on its own, so a command sent once in each half is in neither list;
    // the count at the end covers those.
    PrintRepeats("within the re-enumeration", pass.reenumerate, commandsOnly);
    PrintRepeats("within the refresh", pass.refresh, commandsOnly);
    const auto across = RequestCounts::Repeats(pass.All(), commandsOnly);
    std::size_t onceEach = 0;
    // Counts a repeat only when it has exactly two sendings, one on each side of refreshStart.
    // With refreshStart 120, requests 40 and 150 count; 40 and 60 don't, nor do 40, 150 and 160.
    for (const RequestCounts::Repeat& r : across)
        if (r.numbers.size() == 2 && r.numbers[0] < pass.refreshStart && r.numbers[1] >= pass.refreshStart) ++onceEach;
    std::printf("\nsent once by the re-enumeration and once more by the refresh: %zu\n", onceEach);
}

// The tree after the second pass, one line per attribute, for comparing builds of the engine.
void WriteImage(const Tree& tree, const std::string& path) {
    // An empty path means that no image was asked for. A file that can't be opened is passed over,
    // and the tables are still printed.
    if (path.empty()) return;
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        for (const std::string& line : SweepTest::TreeImage(tree.system)) std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Records two passes over one tree: the first builds it, the second meets it already built. The
// second is printed first. Without `all`, only commands are tabulated.
void PrintTables(bool all, const std::string& image) {
    Fresh();
    Tree tree;
    // The two steps are handed over separately, not through Tree::Pass, because the report needs
    // to know where the refresh begins.
    const RequestCounts::Pass first = RequestCounts::Record([&] { tree.system->Reenumerate(Core::Device::ReenumerateFull); },
                                                            [&] { tree.system->Refresh(Core::Device::RefreshSubtree); });
    const RequestCounts::Pass again = RequestCounts::Record([&] { tree.system->Reenumerate(Core::Device::ReenumerateFull); },
                                                            [&] { tree.system->Refresh(Core::Device::RefreshSubtree); });
    std::map<std::string, int> types;
    CountTypes(tree.system, types);
    std::printf("\ndevices of the tree:");
    for (const auto& kv : types) std::printf(" %s %d;", kv.first.c_str(), kv.second);
    std::printf("\n");
    WriteImage(tree, image);
    PrintPass("a pass over the tree it built (re-enumerate + refresh of the subtree):", again, !all);
    PrintPass("the first pass (building the tree):", first, !all);
    Sim::Control::Reset();
}

}  // namespace

BENCHMARK(BM_DefaultHostPass)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    bool all = false;
    std::string image;
    // Compacts argv in place, dropping this program's own options, because the library would
    // report them as unrecognized. Slot 0 keeps the program name: for `prog --requests_all --x`,
    // `--x` moves to slot 1 and argc becomes 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--requests_all") == 0)
            all = true;
        else if (std::strncmp(argv[i], "--requests_image=", 17) == 0)
            image = argv[i] + 17;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTables(all, image);
    return 0;
}
