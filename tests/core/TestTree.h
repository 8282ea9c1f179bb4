/*
 * Lets a test run the engine's real tree and dispatch code while its own functions decide what a
 * visit does. A node's Accept dispatches an operation to Visit, which counts the run and calls the
 * function the test has set. That script is static, shared by all objects of one ScriptedOp class,
 * so it also reaches instances the engine creates itself. Call Reset first and set the functions
 * afterwards, since Reset clears them.
 */
#pragma once
// Device classes and operations written for the engine's tests: a node class per tag (each with
// its own registry) and scripted operations whose behaviour the test sets.
#include "core/Device.h"
#include "core/DeviceOperation.h"
#include "core/OperationRegistry.h"
#include "schema/Visitors.h"

#include <functional>

#include <atomic>
#include <string>

namespace kilntest {

// Declared ahead because the visitor below names the node, and the node's Accept names the
// visitor.
template <class Tag>
class TestNode;

template <class Tag>
class TestVisitor {
public:
    virtual ~TestVisitor() = default;
    virtual Core::StatusPtr Visit(TestNode<Tag>& device) = 0;
};

template <class Tag>
class TestNode : public Core::Device, public Core::DeviceOperationRegistry<TestNode<Tag>> {
public:
    explicit TestNode(std::string name, bool refreshable = true) : name_(std::move(name)), refreshable_(refreshable) {
        SetAttribute("Type", "testnode");
    }
    // A copy carries payload, name and refreshability, but its merge count and last merged address
    // start afresh. The registry base holds nothing to copy, as its list belongs to the class.
    TestNode(const TestNode& other)
        : Core::Device(other), Core::DeviceOperationRegistry<TestNode<Tag>>(), payload(other.payload),
          name_(other.name_), refreshable_(other.refreshable_) {}

    // Class and name decide; attributes and payload are ignored. A rediscovered twin with new data
    // therefore still counts as the same device.
    bool IsSame(const Core::Device& other) const override {
        auto* node = dynamic_cast<const TestNode*>(&other);
        return node && node->name_ == name_;
    }
    Core::StatusPtr Accept(const Core::OperationPtr& op) override {
        return Core::DispatchTo<TestVisitor<Tag>, Schema::GenericDeviceVisitor>(*this, op);
    }
    std::string Name() const override { return name_; }
    bool IsRefreshable() const override { return refreshable_; }
    Core::DevicePtr Clone() const override { return boost::make_shared<TestNode>(*this); }
    // Every call is counted, but payload is taken over just from another node of the same class.
    // Attributes are not touched here.
    void Merge(const Core::DevicePtr& duplicate) override {
        ++merges;
        lastMerged = duplicate.get();
        auto* twin = dynamic_cast<const TestNode*>(duplicate.get());
        if (twin && twin != this) payload = twin->payload;
    }

    // Class data beside the attributes: the rediscovered twin's replaces it on a merge and copies
    // carry it, as the device classes' own fields do.
    std::string payload;
    int merges = 0;
    // Kept for comparing addresses. It doesn't keep the duplicate alive, so it must not be
    // dereferenced.
    const void* lastMerged = nullptr;

private:
    std::string name_;
    bool refreshable_;
};

template <class Tag>
boost::shared_ptr<TestNode<Tag>> Node(const std::string& name, bool refreshable = true) {
    return boost::make_shared<TestNode<Tag>>(name, refreshable);
}

// An operation of the node class of Tag whose name, type, filter and visit the test sets.
// N tells classes apart (registration identity is the class).
template <class Tag, int N>
class ScriptedOp : public TestVisitor<Tag>, public Core::Prototype<ScriptedOp<Tag, N>>, public Core::AttributePublisher {
public:
    using Visitor = std::function<Core::StatusPtr(TestNode<Tag>&, ScriptedOp&)>;
    using Accepter = std::function<bool(Core::Device&)>;

    static std::string name;
    static int type;
    static Visitor visit;
    static Accepter accept;
    static std::atomic<int> runs;
    static std::atomic<int> created;

    // Counts default constructions; the implicit copy constructor doesn't pass through here.
    ScriptedOp() { ++created; }
    std::string Name() const override { return name; }
    int Type() const override { return type; }
    // The filter gets its own copy of the function, so a later Reset doesn't change a filter
    // already handed out.
    Core::FilterPtr GetFilter() const override {
        if (!accept) return Core::DeviceOperation::GetFilter();
        return boost::make_shared<FunctionFilter>(accept);
    }
    // The run is counted before the function is called, so a script that reads runs finds itself
    // included. Without a script the visit succeeds with Good.
    Core::StatusPtr Visit(TestNode<Tag>& device) override {
        ++runs;
        if (visit) return visit(device, *this);
        return Core::MakeStatus(Core::Status::Good);
    }
    void OnClearArgumentList() override { ++clears; }
    // Counted per object, unlike runs and created.
    int clears = 0;

    // The statics outlive a test, so without this a script from an earlier one would still run.
    // Just the two counters are atomic: call it while no other thread uses this operation class.
    static void Reset(const std::string& n, int t) {
        name = n;
        type = t;
        visit = Visitor();
        accept = Accepter();
        runs = 0;
        created = 0;
    }

private:
    class FunctionFilter : public Core::Filter {
    public:
        explicit FunctionFilter(Accepter f) : f_(std::move(f)) {}
        bool Accept(Core::Device& device) override { return f_(device); }

    private:
        Accepter f_;
    };
};

// Each pair of Tag and N has its own set of these, so resetting one class leaves the others alone.
template <class Tag, int N> std::string ScriptedOp<Tag, N>::name = "OperationScripted";
template <class Tag, int N> int ScriptedOp<Tag, N>::type = 0;
template <class Tag, int N> typename ScriptedOp<Tag, N>::Visitor ScriptedOp<Tag, N>::visit;
template <class Tag, int N> typename ScriptedOp<Tag, N>::Accepter ScriptedOp<Tag, N>::accept;
template <class Tag, int N> std::atomic<int> ScriptedOp<Tag, N>::runs{0};
template <class Tag, int N> std::atomic<int> ScriptedOp<Tag, N>::created{0};

// Keeps the order of Operations(), so a test can compare order and content in one string.
inline std::string OperationNames(const Core::Device& device) {
    std::string names;
    for (const auto& op : device.Operations()) names += (names.empty() ? "" : ",") + op->Name();
    return names;
}

}  // namespace kilntest
