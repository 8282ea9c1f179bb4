#pragma once
// Helpers the configuration operations share: reading block counts from attributes and
// arguments, and the controller's level and stripe table.
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "operations/discovery/ReadExtraControllerInfo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Operations {

// An attribute as an unsigned 64-bit count (absent or not a number reads as 0).
uint64_t ReadU64(const Core::AttributeSource& source, std::string_view name);
// Plain decimal digits only, within 64 bits.
bool ParseBlocks(const std::string& text, uint64_t& value);

// The controller's level and stripe table, as its level-table operation offers it. Read from
// the controller's attributes, never from the bound instance, which may be in a Java caller's
// hands with arguments of its own set. Empty when the controller has no such operation.
struct LevelTable {
    const std::vector<ReadExtraControllerInfo::OfferedLevel>& levels;  // constant, never freed

    // The default stripe size the table gives for a level; empty when it offers none.
    std::string DefaultStripeFor(const std::string& level) const;
    bool Offers(const std::string& level) const;
};
LevelTable ControllerLevelTable(const Core::Device& controller);
// The same, for a caller that has read the controller's "ControllerName" already.
LevelTable ControllerLevelTable(const Core::Device& controller, const std::string& model);

// Ends a level's node of a capability tree being published: a level with stripe sizes keeps
// them with a default (the table's when offered, else the first); one without is withdrawn.
void CloseLevelNode(Core::CapabilityStack& tree, const Core::Choice& level, const std::string& tableDefault);

// Products and multiples that saturate rather than wrap.
uint64_t SaturatingProduct(uint64_t a, uint64_t b);
uint64_t LeastCommonMultiple(uint64_t a, uint64_t b);

}  // namespace Operations
