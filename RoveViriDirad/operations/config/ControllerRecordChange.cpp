/*
 * Ends a settings change by re-reading the controller unless SupressReenumerate is present,
 * whatever its value, and reports Good either way.
 */
#include "operations/config/ControllerRecordChange.h"

namespace Operations {

Core::StatusPtr RereadController(const Core::DeviceOperation& operation, Schema::ArrayController& controller) {
    if (!operation.hasArgument("SupressReenumerate")) controller.Reenumerate(Core::Device::ReenumerateFull);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
