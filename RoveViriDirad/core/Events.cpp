/*
 * Watches a device by polling and hands each difference to a callback as an event record.
 * Device::AddEventCallback builds an EventMonitor and runs it on the caller's thread or a new one.
 * Run makes a private tree copy, then on each pass takes a snapshot, sleeps, re-enumerates the
 * copy and lets CompareTrees collect the differences. Copies of a monitor share one StopRequest,
 * through which Device::ClearEventCallbacks ends a running thread before joining it.
 */
#include "core/Events.h"

#include "core/Device.h"
#include "core/DeviceFinder.h"
#include "core/GenericDevice.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace Core {

// ---- stopping and sleeping ----

void StopRequest::Request() { requested_.store(true); }

// The stop is tested before the time, so even a zero wait returns false once a stop was requested.
// Elapsed time is measured anew after each slice, so oversleeping does not add up: a 50 ms wait
// asks for 20, 20 and then at most 10.
bool StopRequest::SleepFor(uint64_t milliseconds) {
    // Short slices keep a stop request from waiting out a long interval.
    constexpr uint64_t kSlice = 20;
    const uint64_t start = Platform::MonotonicMilliseconds();
    while (!Requested()) {
        const uint64_t elapsed = Platform::MonotonicMilliseconds() - start;
        if (elapsed >= milliseconds) return true;
        Platform::SleepMilliseconds(static_cast<uint32_t>(std::min(milliseconds - elapsed, kSlice)));
    }
    return false;
}

// ---- event records ----

std::string EventTimeStamp(const Platform::LocalTime& t) {
    return std::to_string(t.year) + ":" + std::to_string(t.month) + ":" + std::to_string(t.day) + ":" +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

DevicePtr MakeEventDevice(const Attribute& nodeIdentity, const Device& source, const std::string& qualifier,
                          const std::string& attributeName, const std::string& oldValue, const std::string& newValue) {
    DevicePtr record = boost::make_shared<Schema::GenericDevice>(std::string());
    auto setIf = [&record](const std::string& name, const std::string& value) {
        record->SetAttributeIfNotEmpty(name, value);
    };
    // MakeNodeEvent passes no attribute name, so its records take over the source's attributes.
    // This must come first: the event's own fields below replace those of the same name, so "Type"
    // ends as "Event" while the source's type is kept in "EventDeviceType".
    if (attributeName.empty())
        for (const auto& attribute : source.Attributes()) setIf(attribute.first, attribute.second);
    setIf("EventTimeStamp", EventTimeStamp(Platform::CurrentLocalTime()));
    setIf("EventDeviceType", source.getValueFor("Type"));
    setIf("Type", "Event");
    setIf("EventQualifier", qualifier);
    if (source.hasAttribute("UniqueID")) setIf("UniqueID", source.getValueFor("UniqueID"));
    setIf("AttributeName", attributeName);
    setIf("OldValue", oldValue);
    setIf("NewValue", newValue);
    setIf("NodeUniqueID", nodeIdentity.second);
    return record;
}

// A missing side is reported as an empty value. With {A=1, B=2} before and {B=3, C=4} after, the
// first loop reports A from "1" to "" and B from "2" to "3", and the second reports C from "" to
// "4".
void DiffAttributes(const Attribute& nodeIdentity, const Device& oldNode, const Device& newNode, DeviceList& events) {
    const std::shared_ptr<const AttributeMap> beforeShared = oldNode.AttributesSnapshot();
    const std::shared_ptr<const AttributeMap> afterShared = newNode.AttributesSnapshot();
    if (beforeShared == afterShared) return;  // a copy's attributes unchanged since
    static const AttributeMap none;
    const AttributeMap& before = beforeShared ? *beforeShared : none;
    const AttributeMap& after = afterShared ? *afterShared : none;
    for (const auto& attribute : before) {
        auto now = after.find(attribute.first);
        if (now == after.end())
            events.push_back(MakeEventDevice(nodeIdentity, oldNode, "changed", attribute.first, attribute.second, ""));
        else if (now->second != attribute.second)
            events.push_back(
                MakeEventDevice(nodeIdentity, oldNode, "changed", attribute.first, attribute.second, now->second));
    }
    for (const auto& attribute : after)
        if (!before.count(attribute.first))
            events.push_back(MakeEventDevice(nodeIdentity, newNode, "changed", attribute.first, "", attribute.second));
}

void MakeNodeEvent(const Attribute& nodeIdentity, const DevicePtr& oldNode, const DevicePtr& newNode,
                   DeviceList& events) {
    if (oldNode && !newNode) events.push_back(MakeEventDevice(nodeIdentity, *oldNode, "deleted", "", "", ""));
    if (newNode && !oldNode) events.push_back(MakeEventDevice(nodeIdentity, *newNode, "new", "", "", ""));
}

// Children are paired by IsSame, not by position. With old children a, b and new children b, c, a
// is reported deleted, the two b are compared and c is reported new. A node without a partner
// still recurses with one side empty, so each node below it gets its own record.
void CompareTrees(const Attribute& nodeIdentity, const DevicePtr& oldNode, const DevicePtr& newNode,
                  DeviceList& events) {
    const DevicePtr& present = oldNode ? oldNode : newNode;
    if (!present) return;
    // A local copy, so an event node found here marks only its own subtree and not its siblings.
    // Once set, it is passed down unchanged, which keeps the outermost event node.
    Attribute identity = nodeIdentity;
    if (identity.first.empty() && present->IsEventNode())
        identity = Attribute("NodeUniqueID", present->getValueFor("UniqueID"));

    if (oldNode && newNode) {
        if (oldNode->IsSame(*newNode)) DiffAttributes(identity, *oldNode, *newNode, events);
    } else {
        MakeNodeEvent(identity, oldNode, newNode, events);
    }

    DeviceList remaining = newNode ? newNode->Children() : DeviceList();
    if (oldNode) {
        for (const DevicePtr& oldChild : oldNode->Children()) {
            auto match = std::find_if(remaining.begin(), remaining.end(),
                                      [&oldChild](const DevicePtr& candidate) { return oldChild->IsSame(*candidate); });
            DevicePtr newChild;
            if (match != remaining.end()) {
                newChild = *match;
                // Erasing from this local list lets a new child pair with one old child at most;
                // what is left at the end is new.
                remaining.erase(match);
            }
            CompareTrees(identity, oldChild, newChild, events);
        }
    }
    for (const DevicePtr& newChild : remaining) CompareTrees(identity, DevicePtr(), newChild, events);
}

// ---- the monitor ----

namespace {
std::atomic<void (*)()> monitorThreadExitHook{nullptr};

void RebindSubtree(Device& device) {
    device.RebindFreshOperations();
    for (const DevicePtr& child : device.Children()) RebindSubtree(*child);
}
}  // namespace

void SetMonitorThreadExitHook(void (*hook)()) { monitorThreadExitHook.store(hook); }

MonitorCopy CopyForMonitor(const DevicePtr& watched) {
    MonitorCopy copy;
    if (!watched) return copy;
    DevicePtr top = watched;
    while (DevicePtr up = top->parent()) top = up;
    copy.top = top->DeepCopy();
    if (!copy.top) return copy;
    // A deep copy shares the live operation instances; the copy's runs must not set arguments
    // on them or publish for live devices from the monitor's thread.
    RebindSubtree(*copy.top);
    // The copied devices are other objects than the live ones, so the watched one is found again
    // by its "UniqueID".
    DeviceFinder finder(copy.top);
    finder.Add(Attribute("UniqueID", watched->getValueFor("UniqueID")));
    copy.watched = finder.findFirst();
    return copy;
}

EventMonitor::EventMonitor(const EventCallback& record, const DevicePtr& watched)
    : callback_(record.callback),
      interval_(record.interval),
      repeatCount_(record.repeatCount),
      watched_(watched),
      stop_(boost::make_shared<StopRequest>()) {}

// Sleeping comes before comparing, so the first records arrive one interval after the start. A
// repeatCount of 2 gives two passes, 0 gives none, and -1 is never counted down.
void EventMonitor::Run() {
    if (!watched_) return;
    MonitorCopy copy = CopyForMonitor(watched_);
    if (!copy.watched) return;
    while (repeatCount_ != 0 && !stop_->Requested()) {
        if (watched_->IsStale()) break;
        DevicePtr snapshot = copy.watched->DeepCopy();
        // Widened before multiplying: 5000000 seconds are 5000000000 ms, more than 32 bits hold.
        if (!stop_->SleepFor(static_cast<uint64_t>(interval_) * 1000u)) break;
        copy.watched->Reenumerate(Device::ReenumerateFull);
        DeviceList events;
        CompareTrees(Attribute(), snapshot, copy.watched, events);
        for (DevicePtr& event : events) {
            if (stop_->Requested()) break;
            DevicePtr record;
            record.swap(event);  // the record goes as soon as its call returns
            if (callback_) callback_(record);
        }
        if (repeatCount_ != -1) --repeatCount_;
    }
}

// The thread_group owns the threads and deletes them when it is destroyed. The pointers in entries
// only borrow them, to pair each thread with the stop request of its monitor.
class EventThreadGroup {
public:
    struct Entry {
        boost::thread* thread;
        boost::shared_ptr<StopRequest> stop;
    };
    boost::thread_group threads;
    std::vector<Entry> entries;
};

namespace {
void RunMonitorThread(EventMonitor* started) {
    std::unique_ptr<EventMonitor> monitor(started);
    monitor->Run();
    // The watched device, the copies and the callback go here, on this thread.
    monitor.reset();
    // Runs last, after the monitor and its callback are destroyed, because their destruction may
    // still need what the hook releases for this thread.
    if (void (*hook)() = monitorThreadExitHook.load()) hook();
}
}  // namespace

void Device::AddEventCallback(const EventCallback& record) {
    DevicePtr self = SelfLocked();
    if (!self) return;
    EventMonitor monitor(record, self);
    if (record.asynchronous != 1) {
        monitor.Run();
        return;
    }
    // 'monitor' holds this device, so a thread that ends at once cannot destroy it while the
    // group is locked here.
    std::lock_guard<std::mutex> guard(eventMutex_);
    if (!eventThreads_) eventThreads_ = std::make_shared<EventThreadGroup>();
    // The thread gets its own heap copy, since the local monitor ends with this call.
    // RunMonitorThread takes ownership of it; if the thread cannot be started, the handler below
    // deletes it.
    auto* started = new EventMonitor(monitor);
    boost::thread* thread = nullptr;
    try {
        thread = new boost::thread([started] { RunMonitorThread(started); });
    } catch (...) {
        delete started;
        return;
    }
    eventThreads_->threads.add_thread(thread);
    eventThreads_->entries.push_back(EventThreadGroup::Entry{thread, monitor.Stop()});
}

void Device::ClearEventCallbacks() {
    std::shared_ptr<EventThreadGroup> group;
    {
        // The group is taken out under the lock but joined without it. A monitor's callback may
        // itself add or clear callbacks, which needs this mutex, and joining its thread while
        // holding the mutex would deadlock.
        std::lock_guard<std::mutex> guard(eventMutex_);
        group.swap(eventThreads_);
    }
    if (!group) return;
    // Every stop is requested before the first join, so the threads wind down side by side.
    for (const auto& entry : group->entries) entry.stop->Request();
    // Called from a monitor's own callback, or destroying the device on a monitor's thread:
    // that thread ends by itself after it returns.
    const boost::thread::id current = boost::this_thread::get_id();
    for (const auto& entry : group->entries) {
        if (entry.thread->get_id() != current) continue;
        // A thread cannot join itself, so it leaves the group before join_all. Removal also ends
        // the group's ownership, hence the delete here; detaching first lets the thread run on
        // without its handle.
        group->threads.remove_thread(entry.thread);
        entry.thread->detach();
        delete entry.thread;
    }
    group->threads.join_all();
}

}  // namespace Core
