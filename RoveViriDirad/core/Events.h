#pragma once
// Change events: a polling monitor re-enumerates a private copy of the tree and reports every
// difference between passes as an event record (a generic device of type "Event").
#include "core/Types.h"
#include "platform/Clock.h"

#include <boost/function.hpp>

#include <atomic>
#include <cstdint>
#include <string>

namespace Core {

// A subscription.
struct EventCallback {
    boost::function<void(const DevicePtr&)> callback;  // once per event record
    uint32_t interval = 0;                              // seconds between passes
    int32_t repeatCount = 0;                            // passes still to run; -1 without limit
    unsigned char asynchronous = 0;                     // 1: in a new thread owned by the device
};

// Set by ClearEventCallbacks; wakes a monitor's sleep.
class StopRequest {
public:
    void Request();
    bool Requested() const { return requested_.load(); }
    // Sleeps through the platform clock until the time has passed or a stop is requested;
    // false when stopped.
    bool SleepFor(uint64_t milliseconds);

private:
    std::atomic<bool> requested_{false};
};

class EventMonitor {
public:
    EventMonitor(const EventCallback& record, const DevicePtr& watched);

    void Run();
    boost::shared_ptr<StopRequest> Stop() const { return stop_; }

private:
    boost::function<void(const DevicePtr&)> callback_;
    uint32_t interval_;
    int32_t repeatCount_;
    DevicePtr watched_;
    boost::shared_ptr<StopRequest> stop_;
};

// The threads of a device's asynchronous monitors (Device::AddEventCallback).
class EventThreadGroup;

// Called at the end of every monitor thread the engine started (the Java bridge detaches the
// thread from the virtual machine there). Null clears it.
void SetMonitorThreadExitHook(void (*hook)());

// The monitor's private copy of the whole tree above and below the watched device: its bound
// operations are fresh instances bound to the copied devices, so nothing run on the copy
// reaches a live operation. Gives the top of the copy and the copy of the watched device
// (empty when it cannot be found).
struct MonitorCopy {
    DevicePtr top;
    DevicePtr watched;
};
MonitorCopy CopyForMonitor(const DevicePtr& watched);

// Tree comparison. nodeIdentity is ("NodeUniqueID", the outermost event node's "UniqueID")
// once an event node was passed on the way down, empty before.
void CompareTrees(const Attribute& nodeIdentity, const DevicePtr& oldNode, const DevicePtr& newNode,
                  DeviceList& events);
void DiffAttributes(const Attribute& nodeIdentity, const Device& oldNode, const Device& newNode, DeviceList& events);
void MakeNodeEvent(const Attribute& nodeIdentity, const DevicePtr& oldNode, const DevicePtr& newNode,
                   DeviceList& events);
DevicePtr MakeEventDevice(const Attribute& nodeIdentity, const Device& source, const std::string& qualifier,
                          const std::string& attributeName, const std::string& oldValue, const std::string& newValue);

// "year:month:day:hour:minute:second", each without leading zeros.
std::string EventTimeStamp(const Platform::LocalTime& time);

}  // namespace Core
