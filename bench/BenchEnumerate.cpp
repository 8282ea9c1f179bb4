// Re-enumerating and refreshing simulated hosts of 1, 4 and 16 internal controllers, each with 8
// arrays of 4 logical drives (32 in all) and the drives behind them: the engine's time beside
// the simulated library's own, and the controller commands sent per device.
#include "core/DeviceFinder.h"
#include "core/Settings.h"
#include "module/DeviceFactory.h"
#include "module/Registration.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "sim/quillon/SimControl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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

void BM_ReenumerateAndRefreshHost(benchmark::State& state) {
    Core::InitializeModule();
    std::string error;
    if (!Sim::Control::LoadHostText(HostJson(static_cast<int>(state.range(0))), "bench host", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto root = boost::make_shared<Schema::ModRoot>();
    root->SetSelf(root);
    auto system = boost::make_shared<Schema::System>();
    root->AddChild(system);
    system->Reenumerate(1);

    uint64_t library = 0;
    std::size_t commands = 0;
    for (auto _ : state) {
        const uint64_t before = Sim::Control::LibraryNanoseconds();
        system->Reenumerate(1);
        system->Refresh(Core::Device::RefreshSubtree);
        state.PauseTiming();
        library += Sim::Control::LibraryNanoseconds() - before;
        for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && e.code == 0x8001) ++commands;
        Sim::Control::ClearRequestLog();
        state.ResumeTiming();
    }
    const double devices = static_cast<double>(CountDevices(system));
    const double iterations = static_cast<double>(state.iterations());
    state.counters["devices"] = devices;
    state.counters["library_ms"] = static_cast<double>(library) / 1e6 / iterations;
    state.counters["commands_per_device"] = static_cast<double>(commands) / iterations / devices;
    state.counters["seconds_per_device"] = benchmark::Counter(
        devices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Sim::Control::Reset();
}

}  // namespace

BENCHMARK(BM_ReenumerateAndRefreshHost)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
