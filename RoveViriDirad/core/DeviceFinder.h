#pragma once
#include "core/Device.h"

#include <initializer_list>
#include <string>
#include <vector>

// A search over a subtree, in pre-order, by attribute values and bound operation names.
class DeviceFinder {
public:
    explicit DeviceFinder(const Core::DevicePtr& root) : root_(root) {}

    void Add(const Core::Attribute& criterion) { attributes_.push_back(criterion); }
    void Add(const std::string& operationName) { operations_.push_back(operationName); }

    Core::DevicePtr findFirst() const;
    void findAll(Core::DeviceList& found) const;
    bool Matches(const Core::Device& device) const;

private:
    Core::DevicePtr FirstBelow(const Core::DevicePtr& device) const;
    void AllBelow(const Core::DevicePtr& device, Core::DeviceList& found) const;

    Core::DevicePtr root_;
    std::vector<Core::Attribute> attributes_;
    std::vector<std::string> operations_;
};

// Calls `visit` with each device at or below `device`, in pre-order, until it answers false;
// false when it stopped. Each device's children are taken as they are when it is visited.
template <class Visit>
bool VisitSubtree(const Core::DevicePtr& device, Visit& visit) {
    if (!visit(device)) return false;
    for (const Core::DevicePtr& child : device->Children())
        if (!VisitSubtree(child, visit)) return false;
    return true;
}

// Every device at or below `root` with all these attribute values, in pre-order; none without a root.
Core::DeviceList FindAllWith(const Core::DevicePtr& root, std::initializer_list<Core::Attribute> criteria);

// Those of `found` that no stale device between them and `root` holds: the devices a running
// re-enumeration of `root` still has, without those under a child it did not find again.
Core::DeviceList StillHeld(const Core::DevicePtr& root, const Core::DeviceList& found);
