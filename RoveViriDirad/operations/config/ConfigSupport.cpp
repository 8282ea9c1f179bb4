/*
 * Gives the configuration operations overflow-aware block arithmetic, strict number parsing and
 * access to a controller's level and stripe table. Table lookups first ask whether the controller
 * has the level-table operation and fall back to a shared empty table, so callers need no special
 * case. The default stripe found there can then be handed to the helper that closes a level's node
 * in a capability tree.
 */
#include "operations/config/ConfigSupport.h"

#include "core/StringList.h"
#include "core/TextFormat.h"

#include <limits>

namespace Operations {

uint64_t ReadU64(const Core::AttributeSource& source, std::string_view name) {
    return static_cast<uint64_t>(FromString<int64_t>(source.getValueFor(name)));
}

// On failure the output is not to be used: "12x" leaves 12 in it, and empty text leaves it
// untouched.
bool ParseBlocks(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        const auto digit = static_cast<uint64_t>(ch - '0');
        // Tested before multiplying, because a wrapped value could no longer be recognised. After
        // 1844674407370955161 a digit of 5 still fits and gives the 64-bit maximum; a 6 is
        // refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

namespace {
// Whether the controller has its level-table operation.
bool HasLevelTable(const Core::Device& controller) {
    static const std::string kLevelTableOperation("OperationReadExtraControllerInfo");  // asked per binding
    return controller.hasOperation(kLevelTableOperation);
}
// Static because LevelTable keeps a reference: a local vector would be gone by the time the caller
// looked at it.
const std::vector<ReadExtraControllerInfo::OfferedLevel>& NoLevels() {
    static const std::vector<ReadExtraControllerInfo::OfferedLevel> none;
    return none;
}
}  // namespace

LevelTable ControllerLevelTable(const Core::Device& controller) {
    if (!HasLevelTable(controller)) return LevelTable{NoLevels()};
    return LevelTable{ReadExtraControllerInfo::LevelTable(controller)};
}

LevelTable ControllerLevelTable(const Core::Device& controller, const std::string& model) {
    if (!HasLevelTable(controller)) return LevelTable{NoLevels()};
    return LevelTable{ReadExtraControllerInfo::LevelTable(controller, model)};
}

bool LevelTable::Offers(const std::string& level) const {
    for (const ReadExtraControllerInfo::OfferedLevel& l : levels)
        if (l.name == level) return true;
    return false;
}

std::string LevelTable::DefaultStripeFor(const std::string& level) const {
    for (const ReadExtraControllerInfo::OfferedLevel& l : levels)
        if (l.name == level) return l.defaultStripe;
    return std::string();
}

// The tree must stand on the level's own node when this is called; both branches pop it exactly
// once. If 64 and 128 are offered and the table says 256, the default becomes 64.
void CloseLevelNode(Core::CapabilityStack& tree, const Core::Choice& level, const std::string& tableDefault) {
    if (tree.hasAttribute("StripeSize")) {
        const StringList offered(tree.getValueFor("StripeSize"), false);
        tree.SetAttribute("DefaultStripeSize", offered.Contains(tableDefault) ? tableDefault : offered[0]);
        tree.Pop();
    } else {
        tree.Pop();
        // Comes after the pop, since the level is a choice of the node above.
        tree.Deselect(level);
    }
}

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    // Dividing the maximum avoids the overflow being tested for; the check for zero keeps that
    // division defined.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

// Euclid's algorithm leaves the greatest common divisor in x. For 12 and 18 that is 6, and 12 / 6
// * 18 gives 36. Dividing before multiplying keeps the intermediate value small, and a zero
// operand returns early with 0.
uint64_t LeastCommonMultiple(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    uint64_t x = a, y = b;
    while (y != 0) {
        const uint64_t t = x % y;
        x = y;
        y = t;
    }
    return SaturatingProduct(a / x, b);
}

}  // namespace Operations
