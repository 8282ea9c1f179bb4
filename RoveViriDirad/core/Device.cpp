#include "core/Device.h"

#include "core/Filters.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string_view>
#include <tuple>
#include <utility>

namespace Core {

namespace {
// "Type", recognised without a call (the searches ask for it on every device they pass).
bool IsTypeName(std::string_view name) { return name.size() == 4 && std::memcmp(name.data(), "Type", 4) == 0; }

bool Holds(const OperationList& operations, std::string_view name) {
    for (const OperationPtr& op : operations)
        if (op && op->IsNamed(name)) return true;
    return false;
}

// Whether an operation named as the prototype is in the list.
bool HoldsNameOf(const OperationList& operations, const DeviceOperation& prototype) {
    const std::string_view held = prototype.HeldName();
    if (!held.empty()) return Holds(operations, held);
    return Holds(operations, prototype.Name());
}
}  // namespace

OperationPtr OperationSource::getOperation(const std::string& name) const {
    for (const OperationPtr& op : Operations())
        if (op && op->IsNamed(name)) return op;
    return OperationPtr();
}

Device::Device() = default;

Device::Device(const Device& other)
    : OperationSource(other),
      AttributeSource(other),
      AttributeSubscriber(other),
      AttributePublisher(other),
      boost::enable_shared_from_this<Device>() {
    {
        std::lock_guard<std::mutex> guard(other.data_);
        operations_ = other.operations_;
        stale_ = other.stale_;
    }
    LinksGuard guard(other.links_);
    attributes_ = other.attributes_;
    if (attributes_) attributesShared_ = other.attributesShared_ = true;
    hasType_ = other.hasType_;
    type_ = other.type_;
}

Device::~Device() {
    ClearEventCallbacks();  // this may run on one of the monitors' own threads
    DeviceList children;
    {
        LinksGuard guard(links_);
        children = children_;
    }
    for (const DevicePtr& child : children) child->DetachFromParent();
    MarkSubtreeStale(*this);
    // children, operations and attributes are released with the members
}

// ---- attributes ----

namespace {
const AttributeMap& NoAttributes() {
    static const AttributeMap none;
    return none;
}

// Binary search of the sorted pairs, written out so that it is inlined into each reader; a
// match then costs one equality test rather than a second ordering comparison.
template <class Map>
auto LowerBound(Map& map, std::string_view name) {
    const NameOrder before;
    auto first = map.begin();
    auto count = map.size();
    while (count > 0) {
        const auto half = count / 2;
        const auto middle = first + static_cast<std::ptrdiff_t>(half);
        if (before(middle->first, name)) {
            first = middle + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

template <class Map>
auto FindName(Map& map, std::string_view name) {
    const auto it = LowerBound(map, name);
    return it != map.end() && it->first == name ? it : map.end();
}

// The first entry from `at` on whose name is not before `name`.
template <class It>
It SeekName(It at, It end, std::string_view name) {
    const NameOrder before;
    while (at != end && before(at->first, name)) ++at;
    return at;
}

// Whether every entry of `found` is in `held` with the same value.
bool HoldsAll(const AttributeMap& held, const AttributeMap& found) {
    auto at = held.begin();
    for (const auto& attribute : found) {
        at = SeekName(at, held.end(), attribute.first);
        if (at == held.end() || at->first != attribute.first || at->second != attribute.second) return false;
        ++at;
    }
    return true;
}

// Whether n bytes at p and q are equal, compared inline eight at a step (names are short).
bool SameBytes(const char* p, const char* q, std::size_t n) {
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != q[i]) return false;
        return true;
    }
    for (std::size_t i = 0;;) {
        std::uint64_t x, y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        if (x != y) return false;
        if (i + 8 == n) return true;
        i = i + 16 <= n ? i + 8 : n - 8;
    }
}

std::size_t PlaceSlot(std::string_view name, std::size_t slots) {
    const auto byte = [&name](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    return (name.size() * 7 + byte(name.size() / 2) * 3 + byte(name.size() - 1)) % slots;
}
}  // namespace

AttributeMap::const_iterator Device::SeekPlaced(const AttributeMap& attributes, std::string_view name, bool& held) const {
    if (!name.empty()) {
        const std::size_t guess = placeOf_[PlaceSlot(name, kPlaceSlots)];
        if (guess <= attributes.size()) {
            const auto at = attributes.begin() + static_cast<std::ptrdiff_t>(guess);
            if (guess < attributes.size() && at->first.size() == name.size() &&
                SameBytes(at->first.data(), name.data(), name.size())) {
                held = true;
                return at;
            }
            // A name the map lacks: the guess holds if the name falls between its neighbours.
            const NameOrder before;
            if ((guess == attributes.size() || before(name, at->first)) &&
                (guess == 0 || before((at - 1)->first, name))) {
                held = false;
                return at;
            }
        }
    }
    const auto it = LowerBound(attributes, name);
    held = it != attributes.end() && it->first == name;
    KeepPlace(name, it - attributes.begin());
    return it;
}

AttributeMap::const_iterator Device::FindPlaced(const AttributeMap& attributes, std::string_view name) const {
    bool held = false;
    const auto it = SeekPlaced(attributes, name, held);
    return held ? it : attributes.end();
}

void Device::KeepPlace(std::string_view name, std::ptrdiff_t place) const {
    if (!name.empty() && place >= 0 && place <= 0xFF)
        placeOf_[PlaceSlot(name, kPlaceSlots)] = static_cast<unsigned char>(place);
}

// Small enough to be inlined into every reader; the empty map is reached only when there is none.
const AttributeMap& Device::AttributesLocked() const { return attributes_ ? *attributes_ : NoAttributes(); }

AttributeMap& Device::AttributesToChange() {
    if (!attributes_)
        attributes_ = std::make_shared<AttributeMap>();
    else if (attributesShared_)
        attributes_ = std::make_shared<AttributeMap>(*attributes_);
    attributesShared_ = false;
    return *attributes_;
}

void Device::MirrorType() {
    const AttributeMap& attributes = AttributesLocked();
    auto it = FindName(attributes, std::string_view("Type", 4));
    hasType_ = it != attributes.end();
    if (hasType_)
        type_ = it->second;
    else
        type_.clear();
}

AttributeMap Device::Attributes() const {
    LinksGuard guard(links_);
    return AttributesLocked();
}

std::shared_ptr<const AttributeMap> Device::AttributesSnapshot() const {
    LinksGuard guard(links_);
    if (attributes_) attributesShared_ = true;
    return attributes_;
}

bool Device::hasAttribute(std::string_view name) const {
    LinksGuard guard(links_);
    if (IsTypeName(name)) return hasType_;
    const AttributeMap& attributes = AttributesLocked();
    return FindPlaced(attributes, name) != attributes.end();
}

std::string Device::getValueFor(std::string_view name) const {
    LinksGuard guard(links_);
    if (IsTypeName(name)) return type_;
    const AttributeMap& attributes = AttributesLocked();
    auto it = FindPlaced(attributes, name);
    return it == attributes.end() ? std::string() : it->second;
}

bool Device::hasAttributeValue(std::string_view name, std::string_view value) const {
    LinksGuard guard(links_);
    if (IsTypeName(name)) return hasType_ && type_ == value;
    const AttributeMap& attributes = AttributesLocked();
    auto it = FindPlaced(attributes, name);
    return it != attributes.end() && it->second == value;
}

AttributeMap Device::AttributesNamed(std::initializer_list<const char*> names) const {
    AttributeMap found;
    LinksGuard guard(links_);
    const AttributeMap& attributes = AttributesLocked();
    for (const char* name : names) {
        auto it = FindName(attributes, std::string_view(name));
        if (it != attributes.end()) found.insert(found.end(), *it);
    }
    return found;
}

void Device::SetAttribute(std::string_view name, std::string_view value) {
    LinksGuard guard(links_);
    // One search: a value set again as it was writes nothing and leaves a shared map shared;
    // otherwise the place found is the same in the map's own copy.
    std::ptrdiff_t place = 0;
    bool held = false;
    if (attributes_) {
        const AttributeMap& current = *attributes_;
        const auto it = SeekPlaced(current, name, held);
        if (held && it->second == value) return;
        place = it - current.begin();
    }
    AttributeMap& attributes = AttributesToChange();
    const auto it = attributes.begin() + place;
    if (held) {
        it->second.assign(value.data(), value.size());
    } else {
        attributes.emplace_hint(it, std::string(name), std::string(value));
        KeepPlace(name, place);
    }
    if (IsTypeName(name)) {
        hasType_ = true;
        type_.assign(value.data(), value.size());
    }
}

void Device::RemoveAttribute(std::string_view name) {
    LinksGuard guard(links_);
    if (!attributes_) return;
    const auto it = FindPlaced(std::as_const(*attributes_), name);
    if (it == attributes_->cend()) return;
    const std::ptrdiff_t place = it - attributes_->cbegin();
    AttributeMap& attributes = AttributesToChange();  // the same place in a copy
    attributes.erase(attributes.begin() + place);
    if (IsTypeName(name)) {
        hasType_ = false;
        type_.clear();
    }
}

// ---- operations ----

OperationList Device::Operations() const {
    std::lock_guard<std::mutex> guard(data_);
    if (binding_ && lock_ && lock_->HeldByCurrentThread()) return *binding_;
    return operations_ ? *operations_ : OperationList();
}

std::shared_ptr<const OperationList> Device::OperationsShared() const {
    std::lock_guard<std::mutex> guard(data_);
    if (binding_ && lock_ && lock_->HeldByCurrentThread()) return std::make_shared<const OperationList>(*binding_);
    return operations_;
}

bool Device::hasOperation(const std::string& name) const {
    // Names are asked outside the data lock: an entry that holds no name is asked by a call out
    // to the operation. The list being bound is walked in place: only this thread, which holds
    // the device's lock and is here, changes it.
    const OperationList* binding = nullptr;
    std::shared_ptr<const OperationList> operations;
    {
        std::lock_guard<std::mutex> guard(data_);
        if (binding_ && lock_ && lock_->HeldByCurrentThread())
            binding = binding_;
        else
            operations = operations_;
    }
    if (binding) return Holds(*binding, name);
    return operations && Holds(*operations, name);
}

// A new bound list for the device, bound under its lock: the thread holding the lock sees it
// grow (filters and operations of a re-enumeration see what was bound before them), every other
// thread sees the old list until the new one replaces it whole, at the end.
class Device::Binding {
public:
    explicit Binding(Device& device) : device_(device) {
        std::lock_guard<std::mutex> guard(device_.data_);
        outer_ = device_.binding_;
        device_.binding_ = &list;
    }
    ~Binding() {
        std::shared_ptr<const OperationList> bound = std::make_shared<const OperationList>(std::move(list));
        std::lock_guard<std::mutex> guard(device_.data_);
        device_.binding_ = outer_;
        device_.operations_.swap(bound);
        // the old instances go with `bound`, outside the lock
    }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    OperationList list;

private:
    Device& device_;
    OperationList* outer_ = nullptr;
};

// ---- class behaviour defaults ----

bool Device::IsSame(const Device&) const { return true; }
void Device::Merge(const DevicePtr&) {}

DevicePtr Device::Self() const {
    DevicePtr owner = parent();
    if (!owner) return DevicePtr();
    for (const DevicePtr& child : owner->Children())
        if (child.get() == this) return child;
    return DevicePtr();
}

// ---- tree ----

Device* Device::ParentLink() const {
    LinksGuard guard(links_);
    return parent_;
}

bool Device::hasParent() const { return ParentLink() != nullptr; }

DevicePtr Device::parent() const {
    // Locking the weak link takes no lock and runs no destructor: it may be done under links_.
    LinksGuard guard(links_);
    return parent_ ? parentWeak_.lock() : DevicePtr();
}

DeviceList Device::Children() const {
    LinksGuard guard(links_);
    return children_;
}

std::size_t Device::ChildCount() const {
    LinksGuard guard(links_);
    return children_.size();
}

bool Device::IsStale() const {
    std::lock_guard<std::mutex> guard(data_);
    return stale_ || (unconfirmedBy_ && unconfirmedBy_->HeldByCurrentThread());
}

void Device::SetStale(bool stale) {
    std::lock_guard<std::mutex> guard(data_);
    stale_ = stale;
}

bool Device::hasChild(const Device& device) const {
    for (const DevicePtr& child : Children())
        if (device.IsSame(*child)) return true;
    return false;
}

std::string Device::toString() const {
    // The names from this device up, each parent asked only after its child's lock is released;
    // joined top first.
    std::vector<std::string> names{Name()};
    for (DevicePtr owner = parent(); owner; owner = owner->parent()) names.push_back(owner->Name());
    std::string path = std::move(names.back());
    for (std::size_t i = names.size() - 1; i-- > 0;) {
        path += '-';
        path += names[i];
    }
    return path;
}

void Device::DetachFromParent() {
    DeviceWeakPtr link;  // released outside the lock
    LinksGuard guard(links_);
    parent_ = nullptr;
    link.swap(parentWeak_);
}

void Device::AddChild(const DevicePtr& child) {
    if (!child || child.get() == this) return;
    OperationLock parentLock(*this);

    for (const DevicePtr& existing : Children()) {
        if (!child->IsSame(*existing)) continue;
        // The merge rewrites the device's class data and attributes: under its own lock, which a
        // copy of it takes too.
        OperationLock existingLock(*existing);
        OperationLock childLock(*child);
        {
            std::lock_guard<std::mutex> guard(existing->data_);
            existing->stale_ = false;
            existing->unconfirmedBy_.reset();
        }
        existing->Merge(child);
        if (existing != child) {
            const std::shared_ptr<const AttributeMap> found = child->AttributesSnapshot();
            LinksGuard guard(existing->links_);
            // Found again as held, the usual case of a re-enumeration: nothing is written and a
            // shared map stays shared. Both maps are in name order, so one walk of each.
            if (found && !HoldsAll(existing->AttributesLocked(), *found)) {
                AttributeMap& attributes = existing->AttributesToChange();
                auto at = attributes.begin();
                for (const auto& attribute : *found) {
                    at = SeekName(at, attributes.end(), attribute.first);
                    if (at != attributes.end() && at->first == attribute.first)
                        at->second = attribute.second;
                    else
                        at = attributes.emplace_hint(at, attribute.first, attribute.second);
                    ++at;
                }
                existing->MirrorType();
            }
        }
        return;
    }

    OperationLock childLock(*child);
    {
        std::lock_guard<std::mutex> guard(child->data_);
        child->stale_ = false;
        child->unconfirmedBy_.reset();
    }
    {
        DeviceWeakPtr link = weak_from_this();
        LinksGuard guard(child->links_);
        child->parent_ = this;
        child->parentWeak_.swap(link);  // the old link, if any, is released outside the lock
    }
    const std::size_t depth = Depth();
    child->AdoptLocks(depth + 1, depth >= 2 ? LockInUse() : LockPtr());
    // Named before it is listed: no reader finds it without its "UniqueID".
    const std::string path = child->toString();
    child->SetAttributeIfNotEmpty("UniqueID", path);
    LinksGuard guard(links_);
    children_.push_back(child);
}

void Device::RemoveChild(const DevicePtr& child) {
    if (!child) return;
    OperationLock parentLock(*this);
    {
        LinksGuard guard(links_);
        auto it = std::find(children_.begin(), children_.end(), child);
        if (it == children_.end()) return;
        // Out of the list first: readers find it whole or not at all.
        children_.erase(it);
    }
    OperationLock childLock(*child);
    MarkSubtreeStale(*child);
    DeviceList grandchildren;
    DeviceWeakPtr link;
    {
        LinksGuard guard(child->links_);
        child->parent_ = nullptr;
        link.swap(child->parentWeak_);
        grandchildren.swap(child->children_);
    }
    for (const DevicePtr& g : grandchildren) g->DetachFromParent();
}

void Device::MarkSubtreeStale(Device& device) {
    std::shared_ptr<const OperationList> operations;
    std::shared_ptr<AttributeMap> attributes;
    DeviceList children;
    {
        std::lock_guard<std::mutex> guard(device.data_);
        device.stale_ = true;
        device.unconfirmedBy_.reset();
        operations.swap(device.operations_);
    }
    {
        LinksGuard guard(device.links_);
        attributes.swap(device.attributes_);
        device.attributesShared_ = false;
        device.MirrorType();
        children = device.children_;
    }
    // operations and attributes are released here, outside the lock
    for (const DevicePtr& child : children) MarkSubtreeStale(*child);
}

DevicePtr Device::DeepCopy() const { return CopySubtree(0, LockPtr()); }

DevicePtr Device::CopySubtree(std::size_t depth, const LockPtr& domain) const {
    DevicePtr copy;
    DeviceList children;
    {
        OperationLock lock(*this);
        copy = Clone();
        children = Children();
    }
    if (!copy) return copy;
    // The copy is a tree of its own: its locks are its own, shared by its domains as in any tree.
    // No other thread sees it before it is returned, so it is built without its data locks.
    if (depth > 2 && domain) copy->lock_ = domain;
    const LockPtr mine = depth >= 2 && !children.empty() ? copy->LockInUse() : LockPtr();
    copy->children_.reserve(children.size());
    for (const DevicePtr& child : children) {
        DevicePtr childCopy = child->CopySubtree(depth + 1, mine);
        if (!childCopy) continue;
        childCopy->parent_ = copy.get();
        childCopy->parentWeak_ = copy;
        copy->children_.push_back(std::move(childCopy));
    }
    return copy;
}

// ---- operation locks ----

std::size_t Device::Depth() const {
    std::size_t depth = 0;
    for (DevicePtr p = parent(); p; p = p->parent()) ++depth;
    return depth;
}

Device::LockPtr Device::LockInUse() const {
    std::lock_guard<std::mutex> guard(data_);
    if (!lock_) lock_ = OwnLockLocked();
    return lock_;
}

const Device::LockPtr& Device::OwnLockLocked() const {
    if (!ownLock_) ownLock_ = std::make_shared<OperationMutex>();
    return ownLock_;
}

void Device::AdoptLocks(std::size_t depth, const LockPtr& domain) {
    // The domain top is the device at depth 2; below it every device takes its lock.
    LockPtr mine;
    DeviceList children;
    {
        std::lock_guard<std::mutex> guard(data_);
        lock_ = depth > 2 && domain ? domain : OwnLockLocked();
        mine = lock_;
    }
    {
        LinksGuard guard(links_);
        children = children_;
    }
    for (const DevicePtr& child : children) child->AdoptLocks(depth + 1, depth >= 2 ? mine : LockPtr());
}

void Device::OperationMutex::lock() {
    mutex_.lock();
    if (depth_++ == 0) owner_.store(std::this_thread::get_id());
}

void Device::OperationMutex::unlock() {
    if (--depth_ == 0) owner_.store(std::thread::id());
    mutex_.unlock();
}

Device::OperationLock::OperationLock(const Device& device) : mutex_(device.LockInUse()) { mutex_->lock(); }

Device::OperationLock::~OperationLock() { mutex_->unlock(); }

// ---- dispatch ----

const OperationRegistry* Device::ClassRegistry() const {
    if (classRegistryKnown_.load(std::memory_order_acquire)) return classRegistry_.load(std::memory_order_relaxed);
    const OperationRegistry* registry = dynamic_cast<const OperationRegistry*>(this);
    classRegistry_.store(registry, std::memory_order_relaxed);
    classRegistryKnown_.store(true, std::memory_order_release);
    return registry;
}

const PrototypeList& Device::GenericPrototypes() { return DeviceOperationRegistry<Device>::List(); }

StatusPtr Device::AcceptLocked(const OperationPtr& operation) {
    OperationLock lock(*this);
    StatusPtr result = Accept(operation);
    return result ? result : MakeStatus(Status::Failure);
}

StatusPtr Device::perform(const OperationPtr& operation) {
    if (!operation) return MakeStatus(Status::NotApplicable);
    const auto instance = operation->LockInstance();  // before the device's lock
    OperationLock lock(*this);
    if (IsStale()) return MakeStatus(Status::Stale);
    // The caller's pointer keeps the instance alive even when the run rebuilds the bound list.
    const OperationPtr keep = operation;
    StatusPtr result = AcceptLocked(keep);
    if (result->getDescription().empty()) result->setDescription(keep->Name());
    keep->ClearArgumentList();
    return result;
}

// Marks a Refresh or Reenumerate of the device; the outermost one is the device's pass.
class Device::Pass {
public:
    explicit Pass(Device& device) : device_(device) {
        if (device_.passDepth_++ == 0) device_.PassStarts();
    }
    ~Pass() {
        if (--device_.passDepth_ == 0) device_.PassEnds();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

private:
    Device& device_;
};

void Device::Refresh(int flags) {
    OperationLock lock(*this);
    Pass pass(*this);
    RefreshUnlocked(flags);
}

void Device::RefreshUnlocked(int flags) {
    if (flags & RefreshRead) {
        if (const OperationRegistry* registry = ClassRegistry()) {
            for (auto it = registry->begin(); it != registry->end(); ++it) {
                const OperationPtr& prototype = *it;
                if (!prototype || prototype->Type() != DeviceOperation::ReadInformation) continue;
                if (!prototype->AppliesTo(*this)) continue;
                AcceptLocked(prototype);
            }
        }
    }
    if (flags & RefreshRebuild) RebuildOperations();
    if (flags & RefreshChildren)
        for (const DevicePtr& child : Children()) child->Refresh(flags);
}

void Device::BindAndAppend(const OperationPtr& prototype, OperationList& bound) {
    OperationPtr instance = prototype->CreateBound(*this);
    if (instance) bound.push_back(std::move(instance));
}

void Device::RebuildOperations() {
    OperationLock lock(*this);
    {
        std::lock_guard<std::mutex> guard(data_);
        if (enumerating_ > 0) {
            rebuildPending_ = true;
            return;
        }
    }
    Binding binding(*this);
    const OperationRegistry* registry = ClassRegistry();
    binding.list.reserve((registry ? registry->size() : 0) + GenericPrototypes().size());
    // Nothing runs between the filters here but the filters and the binding of fresh instances.
    NearestScope nearest(*this);
    if (registry) {
        for (auto it = registry->begin(); it != registry->end(); ++it) {
            const OperationPtr& prototype = *it;
            if (!prototype || !prototype->AppliesTo(*this)) continue;
            BindAndAppend(prototype, binding.list);
        }
    }
    for (const OperationPtr& prototype : GenericPrototypes()) {
        if (!prototype || HoldsNameOf(binding.list, *prototype) || !prototype->AppliesTo(*this)) continue;
        binding.list.push_back(prototype);
    }
}

void Device::RebindFreshOperations() {
    OperationLock lock(*this);
    const OperationList bound = Operations();
    Binding binding(*this);
    binding.list.reserve(bound.size());
    for (const OperationPtr& operation : bound)
        if (operation) BindAndAppend(operation, binding.list);
}

void Device::Reenumerate(int flags) {
    OperationLock lock(*this);
    Pass pass(*this);
    ReenumerateUnlocked(flags);
}

void Device::ReenumerateUnlocked(int flags) {
    if (flags & ReenumerateFull) {
        // The children not found again yet are stale to this pass only; other threads go on
        // seeing them, and the old bound list, until the pass settles both.
        const LockPtr pass = LockInUse();
        for (const DevicePtr& child : Children()) {
            if (!child->IsRefreshable()) continue;
            std::lock_guard<std::mutex> guard(child->data_);
            child->unconfirmedBy_ = pass;
        }
        {
            std::lock_guard<std::mutex> guard(data_);
            ++enumerating_;
        }
        {
            Binding binding(*this);
            const OperationRegistry* registry = ClassRegistry();
            binding.list.reserve((registry ? registry->size() : 0) + GenericPrototypes().size());
            NearestScope nearest(*this);
            auto runAndBind = [this, &binding, &nearest](const OperationPtr& prototype) {
                if (!prototype->AppliesTo(*this)) return;
                const int type = prototype->Type();
                if (type == DeviceOperation::ReadInformation || type == DeviceOperation::Discover) {
                    AcceptLocked(prototype);
                    nearest.Forget();  // the run may have changed the tree
                }
                BindAndAppend(prototype, binding.list);
            };
            if (registry)
                for (auto it = registry->begin(); it != registry->end(); ++it)
                    if (*it) runAndBind(*it);
            for (const OperationPtr& prototype : GenericPrototypes())
                if (prototype && !HoldsNameOf(binding.list, *prototype)) runAndBind(prototype);
        }
        bool rebuild = false;
        {
            std::lock_guard<std::mutex> guard(data_);
            rebuild = --enumerating_ == 0 && rebuildPending_;
            if (rebuild) rebuildPending_ = false;
        }
        if (rebuild) RebuildOperations();

        for (const DevicePtr& child : Children())
            if (child->IsStale()) RemoveChild(child);
    } else if (flags & ReenumerateChildren) {
        for (const DevicePtr& child : Children())
            if (!child->IsStale()) child->Reenumerate(ReenumerateFull);
    }
}

}  // namespace Core
