/*
 * Queries the controller with five commands and turns each good answer into attributes of the
 * device. Visit sends them one after another; a command that fails skips its own group and the
 * rest still run, though a failed parameter read also fails the controller. Names and
 * FibreSwitchList work from attributes on the device rather than from the records, so they follow
 * the commands, and the checks run last.
 */
#include "operations/discovery/ReadControllerInfo.h"

#include "access/BmicCatalogue.h"
#include "access/DriveMaps.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/discovery/ControllerCacheStatus.h"
#include "operations/discovery/ControllerReadChecks.h"
#include "operations/discovery/ReadAttributes.h"

#include <array>

namespace Operations {

namespace {

// Gives an empty text when the eight bytes cannot be read or are all zero, which makes SetOrRemove
// drop the attribute instead of publishing a row of zeros.
template <std::size_t N>
std::string HexIfAnySet(const Access::PayloadRecord<N>& record, std::size_t at) {
    std::array<uint8_t, 8> bytes{};
    if (!record.GetBytes(at, bytes.data(), bytes.size())) return std::string();
    for (uint8_t b : bytes)
        if (b != 0) return BytesToHexString(bytes.data(), 8, "");
    return std::string();
}

void ParameterAttributes(Schema::ArrayController& c, const _CONTROLLER_PARAMETERS& p) {
    c.SetAttribute("ExpandPriority", PriorityText(p.ExpandPriority()));
    c.SetAttribute("RebuildPriority", PriorityText(p.RebuildPriority()));
    SetOrRemove(c, "AccessID", p.U8(_CONTROLLER_PARAMETERS::kAccessName) != 0 ? p.AccessName() : std::string());
    SetOrRemove(c, "HardwareName",
                c.ControllerKind() == Schema::ArrayController::External ? p.HardwareName() : std::string());
}

void IdentifyAttributes(Schema::ArrayController& c, const _IDENTIFY_CONTROLLER& id) {
    const Core::ControllerModels& models = Core::Settings::Get().Models();
    // This bit goes into both map reads below, so it has to be decoded before either of them.
    const bool big = (id.U8(41) & 0x80) != 0;
    c.SetAttribute("UsingBigDriveMap", big ? "True" : "False");
    SetTrueOrRemove(c, "IsSnapshotSupported", (id.U8(41) & 0x20) != 0);
    const StringList attached = Access::ReadDriveMap(id, 18, 54, big);
    const StringList nonDisk = Access::ReadDriveMap(id, 31, 86, big);
    SetOrRemove(c, "PhysicalDrivesAttached", attached.Join());
    SetOrRemove(c, "NonDiskMap", nonDisk.Join());
    c.SetAttribute("PhysicalDriveCount", std::to_string(attached.size()));
    const uint8_t revision = id.U8(40);
    // Just a capital letter is shown: a byte of 'B' gives Rev B, while 0 or a small letter gives
    // Rev Unknown.
    c.SetAttribute("HardwareRevision",
                   revision >= 'A' && revision <= 'Z' ? std::string("Rev ") + static_cast<char>(revision) : "Rev Unknown");
    c.SetAttribute("LogicalDriveCount", std::to_string(id.U8(0)));
    c.SetAttribute("DrivesPerPort", std::to_string(id.U8(53)));
    // Four characters from byte 5 on; the explicit length bounds the copy, so no terminator is
    // needed after them.
    c.SetAttribute("FirmwareVersion", std::string(reinterpret_cast<const char*>(id.Data()) + 5, 4));
    c.SetAttribute("Ports", std::to_string(id.U8(44)));
    const std::string location = c.getValueFor("Location");
    // Remote controllers qualify unless they are the legacy box model, local ones from a minimum
    // subsystem id on, and other locations not at all. For those that qualify, byte 117 decides:
    // 0xC4 gives True, 0xCA False. ReadExtraControllerInfo::LevelTable reads the result to choose
    // the levels it offers.
    const bool xdpApplies =
        (location == "remote" && c.getValueFor("ControllerName") != models.legacyBoxModel) ||
        (location == "local" && FromString<uint32_t>(c.getValueFor("SubsystemID")) >= models.xdpMinimumSubsystemId);
    if (xdpApplies) c.SetAttribute("IsXDPSupported", id.U8(117) >= 0xC0 && id.U8(117) <= 0xC9 ? "True" : "False");
    SetOrRemove(c, "FibreChipCount", id.U8(112) != 0 ? std::to_string(id.U8(112)) : std::string());
}

void SerialAttributes(Schema::ArrayController& c, const _SUBSYSTEM_PARAMETERS& s) {
    c.SetAttribute("ChassisSerialNumber", s.Text(4, 40));
    // A value the record no longer holds goes, so one bad answer does not stay behind.
    SetOrRemove(c, "SerialNumber", s.Text(44, 32));
    SetOrRemove(c, "CacheSerialNumber", s.Text(76, 32));
    SetOrRemove(c, "LinkedControllerPortName", HexIfAnySet(s, 108));
    SetOrRemove(c, "LinkedControllerSerialNumber", s.Text(116));
    SetOrRemove(c, "SubsystemNodeName", HexIfAnySet(s, 420));
}

// Builds the controller's full name: one called A1 becomes "A1 in Slot 3" when local, or "A1 at"
// and the box name when remote. With any other location the plain name stands.
void Names(Schema::ArrayController& c) {
    std::string boxName;
    if (c.ControllerKind() == Schema::ArrayController::External) {
        boxName = c.hasAttribute("HardwareName") ? c.getValueFor("HardwareName") : c.getValueFor("ChassisSerialNumber");
        c.SetAttribute("Boxname", boxName);
    }
    const std::string location = c.getValueFor("Location");
    std::string fullName = c.getValueFor("ControllerName");
    if (location == "local")
        fullName += " in Slot " + c.getValueFor("Slot");
    else if (location == "remote")
        fullName += " at " + boxName;
    SetOrRemove(c, "FullName", fullName);
}

void FibreSwitchList(Schema::ArrayController& c) {
    StringList switches(false);
    if (c.getValueFor("Location") == "remote" && c.getValueFor("BusType") == "fibre") {
        Core::DevicePtr parent = c.parent();
        Core::DevicePtr adapter = parent ? Core::NearestOfType(*parent, "hostbusadapter") : Core::DevicePtr();
        if (adapter) {
            const std::string wwn = c.getValueFor("WWN");
            // Two names match when they differ in no more than their last two characters: 500A01
            // and 500A07 share the key 500A. The length test keeps size() - 2 from wrapping on a
            // shorter text.
            const std::string key = wwn.size() >= 2 ? wwn.substr(0, wwn.size() - 2) : std::string();
            DeviceFinder finder(adapter);
            finder.Add(Core::Attribute("Type", "fibreswitch"));
            Core::DeviceList found;
            finder.findAll(found);
            for (const Core::DevicePtr& sw : found) {
                const std::string other = sw->getValueFor("WWN");
                const std::string otherKey = other.size() >= 2 ? other.substr(0, other.size() - 2) : std::string();
                if (otherKey != key) continue;
                switches.Add(sw->getValueFor("UniqueID"));
                sw->Refresh(Core::Device::RefreshSubtree);
            }
        }
    }
    // For a controller that is not both remote and fibre the list is still empty here, so an
    // earlier attribute is removed.
    SetOrRemove(c, "FibreSwitchList", switches.Join());
}

}  // namespace

std::string PriorityText(uint8_t code) {
    if (code == 0) return "Low";
    // High starts at 0x76 and Low is 0 alone, so 1 to 0x75 are Medium.
    if (code >= 0x76) return "High";
    return "Medium";
}

Core::StatusPtr ReadControllerInfo::Visit(Schema::ArrayController& c) {
    // Both go before the first command, so nothing left from an earlier read mixes with what this
    // one adds.
    c.RemoveAttribute("ControllerMessages");
    c.RemoveAttribute("RebuildingDriveList");

    SenseControllerCommand<SenseCtrlParameters, _CONTROLLER_PARAMETERS> parameters;
    if (parameters.Execute(c)->isGood()) {
        c.SetAttribute("ControllerStatus", "Ok");
        ParameterAttributes(c, parameters.GetPayload());
    } else {
        c.SetAttribute("ControllerStatus", "Failed");
        Schema::ArrayController::FailController(c, "CommunicationError");
    }

    SenseControllerCommand<IdentifyCtrl, _IDENTIFY_CONTROLLER> identify;
    if (identify.Execute(c)->isGood()) IdentifyAttributes(c, identify.GetPayload());

    SenseControllerCommand<SenseSubsystemInfo, _SUBSYSTEM_PARAMETERS> subsystem;
    if (subsystem.Execute(c)->isGood()) SerialAttributes(c, subsystem.GetPayload());

    SenseControllerCommand<SenseCtrlCacheConfigStatus, _CACHE_CONFIG_STATUS> cache;
    if (cache.Execute(c)->isGood()) ApplyCacheStatus(c, cache.GetPayload());

    SenseControllerCommand<SenseSurfStatus, _SURFACE_STATUS> surface;
    // Whole-number division: a stored 35 is published as 3.
    if (surface.Execute(c)->isGood()) c.SetAttribute("SurfaceAnalysisDelay", std::to_string(surface.GetPayload().U16(100) / 10));

    // Needs HardwareName and ChassisSerialNumber, which the parameter and subsystem answers
    // supply, so it cannot move above them.
    Names(c);
    FibreSwitchList(c);
    RunControllerReadChecks(c);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
