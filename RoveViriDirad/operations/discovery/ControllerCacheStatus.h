#pragma once
// The cache and battery step of the controller read, from a received cache configuration
// record.
#include "access/BmicPayloads.h"
#include "core/StringList.h"
#include "schema/ArrayController.h"

#include <cstdint>
#include <string>

namespace Operations {

// The cache and battery attributes from a received cache configuration record.
void ApplyCacheStatus(Schema::ArrayController& controller, const _CACHE_CONFIG_STATUS& record);
uint8_t RoundToNearestFive(uint8_t x);

// The one reading of the accelerator fields: the logical drives 0 to 31 whose accelerator is
// on, that is none when byte 8 is not 0, else those whose bit of the off-map is clear.
StringList AcceleratedLogicalDrives(const _CACHE_CONFIG_STATUS& record);
// The same drives joined by "*-*", empty when there are none.
std::string AcceleratedLogicalDriveList(const _CACHE_CONFIG_STATUS& record);
// Writes the set in the same reading; an empty set as off for all in both fields (byte 8 = 1,
// every bit of the off-map set).
void SetAcceleratedLogicalDrives(_CACHE_CONFIG_STATUS& record, const StringList& drives);
// Whether a sensed record can be built on by a write: all zeros from a controller whose last
// read found a cache board is an answer that never arrived.
bool IsPlausibleCacheRecord(const Core::Device& controller, const _CACHE_CONFIG_STATUS& record);
// "Enabled" or "Disabled" for one logical drive by what the controller's cache read published;
// empty when it published nothing.
std::string AcceleratorOf(const Core::Device& controller, uint32_t logicalDrive);

}  // namespace Operations
