// Re-enumerating and refreshing the simulator's default host and hosts of 1, 4 and 16 internal
// controllers, each with 8 arrays of 4 logical drives (32 in all) and the drives behind them:
// the engine's time beside the simulator's own, per command and per device, and the commands
// sent per device.
#include "access/quillon.h"
#include "core/DeviceFinder.h"
#include "core/Settings.h"
#include "module/DeviceFactory.h"
#include "module/Registration.h"
#include "schema/ArrayController.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "sim/quillon/SimControl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// A host description: `controllers` internal controllers of one model, 8 arrays of two data
// drives each, 4 logical drives an array.
std::string HostJson(int controllers) {
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    std::ostringstream j;
    j << "{\"controllers\":[";
    for (int c = 0; c < controllers; ++c) {
        if (c) j << ",";
        j << "{\"id\":\"bench-" << c << "\",\"model\":\"" << m.sharedSlotControllerModel << "\",\"bus\":\"PCI\",\"slot\":"
          << (c + 1) << ",\"location\":\"local\",\"firmware\":\"2.74\",\"serialNumber\":\"BENCH" << c
          << "\",\"cache\":{\"totalUnits\":1024,\"unitShift\":9,\"readUnits\":256,\"writeUnits\":768,\"batteryPacks\":1},"
          << "\"physicalDrives\":[{\"numbers\":[";
        for (int d = 0; d < 16; ++d) j << (d ? "," : "") << d;
        j << "],\"blocks\":286749480,\"interface\":\"SAS\"}],\"arrays\":[";
        int number = 0;
        for (int a = 0; a < 8; ++a) {
            if (a) j << ",";
            j << "{\"drives\":[" << 2 * a << "," << 2 * a + 1 << "],\"logicalDrives\":[";
            for (int l = 0; l < 4; ++l, ++number) {
                if (l) j << ",";
                char identity[40];
                std::snprintf(identity, sizeof identity, "600A1B2C3D4E5F%02X%016X", c, number);
                j << "{\"number\":" << number << ",\"raidLevel\":\"raid1\",\"stripeSize\":128,\"sectors\":\"32\","
                  << "\"blocks\":1044480,\"identity\":\"" << identity << "\"}";
            }
            j << "]}";
        }
        j << "]}";
    }
    j << "]}";
    return j.str();
}

}  // namespace

namespace {

std::size_t CountDevices(const Core::DevicePtr& d) {
    std::size_t n = 1;
    for (const auto& c : d->Children()) n += CountDevices(c);
    return n;
}

// Serves the bench's host: the simulator's default description for 0, else `controllers`
// controllers of the description above.
bool UseBenchHost(int controllers, std::string& error) {
    if (controllers == 0) {
        unsetenv("QUILLON_SIM_HOST");
        Sim::Control::Reset();
        error = Sim::Control::HostError();
        return error.empty();
    }
    Sim::Control::Reset();
    return Sim::Control::LoadHostText(HostJson(controllers), "bench host", error);
}

// The requests of one pass, from the request log.
struct PassRequests {
    std::size_t controller = 0;  // controller commands
    std::size_t scsi = 0;        // SCSI commands, through the library or a disk's pass-through
    std::size_t calls = 0;       // every call into the library and the simulated system
};

// Counted in place: a copy of a long log between passes would leave the heap scattered for the
// next one.
PassRequests CountRequests() {
    PassRequests r;
    Sim::Control::ForEachRequestLogEntry([&r](const Sim::RequestLogEntry& e) {
        ++r.calls;
        if (e.call == Sim::Call::ControlObject && e.code == QuillonControlBmic) ++r.controller;
        if (e.call == Sim::Call::ControlObject && e.code == QuillonControlScsi) ++r.scsi;
        if (e.call == Sim::Call::DiskPassThrough) ++r.scsi;
    });
    return r;
}

uint64_t Nanoseconds(std::chrono::steady_clock::duration d) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// One re-enumeration and refresh of the whole host per iteration. The pass is timed on the
// same clock the simulator times its own calls with; the simulator's time (library and
// simulated system) is taken out to give the engine's. The request log is read and cleared
// outside the timed region, and kept long enough to hold a whole pass.
void BM_ReenumerateAndRefreshHost(benchmark::State& state) {
    Core::InitializeModule();
    Schema::ArrayController::SetAllowedControllers("Disable", "");
    std::string error;
    if (!UseBenchHost(static_cast<int>(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr std::size_t kLogLimit = 1000000;
    Sim::Control::SetRequestLogLimit(kLogLimit);
    auto root = boost::make_shared<Schema::ModRoot>();
    root->SetSelf(root);
    auto system = boost::make_shared<Schema::System>();
    root->AddChild(system);
    system->Reenumerate(Core::Device::ReenumerateFull);
    system->Refresh(Core::Device::RefreshSubtree);
    Sim::Control::ClearRequestLog();

    uint64_t pass = 0, library = 0, simulatedSystem = 0;
    PassRequests total;
    for (auto _ : state) {
        const uint64_t libraryBefore = Sim::Control::LibraryNanoseconds();
        const uint64_t systemBefore = Sim::Control::SystemNanoseconds();
        const auto start = std::chrono::steady_clock::now();
        system->Reenumerate(Core::Device::ReenumerateFull);
        system->Refresh(Core::Device::RefreshSubtree);
        const auto end = std::chrono::steady_clock::now();
        state.PauseTiming();
        pass += Nanoseconds(end - start);
        library += Sim::Control::LibraryNanoseconds() - libraryBefore;
        simulatedSystem += Sim::Control::SystemNanoseconds() - systemBefore;
        const PassRequests r = CountRequests();
        if (r.calls >= kLogLimit) {
            state.SkipWithError("the request log overflowed");
            break;
        }
        total.controller += r.controller;
        total.scsi += r.scsi;
        total.calls += r.calls;
        Sim::Control::ClearRequestLog();
        state.ResumeTiming();
    }
    const double devices = static_cast<double>(CountDevices(system));
    const double iterations = static_cast<double>(state.iterations());
    const double engine = static_cast<double>(pass) - static_cast<double>(library) - static_cast<double>(simulatedSystem);
    const double commands = static_cast<double>(total.controller + total.scsi);
    state.counters["devices"] = devices;
    state.counters["pass_ms"] = static_cast<double>(pass) / 1e6 / iterations;
    state.counters["library_ms"] = static_cast<double>(library) / 1e6 / iterations;
    state.counters["system_ms"] = static_cast<double>(simulatedSystem) / 1e6 / iterations;
    state.counters["engine_ms"] = engine / 1e6 / iterations;
    state.counters["controller_commands"] = static_cast<double>(total.controller) / iterations;
    state.counters["scsi_commands"] = static_cast<double>(total.scsi) / iterations;
    state.counters["calls"] = static_cast<double>(total.calls) / iterations;
    state.counters["commands_per_device"] = commands / iterations / devices;
    // The engine's time per controller or SCSI command, and per device.
    state.counters["engine_ns_per_command"] = commands > 0 ? engine / commands : 0.0;
    state.counters["engine_ns_per_call"] = total.calls > 0 ? engine / static_cast<double>(total.calls) : 0.0;
    state.counters["engine_seconds_per_device"] = engine / 1e9 / iterations / devices;
    state.counters["seconds_per_device"] = static_cast<double>(pass) / 1e9 / iterations / devices;
    Sim::Control::Reset();
}

// The least of repeated runs (--benchmark_repetitions): on a shared machine other work only
// ever adds time, so the least disturbed run is the fairest figure.
double Least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

// 0: the simulator's default host; 1, 4, 16: that many controllers of the description above.
BENCHMARK(BM_ReenumerateAndRefreshHost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Least);
BENCHMARK_MAIN();
