#pragma once
#include "core/Status.h"
#include "core/Types.h"

#include <boost/thread/lock_types.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace Core {

class Device;

// Base of every operation: operations are visitors of the device classes.
class DeviceVisitor {
public:
    virtual ~DeviceVisitor() = default;
};

// Empty marker base of devices, operations and capability stacks.
class AttributePublisher {
public:
    virtual ~AttributePublisher() = default;
};

// Decides whether an operation applies to a device.
class Filter {
public:
    virtual ~Filter() = default;
    virtual bool IsValid() const { return true; }
    virtual bool Accept(Device& device) = 0;
};

class NullFilter : public Filter {
public:
    NullFilter() = default;
    NullFilter(const NullFilter&) : Filter() {}
    ~NullFilter() override { valid_ = kDeadByte; }
    bool IsValid() const override { return valid_ == kValidByte; }
    bool Accept(Device&) override { return true; }

private:
    unsigned char valid_ = kValidByte;
};

// Binds a freshly created capability-bearing operation to its device.
class CapabilitySink {
public:
    virtual ~CapabilitySink() = default;
    virtual bool IsValid() const { return true; }
    virtual void BindDevice(Device& device) = 0;
};

// An operation that can be performed on a device. Its string arguments live for one perform.
//
// Java threads may share one bound instance (and the generic prototypes are bound to every
// device), so each instance has a lock: its arguments, and a capability stack's state, change
// only under it, and perform holds it for the whole run, so that a run sees one set of
// arguments. The instance lock comes before any device's operation lock: code that holds a
// device's operation lock never takes a bound instance's lock, and reads another operation's
// capabilities from a private instance of its own (Create, then BindDevice).
class DeviceOperation : public DeviceVisitor {
public:
    enum Kind : int { ReadInformation = 0, Configure = 1, Discover = 2 };

    DeviceOperation() = default;
    DeviceOperation(const DeviceOperation& other)
        : DeviceVisitor(other), arguments_(other.Copy()), heldLength_(other.heldLength_) {
        std::memcpy(heldName_, other.heldName_, heldLength_);
    }
    ~DeviceOperation() override = default;

    virtual OperationPtr Create() const = 0;
    virtual bool IsValid() const { return true; }
    virtual std::string Name() const = 0;
    virtual int Type() const = 0;
    virtual FilterPtr GetFilter() const { return boost::make_shared<NullFilter>(); }
    virtual void OnClearArgumentList() {}
    virtual void OnClearArgument(const std::string& /*name*/) {}
    virtual void OnSetArgument(const Attribute& /*argument*/) {}
    // A fresh instance (Create), already bound to the device when it bears capabilities. Last of
    // the slots: the ones above keep their places.
    virtual OperationPtr CreateBound(Device& device) const;
    // Whether the operation's filter accepts the device: what the binding and the reads ask.
    virtual bool AppliesTo(Device& device) const;

    void SetArgument(const Attribute& argument);
    void SetArgument(const std::string& name, const std::string& value) { SetArgument(Attribute(name, value)); }
    void ClearArgument(const std::string& name);
    void ClearArgumentList();
    bool hasArgument(const std::string& name) const;
    std::string getArgument(const std::string& name) const;
    // The argument map itself: for the run, which holds the instance lock.
    const AttributeMap& Arguments() const { return arguments_; }

    // Whether Name() is `name`. An instance made by CreateBound, and a registered prototype, hold
    // the name they had then, so the searches of bound lists compare in place instead of making a
    // text per entry; others ask.
    bool IsNamed(std::string_view name) const {
        if (heldLength_ == 0) return Name() == name;
        return name.size() == heldLength_ && std::memcmp(name.data(), heldName_, heldLength_) == 0;
    }
    // The name held for IsNamed; empty when none is held.
    std::string_view HeldName() const { return std::string_view(heldName_, heldLength_); }

    // Keeps Name() for IsNamed. Only before the operation is shared: a registration, or an
    // instance before it is handed out. A longer name is asked each time.
    void HoldName() {
        const std::string name = Name();
        if (name.size() > sizeof heldName_) return;
        std::memcpy(heldName_, name.data(), name.size());
        heldLength_ = static_cast<unsigned char>(name.size());
    }

    // Holds the instance lock (recursive) for the guard's lifetime.
    boost::unique_lock<boost::recursive_mutex> LockInstance() const {
        return boost::unique_lock<boost::recursive_mutex>(instance_);
    }
    boost::recursive_mutex& InstanceMutex() const { return instance_; }

private:
    AttributeMap Copy() const {
        auto guard = LockInstance();
        return arguments_;
    }

    // A lock that tells its end to the thread checker: instances come and go at reused addresses.
    mutable boost::recursive_mutex instance_;
    AttributeMap arguments_;
    // Held in the instance, not on the heap: every binding makes tens of instances.
    unsigned char heldLength_ = 0;  // 0: nothing held
    char heldName_[47];
};

// Gives an operation class its factory: Create makes a fresh default-constructed instance.
// The object a registry holds is such an instance and serves as the prototype.
template <class Op>
class Prototype : public DeviceOperation {
public:
    OperationPtr Create() const override { return boost::make_shared<Op>(); }
    // Whether Op bears capabilities is known here: no cast across the hierarchy per binding.
    OperationPtr CreateBound(Device& device) const override {
        const DeviceOperation& self = *this;
        if (typeid(self) != typeid(Op)) return DeviceOperation::CreateBound(device);  // Create may be another's
        boost::shared_ptr<Op> instance = boost::make_shared<Op>();
        instance->HoldName();
        BindIfSink(*instance, device, std::is_convertible<Op*, CapabilitySink*>());
        return instance;
    }
    // A class that keeps the default filter accepts every device: its binding makes no filter.
    bool AppliesTo(Device& device) const override {
        // Whether Op, or a class between it and DeviceOperation, gives a filter of its own.
        constexpr bool ownFilter =
            !std::is_same<decltype(&Op::GetFilter), FilterPtr (DeviceOperation::*)() const>::value;
        if constexpr (!ownFilter) {
            const DeviceOperation& self = *this;
            if (typeid(self) == typeid(Op)) return true;  // a class below Op may have a filter
        }
        return DeviceOperation::AppliesTo(device);
    }

private:
    static void BindIfSink(Op& instance, Device& device, std::true_type) {
        static_cast<CapabilitySink&>(instance).BindDevice(device);
    }
    static void BindIfSink(Op&, Device&, std::false_type) {}
};

// Holds the validity byte of an operation class; derive from it beside the Prototype.
class OperationValidity {
public:
    OperationValidity() = default;
    OperationValidity(const OperationValidity&) {}
    OperationValidity& operator=(const OperationValidity&) { return *this; }
    ~OperationValidity() { byte_ = kDeadByte; }
    bool ValidByte() const { return byte_ == kValidByte; }

private:
    unsigned char byte_ = kValidByte;
};

}  // namespace Core
