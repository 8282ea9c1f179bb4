#include "operations/config/ConfigSupport.h"

#include "core/StringList.h"
#include "core/TextFormat.h"

#include <limits>

namespace Operations {

uint64_t ReadU64(const Core::AttributeSource& source, const std::string& name) {
    return static_cast<uint64_t>(FromString<int64_t>(source.getValueFor(name)));
}

bool ParseBlocks(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        const auto digit = static_cast<uint64_t>(ch - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

LevelTable PrivateLevelTable(Core::Device& controller) {
    LevelTable table;
    Core::OperationPtr bound = controller.getOperation("OperationReadExtraControllerInfo");
    if (!bound) return table;
    table.operation = bound->Create();
    auto* sink = dynamic_cast<Core::CapabilitySink*>(table.operation.get());
    table.stack = dynamic_cast<Core::CapabilityStack*>(table.operation.get());
    if (!sink || !table.stack) return LevelTable();
    sink->BindDevice(controller);
    return table;
}

bool LevelTable::Offers(const std::string& level) const {
    return stack != nullptr && StringList(stack->getValueFor("RaidLevel"), false).Contains(level);
}

std::string LevelTable::DefaultStripeFor(const std::string& level) const {
    if (!Offers(level)) return std::string();
    operation->SetArgument("RaidLevel", level);
    const std::string stripe = stack->getValueFor("DefaultStripeSize");
    operation->ClearArgument("RaidLevel");
    return stripe;
}

}  // namespace Operations
