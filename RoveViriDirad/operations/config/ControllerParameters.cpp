/*
 * Changes four controller settings: two background priorities, the surface-analysis delay and the
 * hardware name. Publishing puts defaults, limits or permitted values on the operation, and the
 * visit checks the caller's argument against them, so it has to run first. The priorities and the
 * name share one parameter record, which is edited through a common helper with a plausibility
 * check; the delay has a small record of its own and a direct set command.
 */
#include "operations/config/ControllerParameters.h"

#include "access/BmicCatalogue.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/config/ControllerRecordChange.h"

#include <cstdint>

namespace Operations {

namespace {

Core::StatusPtr Refused(const std::string& why) { return Core::MakeStatus(Core::Status::Failure, why); }

bool StatusAndConfigured(Core::Device& device) { return Core::FilterControllerStatusAndConfigured().Accept(device); }

// Compares text, so nothing but an absent attribute or exactly "0" counts as zero.
bool HasNonZero(const Core::Device& device, const char* name) {
    return device.hasAttribute(name) && device.getValueFor(name) != "0";
}

// All zeros from a controller whose last read found a priority other than low or a name is an
// answer that never arrived.
bool IsPlausibleParameters(const Core::Device& controller, const _CONTROLLER_PARAMETERS& record) {
    if (!IsAllZero(record)) return true;
    // Low is coded as 0x00, so two low priorities can honestly read as zeros, whereas an earlier
    // "Medium" would have left 0x40 in the record. An absent attribute is no evidence either way.
    for (const char* priority : {"RebuildPriority", "ExpandPriority"})
        if (controller.hasAttribute(priority) && controller.getValueFor(priority) != "Low") return false;
    return !controller.hasAttribute("AccessID") && !controller.hasAttribute("HardwareName");
}

void PublishPriorities(Core::CapabilityStack& stack, const std::string& argument) {
    for (const char* value : {"High", "Medium", "Low"}) stack.Select({argument, value});
    stack.SetAttribute(argument + "Default", "Low");
}

// Any text other than "High" or "Medium" becomes the low code, so callers must check the value
// first, as SetPriority does.
uint8_t PriorityCode(const std::string& text) {
    if (text == "High") return 0x76;
    if (text == "Medium") return 0x40;
    return 0x00;
}

// Fills the argument from its default, then takes it only when it is one of the offered values.
template <class Operation>
Core::StatusPtr SetPriority(Operation& op, Schema::ArrayController& c, const std::string& argument, std::size_t at) {
    // The default is stored as the argument itself, so it goes through the same check as a value
    // from the caller.
    if (!op.hasArgument(argument)) op.SetArgument(argument, op.getValueFor(argument + "Default"));
    const std::string value = op.getArgument(argument);
    if (!StringList(op.getValueFor(argument), true).Contains(value))
        return Refused(argument + " \"" + value + "\" is not one of " + op.getValueFor(argument));
    // The edit sets the single byte at the given offset, leaving the rest of the record, including
    // the other priority and the name, to the helper.
    return ChangeControllerRecord<SenseCtrlParameters, SetCtrlParameters, _CONTROLLER_PARAMETERS>(
        op, c, "controller parameters", IsPlausibleParameters,
        [&](_CONTROLLER_PARAMETERS& r) { r.SetU8(at, PriorityCode(value)); });
}

// Decimal digits only, without sign or blanks; false for anything else or more than fits.
bool ReadPlainNumber(const std::string& text, uint32_t& value) {
    // Nine digits reach at most 999999999, which fits 32 bits, so the loop needs no overflow test.
    // Leading zeros count towards the nine. On failure the output may hold a partial number.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<uint32_t>(ch - '0');
    }
    return true;
}

}  // namespace

bool SetRebuildPriority::SetRebuildPriorityFilter::Accept(Core::Device& device) { return StatusAndConfigured(device); }

bool SetExpandPriority::SetExpandPriorityFilter::Accept(Core::Device& device) {
    // Either kind of cache is enough; the status and configuration test is made after one has been
    // found.
    return (HasNonZero(device, "TransformationCacheSize") || HasNonZero(device, "CacheSizeTotalBBWC")) &&
           StatusAndConfigured(device);
}

bool SetSurfaceDelay::SetSurfaceDelayFilter::Accept(Core::Device& device) { return StatusAndConfigured(device); }

// The name attribute is looked up on the device itself, but status and configuration on its
// nearest controller. A device without a controller is rejected before the pointer is used.
bool SetHardwareName::SetHardwareNameFilter::Accept(Core::Device& device) {
    const Core::DevicePtr c = Core::NearestController(device);
    return c && Core::ControllerStatusOk(*c) && device.hasAttribute("Boxname") && Core::ControllerConfigured(*c);
}

void SetRebuildPriority::PublishCapabilities(Core::Device&) { PublishPriorities(*this, "RebuildPriority"); }
void SetExpandPriority::PublishCapabilities(Core::Device&) { PublishPriorities(*this, "ExpandPriority"); }

// Limits in whole seconds, both inclusive; Visit reads them back instead of repeating the numbers.
void SetSurfaceDelay::PublishCapabilities(Core::Device&) {
    SetAttribute("SurfaceAnalysisDelayDefault", "15");
    SetAttribute("SurfaceAnalysisDelayMax", "30");
    SetAttribute("SurfaceAnalysisDelayMin", "1");
}

void SetHardwareName::PublishCapabilities(Core::Device& device) {
    const Core::ControllerModels& models = Core::Settings::Get().Models();
    const std::string model = device.getValueFor("ControllerName");
    std::string length = "20";
    std::string format = "Printable";
    // A device without a ControllerName keeps the default of 20 printable characters, whatever the
    // configured model names are.
    if (device.hasAttribute("ControllerName") && model == models.wideStripeBoxModel) {
        length = "2";
        format = "Numeric";
    } else if (device.hasAttribute("ControllerName") && model == models.legacyBoxModel) {
        length = "24";
    }
    SetAttribute("BoxNameMaximumLength", length);
    SetAttribute("BoxnameFormat", format);
}

Core::StatusPtr SetRebuildPriority::Visit(Schema::ArrayController& c) {
    return SetPriority(*this, c, "RebuildPriority", _CONTROLLER_PARAMETERS::kRebuildPriority);
}

Core::StatusPtr SetExpandPriority::Visit(Schema::ArrayController& c) {
    return SetPriority(*this, c, "ExpandPriority", _CONTROLLER_PARAMETERS::kExpandPriority);
}

Core::StatusPtr SetSurfaceDelay::Visit(Schema::ArrayController& c) {
    if (!hasArgument("SurfaceAnalysisDelay")) SetArgument("SurfaceAnalysisDelay", getValueFor("SurfaceAnalysisDelayDefault"));
    const uint32_t min = FromString<uint32_t>(getValueFor("SurfaceAnalysisDelayMin"));
    const uint32_t max = FromString<uint32_t>(getValueFor("SurfaceAnalysisDelayMax"));
    const std::string text = getArgument("SurfaceAnalysisDelay");
    // Checked whole: a number past 16 bits must not wrap into the range.
    uint32_t seconds = 0;
    if (!ReadPlainNumber(text, seconds) || seconds < min || seconds > max)
        return Refused("SurfaceAnalysisDelay \"" + text + "\" is not a number of seconds from " + ToString(min) + " to " +
                       ToString(max));
    _SURFACE_DELAY record;
    record.Clear();
    // The record counts in tenths of a second: the default 15 is sent as 150 and the maximum 30 as
    // 300, well within 16 bits.
    record.SetDelay(static_cast<uint16_t>(seconds * 10));
    SetControllerCommand<SetSurfDelay, _SURFACE_DELAY> set(record);
    Core::StatusPtr written = set.Execute(c);
    if (!written->isGood()) {
        written->setDescription("The controller refused the surface-analysis delay");
        return written;
    }
    // Reached only after a successful write, so that the controller's attributes are read again
    // with the new delay in force.
    return RereadController(*this, c);
}

Core::StatusPtr SetHardwareName::Visit(Schema::ArrayController& c) {
    const uint8_t maximum = FromString<uint8_t>(getValueFor("BoxNameMaximumLength"));
    const bool numeric = getValueFor("BoxnameFormat") == "Numeric";
    std::string name = getArgument("Boxname");
    // Checked before the name is shortened, so a forbidden character is refused even beyond the
    // maximum length. Taking each byte as unsigned puts those of 0x80 and up above the printable
    // range. An empty name passes.
    for (unsigned char ch : name) {
        const bool allowed = numeric ? (ch >= '0' && ch <= '9') : (ch >= 0x20 && ch <= 0x7E);
        if (!allowed)
            return Refused(std::string("Boxname may hold only ") + (numeric ? "digits" : "printable characters"));
    }
    // A name that is too long is cut without an error: where the limit is 2, "123" is written as
    // "12".
    if (name.size() > maximum) name.resize(maximum);
    return ChangeControllerRecord<SenseCtrlParameters, SetCtrlParameters, _CONTROLLER_PARAMETERS>(
        *this, c, "controller parameters", IsPlausibleParameters,
        [&](_CONTROLLER_PARAMETERS& r) { r.SetHardwareName(name); });
}

}  // namespace Operations
