#pragma once
// Requests of devices without a transport of their own go to their parent's.
#include "access/BmicDevice.h"
#include "access/SCSIDevice.h"
#include "core/Device.h"

namespace Schema {

bool ForwardBmic(const Core::Device& device, BmicRequest& request);
bool ForwardScsi(const Core::Device& device, ScsiRequest& request);
bool ForwardRescan(const Core::Device& device);

}  // namespace Schema
