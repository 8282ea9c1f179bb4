#pragma once
#include "core/DeviceOperation.h"
#include "core/OperationRegistry.h"
#include "core/Status.h"
#include "core/Types.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

// The transports of the access layer, named here only to be handed out.
class BmicDevice;
class SCSIDevice;

namespace Core {

struct EventCallback;
class EventThreadGroup;

class OperationSource {
public:
    virtual ~OperationSource() = default;
    virtual bool IsValid() const = 0;
    virtual OperationList Operations() const = 0;
    virtual bool hasOperation(const std::string& name) const = 0;
    virtual StatusPtr perform(const OperationPtr& operation) = 0;
    // The first bound operation of that name, empty when there is none.
    OperationPtr getOperation(const std::string& name) const;
};

class AttributeSource {
public:
    virtual ~AttributeSource() = default;
    virtual bool IsValid() const = 0;
    // The attributes in name order (a copy taken under the owner's lock).
    virtual AttributeMap Attributes() const = 0;
    virtual bool hasAttribute(std::string_view name) const = 0;
    // A copy of the value; the empty string when the name is absent.
    virtual std::string getValueFor(std::string_view name) const = 0;
};

class AttributeSubscriber {
public:
    virtual ~AttributeSubscriber() = default;
    // Names and values are taken as views: a literal or a part of a record builds no string
    // unless the value is stored.
    virtual void SetAttribute(std::string_view name, std::string_view value) = 0;
    virtual void RemoveAttribute(std::string_view name) = 0;
    void SetAttribute(const Attribute& attribute) { SetAttribute(attribute.first, attribute.second); }
    // Readers leave an attribute unset rather than set it to the empty text.
    void SetAttributeIfNotEmpty(std::string_view name, std::string_view value) {
        if (!value.empty()) SetAttribute(name, value);
    }
};

// A node of the device tree.
//
// Locking. Every device has two locks:
//  - the operation lock (recursive), held by perform, Refresh, Reenumerate, AddChild and
//    RemoveChild for their whole run. Below the top two levels of a tree, the devices of one
//    domain share one operation lock: that of the domain top, the ancestor two levels below the
//    tree's top (a controller, adapter or switch under the host system). Devices at the top two
//    levels, and devices never attached, lock their own. The lock is fixed when a device is
//    attached (for its whole subtree) and kept when it is removed, so a thread still working on
//    a device that was removed meanwhile keeps every other thread out of it. So an operation
//    performed on a logical drive holds its controller's subtree, and re-enumerating the
//    controller from there, or reading siblings, is a re-entry, never a wait. Work that descends
//    takes a parent's lock before a child's (host system, then controller domain). Nothing may
//    take the lock of a device above its domain top while holding a domain lock.
//  - two short locks guarding the device's fields: the link lock (attributes, parent link and
//    children: what searches up and down the tree read on every step) and the data lock
//    (operations, the marks and the lock in use). Each is held only to copy or change its
//    fields and never while calling out to another device, an operation or a filter, so reads
//    and writes of any device's attributes (an ancestor's included) never wait on an operation
//    lock. Neither is taken while holding the other.
// Walks over children, attributes and operations walk copies taken under these locks.
//
// What other threads see of a re-enumeration: the tree as it was before the pass or after it.
// The children it has not found again yet, and the bound list it is building, are seen as such
// (stale, growing) only by the thread running the pass, which holds the lock; every other
// thread keeps seeing those children live and the old list, which the new one replaces at once.
// Only a child the pass removes becomes stale for all. A merge puts the rediscovered twin's
// class data and attributes into the device under its operation lock, which DeepCopy holds while
// it copies the device: a copy sees each device before or after a merge.
//
// Members in camelCase (hasParent, parent, hasChild, toString, toXML, hasAttribute, getValueFor,
// hasOperation, getOperation, perform) carry the names of the Java peer methods of package
// kilnmod (JDevice) that call them, so one name runs from the Java caller to the engine; the
// engine's own members are PascalCase.
class Device : public OperationSource,
               public AttributeSource,
               public AttributeSubscriber,
               public AttributePublisher,
               public boost::enable_shared_from_this<Device> {
public:
    Device();
    Device(const Device& other);  // operations, attributes and stale mark; no children, no parent
    Device& operator=(const Device&) = delete;
    ~Device() override;

    // OperationSource
    bool IsValid() const override { return true; }
    OperationList Operations() const override;
    bool hasOperation(const std::string& name) const override;
    StatusPtr perform(const OperationPtr& operation) override;

    // AttributeSource / AttributeSubscriber
    AttributeMap Attributes() const override;
    bool hasAttribute(std::string_view name) const override;
    std::string getValueFor(std::string_view name) const override;
    // Whether the attribute is present with exactly this value (one lock, no copy).
    bool hasAttributeValue(std::string_view name, std::string_view value) const;
    // Those of the named attributes that are present, read at one time (one lock, a copy of
    // these alone).
    AttributeMap AttributesNamed(std::initializer_list<const char*> names) const;
    // The attributes as they are now, never changed afterwards (no copy; null when there are
    // none).
    std::shared_ptr<const AttributeMap> AttributesSnapshot() const;
    using AttributeSubscriber::SetAttribute;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void RemoveAttribute(std::string_view name) override;

    // Class behaviour.
    virtual bool IsSame(const Device& other) const;
    virtual StatusPtr Accept(const OperationPtr& operation) = 0;
    virtual void Merge(const DevicePtr& duplicate);
    virtual std::string Name() const = 0;
    virtual bool IsRefreshable() const { return true; }
    virtual DevicePtr Clone() const = 0;
    virtual DevicePtr Self() const;
    virtual bool IsEventNode() const { return false; }
    // The transport the device carries its own and its children's requests on, when it has
    // one: asked on every forwarded request, where a cast across the hierarchy would cost more
    // than the request.
    virtual BmicDevice* BmicTransport() { return nullptr; }
    virtual SCSIDevice* ScsiTransport() { return nullptr; }

    // Tree.
    bool hasParent() const;
    DevicePtr parent() const;
    DeviceList Children() const;
    std::size_t ChildCount() const;
    bool hasChild(const Device& device) const;
    std::string toString() const;
    void AddChild(const DevicePtr& child);
    void RemoveChild(const DevicePtr& child);
    static void MarkSubtreeStale(Device& device);
    DevicePtr SelfLocked() const { return Self(); }
    // Takes each device's operation lock in turn while copying it.
    DevicePtr DeepCopy() const;
    bool IsStale() const;

    // XML text of the subtree (XmlRendering.cpp): an element per device named by its "Type",
    // attribute and operation lines, four spaces a level; always well-formed XML 1.0.
    void WriteXml(std::ostream& out, int depth) const;
    std::string toXML() const;
    void AppendXml(std::string& out, int depth) const;

    // Dispatch, refresh and re-enumeration.
    StatusPtr AcceptLocked(const OperationPtr& operation);
    void Refresh(int flags);
    void Reenumerate(int flags);
    void RebuildOperations();

    // Change events (defined with the monitor in Events.cpp). AddEventCallback starts a monitor
    // in a new thread owned by this device or, inline, in the calling thread; it returns when an
    // inline monitor ends. ClearEventCallbacks stops the asynchronous ones and waits for their
    // threads, never for the calling thread.
    void AddEventCallback(const EventCallback& record);
    void ClearEventCallbacks();
    // Replaces every bound operation with a fresh instance bound to this device.
    void RebindFreshOperations();

    // Bits of Refresh; others are ignored. RefreshReserved has no effect of its own: the Java
    // refresh and the refresh operation pass it, as every caller of the design does.
    enum RefreshFlags : int {
        RefreshRead = 1,      // run the class's read operations that accept the device
        RefreshRebuild = 2,   // rebuild the bound operation list
        RefreshReserved = 4,
        RefreshChildren = 8,  // the same for every child, after the device
        // What the Java refresh and the controller read pass (the whole subtree), and what the
        // refresh operation passes (this device only).
        RefreshSubtree = RefreshRead | RefreshRebuild | RefreshReserved | RefreshChildren,
        RefreshSelf = RefreshRead | RefreshRebuild | RefreshReserved,
    };
    enum ReenumerateFlags : int { ReenumerateFull = 1, ReenumerateChildren = 2 };

    // The class registry (the DeviceOperationRegistry base of the device's class), or null.
    const OperationRegistry* ClassRegistry() const;
    static const PrototypeList& GenericPrototypes();

    // A recursive lock that can tell whether the calling thread holds it.
    class OperationMutex {
    public:
        void lock();
        void unlock();
        bool HeldByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

    private:
        std::recursive_mutex mutex_;  // made without a call into the thread library
        int depth_ = 0;               // under mutex_
        std::atomic<std::thread::id> owner_{};
    };

    // Holds the operation lock of a device (its domain's) for its lifetime.
    class OperationLock {
    public:
        explicit OperationLock(const Device& device);
        ~OperationLock();
        OperationLock(const OperationLock&) = delete;
        OperationLock& operator=(const OperationLock&) = delete;

    private:
        std::shared_ptr<OperationMutex> mutex_;  // outlives a domain top freed meanwhile
    };

protected:
    void SetStale(bool stale);
    // The device's own pass: its outermost Refresh or Reenumerate, run under its lock on one
    // thread (a call on the same device from within it belongs to the same pass). Reads of the
    // pass may share what it already read; the next pass reads the hardware again.
    virtual void PassStarts() {}
    virtual void PassEnds() {}

private:
    using LockPtr = std::shared_ptr<OperationMutex>;
    class Binding;

    class Pass;
    void RefreshUnlocked(int flags);
    void ReenumerateUnlocked(int flags);
    void BindAndAppend(const OperationPtr& prototype, OperationList& bound);
    Device* ParentLink() const;
    void DetachFromParent();
    std::size_t Depth() const;
    // The lock in use, the device's own made on first need (most devices below a domain top
    // never need one).
    LockPtr LockInUse() const;
    const LockPtr& OwnLockLocked() const;  // under data_
    // Fixes the operation lock of this subtree attached at `depth`; `domain` is the lock of the
    // domain the device falls into (null above the domain tops).
    void AdoptLocks(std::size_t depth, const LockPtr& domain);
    DevicePtr CopySubtree(std::size_t depth, const LockPtr& domain) const;
    // Operations() without copying the list (null when empty).
    std::shared_ptr<const OperationList> OperationsShared() const;
    // Under links_: the attributes to read, and the map to change (the device's own).
    const AttributeMap& AttributesLocked() const;
    AttributeMap& AttributesToChange();
    void MirrorType();  // after a change that may have touched "Type", under links_
    // Under links_: the entry of `name` in `attributes` (the device's map), else end. A guess
    // of its place is tried before the search; a place found is kept as the next guess.
    AttributeMap::const_iterator FindPlaced(const AttributeMap& attributes, std::string_view name) const;
    // The same for a write: the entry (held) or the place where the name would go.
    AttributeMap::const_iterator SeekPlaced(const AttributeMap& attributes, std::string_view name, bool& held) const;
    void KeepPlace(std::string_view name, std::ptrdiff_t place) const;

    // A lock for sections that only copy or change a few fields and never wait for anything:
    // taking and releasing it free costs two instructions where a system mutex costs dozens.
    // A thread that finds it taken yields until it is free.
    class ShortLock {
    public:
        void lock() noexcept {
            while (held_.exchange(true, std::memory_order_acquire))
                while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
        void unlock() noexcept { held_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held_{false};
    };
    using LinksGuard = std::lock_guard<ShortLock>;

    mutable ShortLock links_;  // attributes_, attributesShared_, hasType_, type_, children_, parent_, parentWeak_
    mutable std::mutex data_;  // the operations, the marks and the lock in use
    mutable LockPtr ownLock_;  // under data_, made on first need
    mutable LockPtr lock_;     // the operation lock in use: ownLock_ or the domain top's; null until needed
    DeviceList children_;
    Device* parent_ = nullptr;
    DeviceWeakPtr parentWeak_;
    // The bound list and the attributes are shared with copies (and, for the attributes, with
    // snapshots) until the device changes them: a shared list or map is never changed again,
    // the device changes a map of its own. A bound list is only ever replaced whole. Null is
    // empty.
    std::shared_ptr<const OperationList> operations_;
    std::shared_ptr<AttributeMap> attributes_;
    mutable bool attributesShared_ = false;
    // The "Type" attribute as the map holds it, kept beside it: the tree's searches ask for it
    // far more often than for anything else.
    bool hasType_ = false;
    std::string type_;
    // Under links_: where names were last found in the map, by a slot a name picks from its
    // length and two of its bytes. A guess is only used once the entry there bears the name,
    // so a map changed since (or a name sharing the slot) costs the search and nothing else.
    // At 64 slots about one look-up in eight missed because another name held its slot; 128
    // leaves fewer names to share one, for 64 bytes a device.
    static constexpr std::size_t kPlaceSlots = 128;
    mutable unsigned char placeOf_[kPlaceSlots] = {};
    bool stale_ = false;
    // Set on a child by the running re-enumeration of its parent (that pass's lock) until the
    // pass finds it again: stale to that pass alone.
    LockPtr unconfirmedBy_;
    // The list the innermost rebuild running on this device binds, seen by its thread only.
    OperationList* binding_ = nullptr;
    // A rebuild asked for while a re-enumeration of this device is binding operations waits for
    // its end, so the list is built once and reflects the final state.
    int enumerating_ = 0;
    bool rebuildPending_ = false;
    // Refresh and Reenumerate calls running on this device, under its operation lock.
    std::atomic<int> passDepth_{0};
    DeviceOperationRegistry<Device> generic_;
    // ClassRegistry's answer, found on first need: the device's class never changes, and every
    // pass asks it. A copy finds its own.
    mutable std::atomic<const OperationRegistry*> classRegistry_{nullptr};
    mutable std::atomic<bool> classRegistryKnown_{false};

    // Change events: the asynchronous monitors' threads, created on the first subscription.
    std::mutex eventMutex_;
    std::shared_ptr<EventThreadGroup> eventThreads_;
};

// The Visitor part of an operation, or null when its class is no Visitor. In every object of
// one class that part lies at one distance from the operation part, so each thread walks the
// class graph (dynamic_cast) once per class and visitor, and afterwards adds the distance.
template <class Visitor>
Visitor* VisitorPart(DeviceOperation& operation) {
    struct Known {
        const std::type_info* type;
        std::ptrdiff_t distance;
        bool visitor;
    };
    constexpr std::size_t kSlots = 64;
    static thread_local Known known[kSlots];
    const std::type_info* type = &typeid(operation);
    char* const base = reinterpret_cast<char*>(&operation);
    std::size_t slot = (reinterpret_cast<std::uintptr_t>(type) >> 4) % kSlots;
    for (std::size_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) % kSlots) {
        Known& k = known[slot];
        if (k.type == type) return k.visitor ? reinterpret_cast<Visitor*>(base + k.distance) : nullptr;
        if (k.type) continue;
        Visitor* found = dynamic_cast<Visitor*>(&operation);
        k = Known{type, found ? reinterpret_cast<char*>(found) - base : 0, found != nullptr};
        return found;
    }
    return dynamic_cast<Visitor*>(&operation);  // more classes than slots
}

// Visitor dispatch of a device class: the class's own visitor first, then the generic one,
// else value 3.
template <class ClassVisitor, class GenericVisitor, class D>
StatusPtr DispatchTo(D& device, const OperationPtr& operation) {
    if (operation) {
        if (auto* v = VisitorPart<ClassVisitor>(*operation)) return v->Visit(device);
        if (auto* g = VisitorPart<GenericVisitor>(*operation)) return g->Visit(device);
    }
    return MakeStatus(Status::NotApplicable);
}

}  // namespace Core
