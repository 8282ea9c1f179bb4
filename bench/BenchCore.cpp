// Costs of the engine's tree work on synthetic trees of about 1,000, 10,000 and 100,000 devices
// with fan-outs up to 256: re-enumeration with a discovery operation, deep copies, searches and
// the attribute and child walks. Costs should grow linearly with the device count.
#include "TestTree.h"

#include "core/DeviceFinder.h"
#include "module/Registration.h"

#include <benchmark/benchmark.h>

using namespace kilntest;

namespace {
struct Bench {};
using BNode = TestNode<Bench>;
using Discover = ScriptedOp<Bench, 1>;
using Read = ScriptedOp<Bench, 2>;

// Shape: a host with controllers, each with arrays, each with drives; fan-outs chosen so that
// the total is close to the target, none above 256.
struct Shape {
    int controllers, arrays, drives;
};
Shape ShapeFor(int devices) {
    if (devices <= 1000) return {8, 8, 14};      // 8 + 64 + 896 + 1 = 969
    if (devices <= 10000) return {16, 16, 38};   // 16 + 256 + 9728 + 1 = 10001
    return {64, 32, 48};                         // 64 + 2048 + 98304 + 1 = 100417
}

thread_local Shape currentShape;

void RegisterBenchOperations() {
    static bool done = false;
    if (done) return;
    done = true;
    Core::InitializeModule();
    Discover::Reset("OperationDiscoverBench", 2);
    Read::Reset("OperationReadBench", 0);
    Discover::visit = [](BNode& d, Discover&) {
        const std::string level = d.getValueFor("Level");
        int count = 0;
        std::string next;
        if (level == "0") count = currentShape.controllers, next = "1";
        if (level == "1") count = currentShape.arrays, next = "2";
        if (level == "2") count = currentShape.drives, next = "3";
        for (int i = 0; i < count; ++i) {
            auto child = Node<Bench>(std::to_string(i));
            child->SetAttribute("Level", next);
            child->SetAttribute("Number", std::to_string(i));
            d.AddChild(child);
        }
        return Core::MakeStatus(1);
    };
    Read::visit = [](BNode& d, Read&) {
        d.SetAttribute("Status", "Ok");
        return Core::MakeStatus(1);
    };
    Core::RegisterOperation<BNode, Read>();
    Core::RegisterOperation<BNode, Discover>();
}

boost::shared_ptr<BNode> BuildTree(int devices) {
    RegisterBenchOperations();
    currentShape = ShapeFor(devices);
    auto host = Node<Bench>("host");
    host->SetAttribute("Level", "0");
    host->Reenumerate(1);
    return host;
}

std::size_t CountDevices(const Core::DevicePtr& d) {
    std::size_t n = 1;
    for (const auto& c : d->Children()) n += CountDevices(c);
    return n;
}

void BM_Reenumerate(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    for (auto _ : state) host->Reenumerate(1);
    state.counters["devices"] = static_cast<double>(CountDevices(host));
    state.counters["per_device_ns"] = benchmark::Counter(
        CountDevices(host), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DeepCopy(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(host->DeepCopy());
    state.counters["devices"] = static_cast<double>(CountDevices(host));
    state.counters["per_device_ns"] = benchmark::Counter(
        CountDevices(host), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FindAll(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    DeviceFinder finder(host);
    finder.Add(Core::Attribute("Number", "3"));
    finder.Add("OperationReadBench");
    for (auto _ : state) {
        Core::DeviceList found;
        finder.findAll(found);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["per_device_ns"] = benchmark::Counter(
        CountDevices(host), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Walk(const Core::DevicePtr& d, std::size_t& sum) {
    for (const auto& a : d->Attributes()) sum += a.second.size();
    for (const auto& c : d->Children()) Walk(c, sum);
}

void BM_AttributeAndChildWalk(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t sum = 0;
        Walk(host, sum);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_device_ns"] = benchmark::Counter(
        CountDevices(host), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Reenumerate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepCopy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeAndChildWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
