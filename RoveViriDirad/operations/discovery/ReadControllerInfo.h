#pragma once
#include "access/BmicPayloads.h"
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <cstdint>

namespace Operations {

// The first read of every controller: state, identity, drive maps, priorities, names, serial
// numbers, cache and battery, surface-analysis delay, then the checks that may disable it.
class ReadControllerInfo : public Schema::ArrayControllerVisitor,
                           public Core::Prototype<ReadControllerInfo>,
                           public Core::AttributePublisher,
                           private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadControllerInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

// The cache and battery attributes from a received cache configuration record.
void ApplyCacheStatus(Schema::ArrayController& controller, const _CACHE_CONFIG_STATUS& record);
uint8_t RoundToNearestFive(uint8_t x);

// The checks at the end of the controller read, in their order.
void RunControllerReadChecks(Schema::ArrayController& controller);

// "Low", "Medium" or "High" of a priority code.
std::string PriorityText(uint8_t code);

}  // namespace Operations
