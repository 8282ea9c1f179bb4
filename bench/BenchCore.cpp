// Costs of the engine's tree work on synthetic trees of about 1,000, 10,000 and 100,000 devices
// with fan-outs up to 256: re-enumeration with a discovery operation, deep copies, searches,
// the attribute and child walks, the XML text and the copy and compare of the event monitor.
// Costs should grow linearly with the device count. The XML text and the copy and compare are
// set against a plain build of a string as long as the tree's XML text, timed in the same
// iterations.
#include "TestTree.h"

#include "core/DeviceFinder.h"
#include "core/Events.h"
#include "module/Registration.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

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

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Reenumerate(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    for (auto _ : state) host->Reenumerate(1);
    state.counters["devices"] = static_cast<double>(CountDevices(host));
    state.counters["per_device_ns"] = benchmark::Counter(
        CountDevices(host), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The copy (the case's time) and, apart, the release of the copy.
void BM_DeepCopy(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    double copying = 0, releasing = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Core::DevicePtr copy = host->DeepCopy();
        benchmark::DoNotOptimize(copy.get());
        const Clock::time_point copied = Clock::now();
        copy.reset();
        const Clock::time_point released = Clock::now();
        state.SetIterationTime(Seconds(copied - start));
        copying += Seconds(copied - start);
        releasing += Seconds(released - copied);
    }
    const double devices = static_cast<double>(CountDevices(host));
    const double iterations = static_cast<double>(state.iterations());
    state.counters["devices"] = devices;
    state.counters["per_device_ns"] = copying / iterations / devices * 1e9;
    state.counters["release_per_device_ns"] = releasing / iterations / devices * 1e9;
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

// The reference: a string of `bytes` bytes built by appending lines of `line` bytes to an empty
// string, as plain as building a text gets.
std::string PlainString(std::size_t bytes, std::size_t line) {
    const std::string piece = std::string(line - 1, 'x') + "\n";
    std::string out;
    while (out.size() + piece.size() <= bytes) out += piece;
    out.append(bytes - out.size(), 'x');
    return out;
}

// The size of a tree's XML text and the average length of its lines.
struct XmlSize {
    std::size_t bytes, line;
};
XmlSize XmlSizeOf(const Core::Device& host) {
    const std::string xml = host.toXML();
    const auto lines = std::max<std::ptrdiff_t>(1, std::count(xml.begin(), xml.end(), '\n'));
    return {xml.size(), std::max<std::size_t>(2, xml.size() / static_cast<std::size_t>(lines))};
}

// The time of one plain build of a string of the XML text's size (its release not counted).
double PlainStringSeconds(const XmlSize& size) {
    const Clock::time_point start = Clock::now();
    std::string reference = PlainString(size.bytes, size.line);
    benchmark::DoNotOptimize(reference.data());
    return Seconds(Clock::now() - start);
}

void BM_PlainString(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    const XmlSize size = XmlSizeOf(*host);
    for (auto _ : state) {
        std::string text = PlainString(size.bytes, size.line);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(size.bytes);
    state.counters["per_device_ns"] = benchmark::Counter(
        CountDevices(host), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The time of toXML (the case's time) and, in each iteration, of the plain build of a string
// of the same size.
void BM_ToXml(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    const XmlSize size = XmlSizeOf(*host);
    double xml = 0, plain = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::string text = host->toXML();
        benchmark::DoNotOptimize(text.data());
        const Clock::time_point rendered = Clock::now();
        plain += PlainStringSeconds(size);
        state.SetIterationTime(Seconds(rendered - start));
        xml += Seconds(rendered - start);
    }
    const double devices = static_cast<double>(CountDevices(host));
    const double iterations = static_cast<double>(state.iterations());
    state.counters["devices"] = devices;
    state.counters["bytes"] = static_cast<double>(size.bytes);
    state.counters["per_device_ns"] = xml / iterations / devices * 1e9;
    state.counters["plain_per_device_ns"] = plain / iterations / devices * 1e9;
    state.counters["ratio_to_plain_string"] = xml / plain;
}

// A deep copy of the tree and CompareTrees of the tree with its copy (the case's time; the
// copy's release is not counted, as in BM_DeepCopy), and in each iteration the plain build of a
// string as long as the tree's XML text.
void BM_DeepCopyAndCompare(benchmark::State& state) {
    auto host = BuildTree(static_cast<int>(state.range(0)));
    const XmlSize size = XmlSizeOf(*host);
    double copying = 0, comparing = 0, plain = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Core::DevicePtr copy = host->DeepCopy();
        const Clock::time_point copied = Clock::now();
        Core::DeviceList found;
        Core::CompareTrees(Core::Attribute(), host, copy, found);
        const Clock::time_point compared = Clock::now();
        plain += PlainStringSeconds(size);
        state.SetIterationTime(Seconds(compared - start));
        copying += Seconds(copied - start);
        comparing += Seconds(compared - copied);
        events += found.size();
    }
    const double devices = static_cast<double>(CountDevices(host));
    const double iterations = static_cast<double>(state.iterations());
    state.counters["devices"] = devices;
    state.counters["events"] = static_cast<double>(events) / iterations;  // none: the trees are alike
    state.counters["copy_us_per_device"] = copying / iterations / devices * 1e6;
    state.counters["compare_ns_per_device"] = comparing / iterations / devices * 1e9;
    state.counters["per_device_ns"] = (copying + comparing) / iterations / devices * 1e9;
    state.counters["plain_per_device_ns"] = plain / iterations / devices * 1e9;
    state.counters["ratio_to_plain_string"] = (copying + comparing) / plain;
}

}  // namespace

BENCHMARK(BM_Reenumerate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepCopy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FindAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeAndChildWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainString)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToXml)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DeepCopyAndCompare)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
