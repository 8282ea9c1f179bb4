#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <cstdint>
#include <string>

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

// "Low", "Medium" or "High" of a priority code.
std::string PriorityText(uint8_t code);

}  // namespace Operations
