/*
 * Implements three kinds of device, each recognised by its own key: an adapter by its handle, a
 * fibre switch by its key, and an enclosure by its chassis serial number or, failing that, its
 * handle. The enclosure also has state that changes after construction: the handle its commands go
 * to and the map of its targets. Merge takes both from a twin, storing the handle on its own and
 * the map under targetsLock_, so they do not change in one step.
 */
#include "schema/ExternalDevices.h"

namespace Schema {

HostBusAdapter::HostBusAdapter(const HostBusAdapter& other)
    : Core::Device(other), Core::DeviceOperationRegistry<HostBusAdapter>(), handle_(other.handle_) {}

HostBusAdapter::~HostBusAdapter() = default;

bool HostBusAdapter::IsSame(const Core::Device& other) const {
    auto* adapter = dynamic_cast<const HostBusAdapter*>(&other);
    return adapter && adapter->handle_ == handle_;
}

Core::StatusPtr HostBusAdapter::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<HostBusAdapterVisitor, GenericDeviceVisitor>(*this, operation);
}

// WWN is preferred to AccessID; with neither present the name is empty.
std::string HostBusAdapter::Name() const {
    const Core::AttributeMap a = AttributesNamed({"WWN", "AccessID"});
    if (auto it = a.find("WWN"); it != a.end()) return it->second;
    if (auto it = a.find("AccessID"); it != a.end()) return it->second;
    return std::string();
}

Core::DevicePtr HostBusAdapter::Clone() const { return boost::make_shared<HostBusAdapter>(*this); }

// The first record is filed under the same handle that commands use.
Subsystem::Subsystem(uint32_t handle, const TargetRecord& record) : handle_(handle) { targets_[handle] = record; }

// Targets() copies the map under the source's lock. A mutex cannot be copied, so the new object
// has its own.
Subsystem::Subsystem(const Subsystem& other)
    : Core::Device(other), Core::DeviceOperationRegistry<Subsystem>(), BmicDevice(other),
      handle_(other.handle_.load()), targets_(other.Targets()) {}

Subsystem::~Subsystem() = default;

bool Subsystem::IsSame(const Core::Device& other) const {
    auto* subsystem = dynamic_cast<const Subsystem*>(&other);
    if (!subsystem) return false;
    const bool mine = hasAttribute("ChassisSerialNumber"), theirs = subsystem->hasAttribute("ChassisSerialNumber");
    // The serial number must be present on both sides or on neither before its value counts.
    if (mine != theirs) return false;
    const std::string serial = getValueFor("ChassisSerialNumber");
    if (serial != subsystem->getValueFor("ChassisSerialNumber")) return false;
    // Enclosures that report no serial number are told apart by the target they answer on.
    if (serial.empty()) return Handle() == subsystem->Handle();
    return true;
}

Core::StatusPtr Subsystem::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<SubsystemVisitor, GenericDeviceVisitor>(*this, operation);
}

void Subsystem::Merge(const Core::DevicePtr& twin) {
    auto* subsystem = dynamic_cast<const Subsystem*>(twin.get());
    // A null twin or one of another class fails the cast, and merging with itself would change
    // nothing.
    if (!subsystem || subsystem == this) return;
    // Copied before this object's lock is taken, so the two locks are never held together and two
    // enclosures merging with each other cannot deadlock.
    TargetMap targets = subsystem->Targets();
    // The first target found may be another one now; commands go where the twin sends them.
    handle_.store(subsystem->Handle());
    std::lock_guard<std::mutex> guard(targetsLock_);
    targets_ = std::move(targets);
}

Core::DevicePtr Subsystem::Clone() const { return boost::make_shared<Subsystem>(*this); }

bool Subsystem::Send(BmicRequest& request) {
    // The transport is made anew from the current handle, so a Merge affects the next request and
    // not one already under way.
    QuillonBMICDevice transport(handle_.load());
    return transport.Send(request);
}

TargetMap Subsystem::Targets() const {
    std::lock_guard<std::mutex> guard(targetsLock_);
    // Returns a copy, which the caller can walk through without the lock.
    return targets_;
}

void Subsystem::AddTarget(uint32_t handle, const TargetRecord& record) {
    std::lock_guard<std::mutex> guard(targetsLock_);
    // A handle already in the map has its record replaced.
    targets_[handle] = record;
}

FibreSwitch::FibreSwitch(const FibreSwitch& other)
    : Core::Device(other), Core::DeviceOperationRegistry<FibreSwitch>(), QuillonSCSIDevice(other), key_(other.key_) {}

FibreSwitch::~FibreSwitch() = default;

bool FibreSwitch::IsSame(const Core::Device& other) const {
    auto* fibreSwitch = dynamic_cast<const FibreSwitch*>(&other);
    // Only the key counts, so differing attributes do not make two switches different.
    return fibreSwitch && fibreSwitch->key_ == key_;
}

Core::StatusPtr FibreSwitch::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<FibreSwitchVisitor, GenericDeviceVisitor>(*this, operation);
}

Core::DevicePtr FibreSwitch::Clone() const { return boost::make_shared<FibreSwitch>(*this); }

}  // namespace Schema
