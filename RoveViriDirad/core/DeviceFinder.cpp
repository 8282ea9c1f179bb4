/*
 * Searches a device subtree for devices that meet every added attribute and operation criterion.
 * Both searches pass a visitor to VisitSubtree, and its answer decides whether the walk goes on.
 * StillHeld then narrows a result by the state of the devices above each entry.
 */
#include "core/DeviceFinder.h"

bool DeviceFinder::Matches(const Core::Device& device) const {
    for (const Core::Attribute& criterion : attributes_)
        if (!device.hasAttributeValue(criterion.first, criterion.second)) return false;
    for (const std::string& name : operations_)
        if (!device.hasOperation(name)) return false;
    // A stale device never matches, but the walk still enters its children.
    return !device.IsStale();
}

Core::DevicePtr DeviceFinder::FirstBelow(const Core::DevicePtr& device) const {
    Core::DevicePtr found;
    auto visit = [this, &found](const Core::DevicePtr& d) {
        if (Matches(*d)) found = d;
        // False once something is found, which ends the whole recursion.
        return !found;
    };
    VisitSubtree(device, visit);
    return found;
}

void DeviceFinder::AllBelow(const Core::DevicePtr& device, Core::DeviceList& found) const {
    auto visit = [this, &found](const Core::DevicePtr& d) {
        if (Matches(*d)) found.push_back(d);
        return true;
    };
    VisitSubtree(device, visit);
}

Core::DevicePtr DeviceFinder::findFirst() const { return root_ ? FirstBelow(root_) : Core::DevicePtr(); }

void DeviceFinder::findAll(Core::DeviceList& found) const {
    if (root_) AllBelow(root_, found);
}

Core::DeviceList StillHeld(const Core::DevicePtr& root, const Core::DeviceList& found) {
    Core::DeviceList held;
    for (const Core::DevicePtr& device : found) {
        bool gone = false;
        // The climb starts at the parent and stops before root, so neither the device's own mark
        // nor root's counts. With root over A over B and A stale, B is dropped.
        for (Core::DevicePtr up = device ? device->parent() : Core::DevicePtr(); up && up != root && !gone; up = up->parent())
            gone = up->IsStale();
        if (device && !gone) held.push_back(device);
    }
    return held;
}

Core::DeviceList FindAllWith(const Core::DevicePtr& root, std::initializer_list<Core::Attribute> criteria) {
    Core::DeviceList found;
    DeviceFinder finder(root);
    for (const Core::Attribute& c : criteria) finder.Add(c);
    finder.findAll(found);
    return found;
}
