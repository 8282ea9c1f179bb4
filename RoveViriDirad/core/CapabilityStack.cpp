/*
 * Keeps a tree of capability nodes and a current position in it, moved by the choices made so far.
 * The bound device publishes its capabilities into the tree on first read; Select and Deselect
 * edit the current node. Push and Withdraw record choices as applied or pending, and Reapply then
 * walks again from the root. All of this state is guarded by one recursive mutex, because locked
 * methods call each other.
 */
#include "core/CapabilityStack.h"

#include "core/GenericDevice.h"
#include "core/StringList.h"

#include <algorithm>

namespace Core {

namespace {
// The attribute FindChild compares with a choice's value to pick the child node.
constexpr std::string_view kType = "Type";

// The choice must not refer to an element of the list itself, since removal shifts elements while
// still comparing against it.
void EraseAll(std::vector<Choice>& list, const Choice& choice) {
    list.erase(std::remove(list.begin(), list.end(), choice), list.end());
}
}  // namespace

CapabilityStack::CapabilityStack() = default;

CapabilityStack::~CapabilityStack() = default;

void CapabilityStack::EnsureRoot() const {
    if (root_) return;
    root_ = boost::make_shared<Schema::GenericDevice>("Root");
    current_ = root_;
}

void CapabilityStack::SetAttribute(std::string_view name, std::string_view value) {
    const auto guard = Lock();
    // An empty value is ignored, so it does not erase one already set; RemoveAttribute does that.
    if (value.empty()) return;
    EnsureRoot();
    current_->SetAttribute(name, value);
}

void CapabilityStack::RemoveAttribute(std::string_view name) {
    const auto guard = Lock();
    EnsureRoot();
    current_->RemoveAttribute(name);
}

void CapabilityStack::BindDevice(Device& device) {
    device_ = &device;
    deviceWeak_ = device.weak_from_this();
    // False when no shared pointer owns the device. Publish then uses the raw pointer, so such a
    // device must outlive its use here.
    boundShared_ = !deviceWeak_.expired();
    computed_ = false;
}

boost::unique_lock<boost::recursive_mutex> CapabilityStack::Lock() const {
    // One lock per instance: the operation's, when the stack is part of one.
    boost::recursive_mutex* mutex = lock_.load(std::memory_order_acquire);
    if (mutex == nullptr) {
        // Looked up on first use because a dynamic_cast run in this class's constructor could not
        // yet see the derived operation. Threads racing here store the same pointer.
        auto* operation = dynamic_cast<const DeviceOperation*>(this);
        mutex = operation ? &operation->InstanceMutex() : &own_;
        lock_.store(mutex, std::memory_order_release);
    }
    return boost::unique_lock<boost::recursive_mutex>(*mutex);
}

void CapabilityStack::Publish() const {
    EnsureRoot();
    if (computed_) return;
    // Set before publishing, so a device that reads attributes while publishing does not start it
    // again.
    computed_ = true;
    if (!device_) return;
    auto* self = const_cast<CapabilityStack*>(this);
    if (!boundShared_) {
        self->PublishCapabilities(*device_);
        return;
    }
    // A device freed since the bind publishes nothing.
    if (DevicePtr alive = deviceWeak_.lock()) self->PublishCapabilities(*alive);
}

AttributeMap CapabilityStack::Attributes() const {
    const auto guard = Lock();
    Publish();
    return current_->Attributes();
}

bool CapabilityStack::hasAttribute(std::string_view name) const {
    const auto guard = Lock();
    Publish();
    return current_->hasAttribute(name);
}

std::string CapabilityStack::getValueFor(std::string_view name) const {
    const auto guard = Lock();
    Publish();
    return current_->getValueFor(name);
}

void CapabilityStack::Select(const Choice& choice) {
    const auto guard = Lock();
    Publish();
    StringList offered(false);
    if (current_->hasAttribute(choice.first)) offered.Parse(current_->getValueFor(choice.first));
    offered.Add(choice.second);
    const std::string text = offered.Join();
    // The value joins the attribute's list and also gets a child node; FindChild needs both to
    // follow the choice.
    if (!text.empty()) current_->SetAttribute(choice.first, text);
    current_->AddChild(boost::make_shared<Schema::GenericDevice>(choice.second));
}

void CapabilityStack::Deselect(const Choice& choice) {
    const auto guard = Lock();
    Publish();
    // Looked up before the attribute is edited, because FindChild returns nothing once the
    // attribute is gone.
    DevicePtr child = FindChild(choice);
    StringList offered(current_->getValueFor(choice.first), false);
    offered.Remove(choice.second);
    if (!offered.empty()) {
        const std::string text = offered.Join();
        if (!text.empty()) current_->SetAttribute(choice.first, text);
    } else {
        current_->RemoveAttribute(choice.first);
    }
    if (child) current_->RemoveChild(child);
}

DevicePtr CapabilityStack::FindChild(const Choice& choice) const {
    const auto guard = Lock();
    EnsureRoot();
    if (!current_->hasAttribute(choice.first)) return DevicePtr();
    for (const DevicePtr& child : current_->Children())
        if (child->hasAttributeValue(kType, choice.second)) return child;
    return DevicePtr();
}

void CapabilityStack::Push(const Choice& choice) {
    const auto guard = Lock();
    // Publishes first, so the choice is tested against the device's capabilities and not an empty
    // tree.
    Publish();
    history_.push_back(choice);
    if (IsSelected(choice))
        applied_.push_back(choice);
    else
        pending_.push_back(choice);
    Reapply();
}

void CapabilityStack::Withdraw(std::size_t historyIndex) {
    // A copy, because the erase below would shift or destroy the element a reference pointed to.
    // The index must be valid.
    const Choice choice = history_[historyIndex];
    history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(historyIndex));
    EraseAll(pending_, choice);
    auto it = std::find(applied_.begin(), applied_.end(), choice);
    if (it != applied_.end()) {
        // Later choices may hang below the withdrawn one, so they go back to pending. With A, B, C
        // applied, withdrawing B leaves A applied, and Reapply then tries C at A's node.
        std::vector<Choice> after(it + 1, applied_.end());
        applied_.erase(it, applied_.end());
        pending_.insert(pending_.end(), after.begin(), after.end());
    }
    Reapply();
}

void CapabilityStack::Pop() {
    const auto guard = Lock();
    if (history_.empty()) return;
    Withdraw(history_.size() - 1);
}

void CapabilityStack::Reset() {
    const auto guard = Lock();
    applied_.clear();
    pending_.clear();
    history_.clear();
    // Drops the choices but keeps the tree and the device binding, so nothing is published again.
    current_ = root_;
}

void CapabilityStack::Reapply() {
    const auto guard = Lock();
    EnsureRoot();
    current_ = root_;
    for (const Choice& choice : applied_) {
        DevicePtr next = FindChild(choice);
        if (!next) break;  // a withdrawn node on the path: stay at the last reachable node
        current_ = next;
    }
    // Starts over after each step, because a new node offers other children. With B, A pending and
    // B found only below A, the first pass takes A and the second takes B. Choices that match
    // nowhere stay pending.
    for (bool moved = true; moved;) {
        moved = false;
        for (const Choice& choice : pending_) {
            DevicePtr next = FindChild(choice);
            if (!next) continue;
            // Copied because `choice` refers into pending_, which EraseAll changes; the break then
            // leaves the loop before its iterators are used again.
            const Choice taken = choice;
            applied_.push_back(taken);
            current_ = next;
            EraseAll(pending_, taken);
            moved = true;
            break;
        }
    }
}

void CapabilityStack::RouteSetArgument(const Attribute& argument) {
    const auto guard = Lock();
    // A re-set argument withdraws its earlier choice first, so defaults are read at the new node.
    for (std::size_t i = history_.size(); i-- > 0;) {
        if (history_[i].first != argument.first) continue;
        Withdraw(i);
        break;
    }
    Push(argument);
}

// The name is not consulted: the latest choice is the one undone.
void CapabilityStack::RouteClearArgument(const std::string&) { Pop(); }

void CapabilityStack::RouteClearArgumentList() { Reset(); }

}  // namespace Core
