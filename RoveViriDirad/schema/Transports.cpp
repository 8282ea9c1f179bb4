/*
 * Passes a request to the transport of the device's direct parent and returns its result. Without
 * a parent, or when the parent offers no such transport, the result is false and nothing is sent.
 */
#include "schema/Transports.h"

namespace Schema {

bool ForwardBmic(const Core::Device& device, BmicRequest& request) {
    Core::DevicePtr parent = device.parent();
    auto* transport = parent ? parent->BmicTransport() : nullptr;
    return transport ? transport->Send(request) : false;
}

bool ForwardScsi(const Core::Device& device, ScsiRequest& request) {
    Core::DevicePtr parent = device.parent();
    auto* transport = parent ? parent->ScsiTransport() : nullptr;
    return transport ? transport->Send(request) : false;
}

// A rescan uses the parent's SCSI transport.
bool ForwardRescan(const Core::Device& device) {
    Core::DevicePtr parent = device.parent();
    auto* transport = parent ? parent->ScsiTransport() : nullptr;
    return transport ? transport->Rescan() : false;
}

}  // namespace Schema
