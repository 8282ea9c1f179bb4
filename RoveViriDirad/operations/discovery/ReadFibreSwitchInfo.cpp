/*
 * Fetches a switch's settings block with one command and publishes the link state, the addresses
 * and the description cut from it.
 */
#include "operations/discovery/ReadFibreSwitchInfo.h"

#include "access/ScsiCommands.h"
#include "core/StringList.h"
#include "operations/discovery/ReadAttributes.h"

namespace Operations {

namespace {
// Takes four consecutive bytes from the offset, each as a decimal item, so bytes 10, 0, 0, 1
// become 10, 0, 0 and 1.
std::string AddressText(const Access::SwitchSettings& block, std::size_t at) {
    StringList octets(true);
    for (std::size_t i = 0; i < 4; ++i) octets.Add(std::to_string(block.U8(at + i)));
    return octets.Join();
}
}  // namespace

Core::StatusPtr ReadFibreSwitchInfo::Visit(Schema::FibreSwitch& fibreSwitch) {
    using L = SwitchSettingsLayout;
    Access::SwitchSettings block;
    ReadSwitchConfiguration read(block);
    // A failed read still returns Good and leaves the attributes as they were.
    if (!read.Execute(fibreSwitch)) return Core::MakeStatus(Core::Status::Good);
    fibreSwitch.SetAttribute("IPLinkActive", (block.U16(L::kStatus) & L::kLinkUp) != 0 ? "True" : "False");
    fibreSwitch.SetAttribute("IPAddress", AddressText(block, L::kAddress));
    fibreSwitch.SetAttribute("IPGatewayAddress", AddressText(block, L::kGateway));
    fibreSwitch.SetAttribute("IPSubnetMask", AddressText(block, L::kSubnetMask));
    SetOrRemove(fibreSwitch, "FibreSwitchDescription", block.Text(L::kDescription, L::kDescriptionWidth));
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
