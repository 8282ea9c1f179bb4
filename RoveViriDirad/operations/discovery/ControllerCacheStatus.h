#pragma once
// The cache and battery step of the controller read, from a received cache configuration
// record.
#include "access/BmicPayloads.h"
#include "schema/ArrayController.h"

#include <cstdint>

namespace Operations {

// The cache and battery attributes from a received cache configuration record.
void ApplyCacheStatus(Schema::ArrayController& controller, const _CACHE_CONFIG_STATUS& record);
uint8_t RoundToNearestFive(uint8_t x);

}  // namespace Operations
