#include "core/Device.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <ostream>

namespace Core {

OperationPtr OperationSource::getOperation(const std::string& name) const {
    for (const OperationPtr& op : Operations())
        if (op && op->Name() == name) return op;
    return OperationPtr();
}

Device::Device() = default;

Device::Device(const Device& other)
    : OperationSource(other),
      AttributeSource(other),
      AttributeSubscriber(other),
      AttributePublisher(other),
      boost::enable_shared_from_this<Device>() {
    std::lock_guard<std::mutex> guard(other.data_);
    operations_ = other.operations_;
    attributes_ = other.attributes_;
    stale_ = other.stale_;
}

Device::~Device() {
    ClearEventCallbacks();  // this may run on one of the monitors' own threads
    DeviceList children;
    {
        std::lock_guard<std::mutex> guard(data_);
        children = children_;
    }
    for (const DevicePtr& child : children) child->DetachFromParent();
    MarkSubtreeStale(*this);
    // children, operations and attributes are released with the members
}

// ---- attributes ----

AttributeMap Device::Attributes() const {
    std::lock_guard<std::mutex> guard(data_);
    return attributes_;
}

bool Device::hasAttribute(const std::string& name) const {
    std::lock_guard<std::mutex> guard(data_);
    return attributes_.count(name) != 0;
}

std::string Device::getValueFor(const std::string& name) const {
    std::lock_guard<std::mutex> guard(data_);
    auto it = attributes_.find(name);
    return it == attributes_.end() ? std::string() : it->second;
}

bool Device::hasAttributeValue(const std::string& name, const std::string& value) const {
    std::lock_guard<std::mutex> guard(data_);
    auto it = attributes_.find(name);
    return it != attributes_.end() && it->second == value;
}

void Device::SetAttribute(const Attribute& attribute) {
    std::lock_guard<std::mutex> guard(data_);
    attributes_[attribute.first] = attribute.second;
}

void Device::RemoveAttribute(const std::string& name) {
    std::lock_guard<std::mutex> guard(data_);
    attributes_.erase(name);
}

// ---- operations ----

OperationList Device::Operations() const {
    std::lock_guard<std::mutex> guard(data_);
    return operations_;
}

bool Device::hasOperation(const std::string& name) const {
    // Names are asked outside the data lock: Name is a call out to the operation.
    for (const OperationPtr& op : Operations())
        if (op && op->Name() == name) return true;
    return false;
}

void Device::AppendOperation(const OperationPtr& operation) {
    std::lock_guard<std::mutex> guard(data_);
    operations_.push_back(operation);
}

OperationList Device::TakeOperations() {
    std::lock_guard<std::mutex> guard(data_);
    OperationList taken;
    taken.swap(operations_);
    return taken;
}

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
    std::lock_guard<std::mutex> guard(data_);
    return parent_;
}

bool Device::hasParent() const { return ParentLink() != nullptr; }

DevicePtr Device::parent() const {
    DeviceWeakPtr weak;
    {
        std::lock_guard<std::mutex> guard(data_);
        if (!parent_) return DevicePtr();
        weak = parentWeak_;
    }
    return weak.lock();
}

DeviceList Device::Children() const {
    std::lock_guard<std::mutex> guard(data_);
    return children_;
}

std::size_t Device::ChildCount() const {
    std::lock_guard<std::mutex> guard(data_);
    return children_.size();
}

bool Device::IsStale() const {
    std::lock_guard<std::mutex> guard(data_);
    return stale_;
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
    // The parent is asked only after this device's lock is released.
    DevicePtr owner = parent();
    std::string own = Name();
    if (!owner) return own;
    return owner->toString() + "-" + own;
}

void Device::DetachFromParent() {
    std::lock_guard<std::mutex> guard(data_);
    parent_ = nullptr;
    parentWeak_.reset();
}

void Device::AddChild(const DevicePtr& child) {
    if (!child || child.get() == this) return;
    OperationLock parentLock(*this);
    OperationLock childLock(*child);

    for (const DevicePtr& existing : Children()) {
        if (!child->IsSame(*existing)) continue;
        existing->SetStale(false);
        existing->Merge(child);
        if (existing != child)
            for (const auto& attribute : child->Attributes()) existing->SetAttribute(attribute);
        return;
    }

    {
        std::lock_guard<std::mutex> guard(child->data_);
        child->stale_ = false;
        child->parent_ = this;
        child->parentWeak_ = weak_from_this();
    }
    {
        std::lock_guard<std::mutex> guard(data_);
        children_.push_back(child);
    }
    const std::string path = child->toString();
    child->SetAttributeIfNotEmpty("UniqueID", path);
}

void Device::RemoveChild(const DevicePtr& child) {
    if (!child) return;
    OperationLock parentLock(*this);
    {
        std::lock_guard<std::mutex> guard(data_);
        if (std::find(children_.begin(), children_.end(), child) == children_.end()) return;
    }
    OperationLock childLock(*child);
    MarkSubtreeStale(*child);
    DeviceList grandchildren;
    {
        std::lock_guard<std::mutex> guard(child->data_);
        child->parent_ = nullptr;
        child->parentWeak_.reset();
        grandchildren.swap(child->children_);
    }
    for (const DevicePtr& g : grandchildren) g->DetachFromParent();
    {
        std::lock_guard<std::mutex> guard(data_);
        children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    }
}

void Device::MarkSubtreeStale(Device& device) {
    OperationList operations;
    AttributeMap attributes;
    DeviceList children;
    {
        std::lock_guard<std::mutex> guard(device.data_);
        device.stale_ = true;
        operations.swap(device.operations_);
        attributes.swap(device.attributes_);
        children = device.children_;
    }
    // operations and attributes are released here, outside the lock
    for (const DevicePtr& child : children) MarkSubtreeStale(*child);
}

DevicePtr Device::DeepCopy() const {
    DevicePtr copy = Clone();
    if (!copy) return copy;
    for (const DevicePtr& child : Children()) {
        DevicePtr childCopy = child->DeepCopy();
        if (!childCopy) continue;
        {
            std::lock_guard<std::mutex> guard(childCopy->data_);
            childCopy->parent_ = copy.get();
            childCopy->parentWeak_ = copy;
        }
        std::lock_guard<std::mutex> guard(copy->data_);
        copy->children_.push_back(childCopy);
    }
    return copy;
}

// ---- operation locks ----

Device::OperationLock::OperationLock(const Device& device) {
    // The domain top is the ancestor at depth 2 (the device itself at depth 2); devices above
    // that depth, and detached ones, are their own domain.
    std::vector<DevicePtr> ancestors;
    for (DevicePtr p = device.parent(); p; p = p->parent()) ancestors.push_back(p);
    const std::size_t depth = ancestors.size();
    if (depth > 2) owner_ = ancestors[depth - 3];
    mutex_ = owner_ ? &owner_->operationLock_ : &device.operationLock_;
    mutex_->lock();
}

Device::OperationLock::~OperationLock() { mutex_->unlock(); }

// ---- dispatch ----

const OperationRegistry* Device::ClassRegistry() const { return dynamic_cast<const OperationRegistry*>(this); }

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

void Device::Refresh(int flags) {
    OperationLock lock(*this);
    RefreshUnlocked(flags);
}

void Device::RefreshUnlocked(int flags) {
    if (flags & RefreshRead) {
        if (const OperationRegistry* registry = ClassRegistry()) {
            for (auto it = registry->begin(); it != registry->end(); ++it) {
                const OperationPtr& prototype = *it;
                if (!prototype || prototype->Type() != DeviceOperation::ReadInformation) continue;
                FilterPtr filter = prototype->GetFilter();
                if (filter && !filter->Accept(*this)) continue;
                AcceptLocked(prototype);
            }
        }
    }
    if (flags & RefreshRebuild) RebuildOperations();
    if (flags & RefreshChildren)
        for (const DevicePtr& child : Children()) child->Refresh(flags);
}

void Device::BindAndAppend(const OperationPtr& prototype) {
    OperationPtr instance = prototype->Create();
    if (!instance) return;
    if (auto* sink = dynamic_cast<CapabilitySink*>(instance.get())) sink->BindDevice(*this);
    AppendOperation(instance);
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
    TakeOperations();
    if (const OperationRegistry* registry = ClassRegistry()) {
        for (auto it = registry->begin(); it != registry->end(); ++it) {
            const OperationPtr& prototype = *it;
            if (!prototype) continue;
            FilterPtr filter = prototype->GetFilter();
            if (filter && !filter->Accept(*this)) continue;
            BindAndAppend(prototype);
        }
    }
    for (const OperationPtr& prototype : GenericPrototypes()) {
        if (!prototype || hasOperation(prototype->Name())) continue;
        FilterPtr filter = prototype->GetFilter();
        if (filter && !filter->Accept(*this)) continue;
        AppendOperation(prototype);
    }
}

void Device::Reenumerate(int flags) {
    OperationLock lock(*this);
    ReenumerateUnlocked(flags);
}

void Device::ReenumerateUnlocked(int flags) {
    if (flags & ReenumerateFull) {
        for (const DevicePtr& child : Children())
            if (child->IsRefreshable()) child->SetStale(true);
        TakeOperations();
        {
            std::lock_guard<std::mutex> guard(data_);
            ++enumerating_;
        }

        auto runAndBind = [this](const OperationPtr& prototype) {
            FilterPtr filter = prototype->GetFilter();
            if (filter && !filter->Accept(*this)) return;
            const int type = prototype->Type();
            if (type == DeviceOperation::ReadInformation || type == DeviceOperation::Discover) AcceptLocked(prototype);
            BindAndAppend(prototype);
        };
        if (const OperationRegistry* registry = ClassRegistry())
            for (auto it = registry->begin(); it != registry->end(); ++it)
                if (*it) runAndBind(*it);
        for (const OperationPtr& prototype : GenericPrototypes())
            if (prototype && !hasOperation(prototype->Name())) runAndBind(prototype);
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
