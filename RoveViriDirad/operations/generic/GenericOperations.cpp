/*
 * Each operation forwards to the visited device with a different scope: its children, a full
 * re-enumeration, or a refresh of itself. All report Good, since no outcome is examined.
 */
#include "operations/generic/GenericOperations.h"

namespace Operations {

Core::StatusPtr DiscoverChildren::Visit(Core::Device& device) {
    device.Reenumerate(Core::Device::ReenumerateChildren);
    return Core::MakeStatus(Core::Status::Good);
}

Core::StatusPtr ReenumerateDevice::Visit(Core::Device& device) {
    device.Reenumerate(Core::Device::ReenumerateFull);
    return Core::MakeStatus(Core::Status::Good);
}

Core::StatusPtr RefreshDevice::Visit(Core::Device& device) {
    device.Refresh(Core::Device::RefreshSelf);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
