// A test-only native library for the JVM tests: a scripted hardware model with controller-like
// devices and arrays under the host system, the operations that discover and read them, and a
// clock that never waits. It links against kilnjni and so shares its engine.
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "core/OperationRegistry.h"
#include "module/Registration.h"
#include "platform/Clock.h"
#include "schema/System.h"
#include "schema/Visitors.h"
#include "sim/quillon/SimControl.h"

#include <boost/make_shared.hpp>

#include <jni.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- the hardware model ----

struct ControllerModel {
    // Values are the raw bytes Java handed in, so they may hold zeros or bytes that are not UTF-8.
    std::map<std::string, std::string> attributes;
    std::vector<std::string> arrays;
    // While set, each ReadTestController pass increases reads and publishes it as ReadCount, so
    // that successive reads differ.
    bool ticking = false;
    unsigned reads = 0;
};

// Guards model, which the JNI setters change and the operations read. The operations copy what
// they need and let go of the lock before they touch a device.
std::mutex modelMutex;
std::map<std::string, ControllerModel> model;

// Returns a copy, so that discovery can add children and re-enumerate without the lock. The
// controller operations take the same non-recursive mutex and would deadlock if they ran under it.
std::map<std::string, ControllerModel> Snapshot() {
    std::lock_guard<std::mutex> guard(modelMutex);
    return model;
}

// ---- a pool that hands freed controller blocks out again ----

// While on, discovered controllers are allocated from blocks that earlier controllers freed, the
// most recently freed first: a new controller takes the address of the one removed before it.
std::atomic<bool> recycling{false};
std::mutex poolMutex;
// Blocks stay here until they are reused; nothing gives them back to the heap.
std::map<std::size_t, std::vector<void*>> pool;  // freed blocks by size

// Allocator for boost::allocate_shared, which rebinds it to an internal type that holds the object
// and its reference counts in one block. The converting constructor exists for that rebinding. All
// state is in the global pool, so instances are interchangeable.
template <class T>
struct Recycling {
    using value_type = T;
    Recycling() = default;
    template <class U>
    Recycling(const Recycling<U>&) {}

    // Takes the most recently freed block of exactly this byte size, or a new one from the heap.
    // If A and then B were freed, the next two calls return B and then A.
    T* allocate(std::size_t n) {
        const std::size_t size = n * sizeof(T);
        {
            std::lock_guard<std::mutex> guard(poolMutex);
            std::vector<void*>& free = pool[size];
            if (!free.empty()) {
                void* block = free.back();
                free.pop_back();
                return static_cast<T*>(block);
            }
        }
        return static_cast<T*>(::operator new(size));
    }
    // The shared pointer's control block keeps its own copy of the allocator, so a controller made
    // while recycling was on comes back to the pool even after it is switched off.
    void deallocate(T* block, std::size_t n) {
        std::lock_guard<std::mutex> guard(poolMutex);
        pool[n * sizeof(T)].push_back(block);
    }
    // Equality tells the library that a block from one instance may be freed through another,
    // which holds because they share the pool.
    template <class U>
    bool operator==(const Recycling<U>&) const { return true; }
    template <class U>
    bool operator!=(const Recycling<U>&) const { return false; }
};

// ---- device classes ----

class TestController;
class TestArray;

class TestControllerVisitor {
public:
    virtual ~TestControllerVisitor() = default;
    virtual Core::StatusPtr Visit(TestController& device) = 0;
};

// Common base of the test devices. Cls must be the deriving class itself, since Accept and Clone
// cast down to it without a check, and Visitor is the interface an operation implements to act on
// it.
template <class Cls, class Visitor>
class Hardware : public Core::Device, public Core::DeviceOperationRegistry<Cls> {
public:
    Hardware(std::string name, const char* type) : name_(std::move(name)) { SetAttribute("Type", type); }
    // The operation registry base is default-constructed instead of copied, so a clone does not
    // take over what the original's registry holds.
    Hardware(const Hardware& other) : Core::Device(other), Core::DeviceOperationRegistry<Cls>(), name_(other.name_) {}

    // Identity is class plus name. Attributes play no part, so a rediscovered controller matches
    // its earlier object even when its values changed, while an array and a controller of the same
    // name differ.
    bool IsSame(const Core::Device& other) const override {
        auto* same = dynamic_cast<const Cls*>(&other);
        return same && same->Name() == name_;
    }
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override {
        return Core::DispatchTo<Visitor, Schema::GenericDeviceVisitor>(static_cast<Cls&>(*this), operation);
    }
    std::string Name() const override { return name_; }
    Core::DevicePtr Clone() const override { return boost::make_shared<Cls>(static_cast<const Cls&>(*this)); }

private:
    std::string name_;
};

class TestArrayVisitor {
public:
    virtual ~TestArrayVisitor() = default;
    virtual Core::StatusPtr Visit(TestArray& device) = 0;
};

class TestController : public Hardware<TestController, TestControllerVisitor> {
public:
    explicit TestController(std::string name) : Hardware(std::move(name), "arraycontroller") {}
    bool IsEventNode() const override { return true; }
};

class TestArray : public Hardware<TestArray, TestArrayVisitor> {
public:
    explicit TestArray(std::string name) : Hardware(std::move(name), "array") {}
};

// ---- operations ----

template <class Op>
class TestOperation : public Core::Prototype<Op>, public Core::AttributePublisher {};

class DiscoverTestControllers : public Schema::SystemVisitor, public TestOperation<DiscoverTestControllers> {
public:
    std::string Name() const override { return "OperationDiscoverTestControllers"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::System& system) override {
        for (const auto& controller : Snapshot()) {
            // The flag is read for each controller. Both branches give the same pointer type, and
            // only the origin of the memory differs.
            auto found = recycling ? boost::allocate_shared<TestController>(Recycling<TestController>(), controller.first)
                                   : boost::make_shared<TestController>(controller.first);
            // Attributes are set before AddChild, so the controller enters the tree complete.
            for (const auto& attribute : controller.second.attributes) found->SetAttribute(attribute);
            system.AddChild(found);
        }
        // Walks the system's children and not just the objects built above, so controllers from
        // earlier passes are re-enumerated too. Children of other classes and stale ones are
        // skipped.
        for (const Core::DevicePtr& child : system.Children())
            if (dynamic_cast<TestController*>(child.get()) && !child->IsStale())
                child->Reenumerate(Core::Device::ReenumerateFull);
        return Core::MakeStatus(Core::Status::Good);
    }
};

class ReadTestController : public TestControllerVisitor, public TestOperation<ReadTestController> {
public:
    std::string Name() const override { return "OperationReadTestController"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(TestController& controller) override {
        std::map<std::string, std::string> attributes;
        {
            std::lock_guard<std::mutex> guard(modelMutex);
            auto it = model.find(controller.Name());
            // A controller that has left the model counts as a good read, and its attributes stay
            // as they were.
            if (it == model.end()) return Core::MakeStatus(Core::Status::Good);
            attributes = it->second.attributes;
            // Counted under the lock, so concurrent reads get different numbers; the first ticking
            // read publishes "1". The value goes into the copy and leaves the model's attributes
            // alone.
            if (it->second.ticking) attributes["ReadCount"] = std::to_string(++it->second.reads);
        }
        for (const auto& attribute : attributes) controller.SetAttribute(attribute);
        return Core::MakeStatus(Core::Status::Good);
    }
};

class DiscoverTestArrays : public TestControllerVisitor, public TestOperation<DiscoverTestArrays> {
public:
    std::string Name() const override { return "OperationDiscoverTestArrays"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(TestController& controller) override {
        std::vector<std::string> arrays;
        {
            std::lock_guard<std::mutex> guard(modelMutex);
            auto it = model.find(controller.Name());
            if (it != model.end()) arrays = it->second.arrays;
        }
        // Arrays are added in the order addArray received them. An unknown controller gives an
        // empty list and still a good status.
        for (const std::string& name : arrays) controller.AddChild(boost::make_shared<TestArray>(name));
        return Core::MakeStatus(Core::Status::Good);
    }
};

// A configuration operation with a capability tree; it reports its arguments in the status.
class ConfigureTestController : public TestControllerVisitor,
                                public Core::CapabilityStack,
                                public Core::Prototype<ConfigureTestController> {
public:
    std::string Name() const override { return "OperationConfigureTestController"; }
    int Type() const override { return Configure; }
    bool IsValid() const override { return true; }
    Core::StatusPtr Visit(TestController&) override {
        std::string seen;
        // Arguments A=1 and B=2 come back as "A=1;B=2;", so a caller can check from the status
        // what reached the operation.
        for (const auto& argument : Arguments()) seen += argument.first + "=" + argument.second + ";";
        return Core::MakeStatus(Core::Status::Good, seen);
    }
    // The default, raid5, is the second of the two choices, so it can be told apart from the first
    // one offered.
    void PublishCapabilities(Core::Device&) override {
        SetAttribute("DefaultRaidLevel", "raid5");
        Select(Core::Choice("RaidLevel", "raid0"));
        Select(Core::Choice("RaidLevel", "raid5"));
    }
    // These three hooks pass argument changes on to CapabilityStack, which does the routing.
    void OnSetArgument(const Core::Attribute& a) override { RouteSetArgument(a); }
    void OnClearArgument(const std::string& n) override { RouteClearArgument(n); }
    void OnClearArgumentList() override { RouteClearArgumentList(); }
};

// ---- a clock that never waits ----

class FakeClock : public Platform::ClockHooks {
public:
    // Wall time stands still, so texts made from it are the same in each run.
    Platform::LocalTime Now() override { return Platform::LocalTime{2004, 7, 3, 9, 7, 5}; }
    uint64_t Monotonic() override { return milliseconds_.load(); }
    // Advances Monotonic by the full amount while about 200 microseconds pass. Sleeps on several
    // threads add up: two of 1000 move the clock by 2000.
    void Sleep(uint32_t milliseconds) override {
        milliseconds_ += milliseconds;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // lets other threads run
    }

private:
    std::atomic<uint64_t> milliseconds_{0};
};

// Keeps zero bytes, as the length comes from the array. Null gives an empty string.
std::string Bytes(JNIEnv* env, jbyteArray bytes) {
    if (!bytes) return std::string();
    const jsize length = env->GetArrayLength(bytes);
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0) env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(&text[0]));
    return text;
}

// JNI hands out modified UTF-8, in which U+0000 is the pair C0 80, so copying up to the terminator
// cuts nothing off. Null or a failed conversion gives an empty string.
std::string Text(JNIEnv* env, jstring text) {
    if (!text) return std::string();
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (!chars) return std::string();
    std::string copy(chars);
    env->ReleaseStringUTFChars(text, chars);
    return copy;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_kilntest_TestHardware_install(JNIEnv*, jclass) {
    // Lives until the process ends, because the platform layer is given the bare pointer. Being
    // static, it can be used in the lambda without a capture.
    static FakeClock* clock = new FakeClock();
    static std::once_flag once;
    // Repeated calls from several test classes must not register the operations twice.
    std::call_once(once, [] {
        Core::InitializeModule();
        Core::RegisterOperation<Schema::System, DiscoverTestControllers>();
        Core::RegisterOperation<TestController, ReadTestController>();
        Core::RegisterOperation<TestController, DiscoverTestArrays>();
        Core::RegisterOperation<TestController, ConfigureTestController>();
        Platform::SetClockHooks(clock);
    });
}

// Serves another simulated host from now on, as if the engine ran on another machine that
// shares the enclosures; their controller locks stay.
JNIEXPORT jboolean JNICALL Java_kilntest_TestHardware_useSimulatedHost(JNIEnv* env, jclass, jstring path) {
    std::string error;
    // The error text is dropped; Java learns only whether the file was loaded.
    return Sim::Control::LoadHostFile(Text(env, path), error) ? JNI_TRUE : JNI_FALSE;
}

// Empties the model alone. The recycling switch, the block pool and the clock keep their state
// between tests.
JNIEXPORT void JNICALL Java_kilntest_TestHardware_reset(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> guard(modelMutex);
    model.clear();
}

// Creates the controller if the name is new. The Java values are converted first, so no JNI call
// runs while the lock is held.
JNIEXPORT void JNICALL Java_kilntest_TestHardware_setAttribute(JNIEnv* env, jclass, jstring controller,
                                                               jstring name, jbyteArray value) {
    const std::string key = Text(env, controller);
    const std::string attribute = Text(env, name);
    const std::string bytes = Bytes(env, value);
    std::lock_guard<std::mutex> guard(modelMutex);
    model[key].attributes[attribute] = bytes;
}

// An unknown name is ignored. Devices already built from the entry are not touched here.
JNIEXPORT void JNICALL Java_kilntest_TestHardware_removeController(JNIEnv* env, jclass, jstring controller) {
    const std::string key = Text(env, controller);
    std::lock_guard<std::mutex> guard(modelMutex);
    model.erase(key);
}

// Creates the controller if needed and does not look for duplicates: the same name added twice
// yields two array devices at discovery.
JNIEXPORT void JNICALL Java_kilntest_TestHardware_addArray(JNIEnv* env, jclass, jstring controller, jstring array) {
    const std::string key = Text(env, controller);
    const std::string name = Text(env, array);
    std::lock_guard<std::mutex> guard(modelMutex);
    model[key].arrays.push_back(name);
}

JNIEXPORT void JNICALL Java_kilntest_TestHardware_recycleControllers(JNIEnv*, jclass, jboolean on) {
    recycling = on == JNI_TRUE;
}

// Switching off keeps the count, so switching on again continues from it.
JNIEXPORT void JNICALL Java_kilntest_TestHardware_setTicking(JNIEnv* env, jclass, jstring controller, jboolean on) {
    const std::string key = Text(env, controller);
    std::lock_guard<std::mutex> guard(modelMutex);
    model[key].ticking = on == JNI_TRUE;
}

}  // extern "C"
