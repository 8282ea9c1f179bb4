/*
 * Changes a fibre switch's network and community settings, and opens the switch's web page. An
 * update reads the whole settings block, overwrites the fields that have arguments, and writes the
 * whole block back, so a failed read must end it before the write. Both operations are offered
 * just for the managed switch model and share ParseAddress for turning attribute or argument text
 * into four bytes.
 */
#include "operations/config/FibreSwitchSettings.h"

#include "access/ScsiCommands.h"
#include "core/Settings.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/config/ControllerRecordChange.h"
#include "operations/discovery/ReadFibreSwitchInfo.h"
#include "platform/OpenUrl.h"

#include <algorithm>
#include <cstring>

namespace Operations {

namespace {

bool IsManaged(Core::Device& device) {
    return device.hasAttributeValue("FibreSwitchName", Core::Settings::Get().Models().managedSwitchModel);
}

// Rejects empty text, signs, spaces and more than ten characters before the text reaches
// FromString.
bool IsDecimal(const std::string& s) {
    return !s.empty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool UpdateFibreSwitchSettings::UpdateFibreSwitchSettingsFilter::Accept(Core::Device& device) { return IsManaged(device); }

bool UpdateFibreSwitchSettings::ParseAddress(const std::string& text, uint8_t (&out)[4]) {
    const StringList items(text, true);
    if (items.size() < 4) return false;
    // Filled completely before the copy into out, so a bad third item cannot leave two new octets
    // there. Items after the fourth are ignored.
    uint8_t bytes[4];
    auto it = items.begin();
    for (std::size_t i = 0; i < 4; ++i, ++it) {
        if (!IsDecimal(*it)) return false;
        bytes[i] = FromString<uint8_t>(*it);  // the low eight bits, as the switch takes them
    }
    std::memcpy(out, bytes, 4);
    return true;
}

bool UpdateFibreSwitchSettings::ReadSettings(Schema::FibreSwitch& fibreSwitch, Access::SwitchSettings& block) {
    ReadSwitchConfiguration read(block);
    if (!read.Execute(fibreSwitch)) return false;
    // A block of zeros counts as a failed read for a managed switch but is accepted from other
    // models.
    return !IsManaged(fibreSwitch) || !IsAllZero(block);
}

Core::StatusPtr UpdateFibreSwitchSettings::Visit(Schema::FibreSwitch& fibreSwitch) {
    using L = SwitchSettingsLayout;
    Access::SwitchSettings block;
    if (!ReadSettings(fibreSwitch, block))
        return Core::MakeStatus(Core::Status::Failure, "The switch settings could not be read; nothing was written");

    const std::pair<const char*, std::size_t> addresses[] = {
        {"IPAddress", L::kAddress}, {"IPGatewayAddress", L::kGateway}, {"IPSubnetMask", L::kSubnetMask}};
    for (const auto& field : addresses) {
        uint8_t octets[4];
        // An address that does not parse leaves the block's bytes as they were read.
        if (hasArgument(field.first) && ParseAddress(getArgument(field.first), octets))
            block.SetBytes(field.second, octets, 4);
    }
    const std::pair<const char*, std::size_t> communities[] = {
        {"ReadCommunityString", L::kReadCommunity}, {"WriteCommunityString", L::kWriteCommunity}};
    for (const auto& field : communities) {
        if (!hasArgument(field.first)) continue;
        const std::string text = getArgument(field.first);
        // The zero fill clears what remains of a longer old text, and an empty argument clears the
        // field. Text longer than kCommunityWidth is cut, and text that fills the width has no
        // zero after it.
        uint8_t bytes[L::kCommunityWidth] = {};
        std::memcpy(bytes, text.data(), std::min(text.size(), L::kCommunityWidth));
        block.SetBytes(field.second, bytes, L::kCommunityWidth);
    }
    WriteSwitchConfiguration write(block);
    const bool written = write.Execute(fibreSwitch);
    // Runs before the result is tested, so the switch is enumerated again after a refused write
    // too.
    fibreSwitch.Reenumerate(Core::Device::ReenumerateFull);
    if (!written) return Core::MakeStatus(Core::Status::Failure, "The switch refused its settings");
    return Core::MakeStatus(Core::Status::Good);
}

bool SpawnFibreSwitchConfiguration::SpawnFibreSwitchConfigurationFilter::Accept(Core::Device& device) {
    // The page also needs an active IP link, which the settings update does not ask for.
    return IsManaged(device) && device.hasAttributeValue("IPLinkActive", "True");
}

std::string SpawnFibreSwitchConfiguration::PageAddress(const std::string& ipAddress) {
    uint8_t octets[4];
    if (!UpdateFibreSwitchSettings::ParseAddress(ipAddress, octets)) return std::string();
    // Formatted from the four bytes, so nothing of the attribute's text reaches the opener.
    return "http://" + std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) +
           "." + std::to_string(octets[3]) + "/";
}

Core::StatusPtr SpawnFibreSwitchConfiguration::Visit(Schema::FibreSwitch& fibreSwitch) {
    const std::string address = PageAddress(fibreSwitch.getValueFor("IPAddress"));
    // Without four octets no page is opened, and the visit still returns Good.
    if (!address.empty()) Platform::OpenUrl(address);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
