#include "operations/discovery/InitiatorDiscovery.h"

#include "access/BmicCatalogue.h"
#include "access/BmicCommand.h"
#include "access/BmicPayloads.h"
#include "access/ScsiCommands.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "operations/discovery/AccessControlCommon.h"
#include "schema/Drives.h"
#include "schema/Roots.h"

#include <algorithm>

namespace Operations {

namespace {

Core::DeviceList Below(const Core::DevicePtr& top, const std::string& type) {
    Core::DeviceList found;
    if (!top) return found;
    DeviceFinder finder(top);
    finder.Add(Core::Attribute("Type", type));
    finder.findAll(found);
    return found;
}

Core::DevicePtr Shared(Core::Device& device) {
    return boost::const_pointer_cast<Core::Device>(device.weak_from_this().lock());
}

constexpr std::size_t kLoggedInCapacity = (2040 - 8) / 16;

}  // namespace

bool InitiatorDiscovery::InitiatorDiscoveryFilter::Accept(Core::Device& device) {
    return Core::FilterControllerStatus().Accept(device) &&
           (Core::FilterIsLMK1Controller().Accept(device) || Core::FilterIsLMK2Controller().Accept(device));
}

StringList InitiatorDiscovery::ReadConnectionNames(Schema::ArrayController& c, Names& names) {
    StringList ids(false);
    SenseControllerCommand<ServerNameRead, CONNECTION_NAME_INTIATORID_ENTRIES> read;
    if (!read.Execute(c)->isGood()) return ids;
    const CONNECTION_NAME_INTIATORID_ENTRIES& table = read.GetPayload();
    const bool fibre = AccessControl::IsFibre(c);
    for (std::size_t i = 0; i < table.UsableCount(); ++i) {
        uint8_t field[CONNECTION_NAME_INTIATORID_ENTRIES::kFieldWidth] = {};
        table.GetInitiatorIdBytes(i, field);
        const std::string id = AccessControl::IdentifierText(field, fibre);
        if (id.empty()) continue;
        names.emplace(id, table.ConnectionName(i));  // the first entry of an identifier wins
        ids.Add(id);
    }
    return ids;
}

StringList InitiatorDiscovery::ReadLoggedInDevices(Schema::ArrayController& c) {
    StringList ids(false);
    SenseControllerCommand<GetLoggedInDvces, LOGGED_IN_DEVICES_BUFFER> read;
    if (!read.Execute(c)->isGood()) return ids;
    const LOGGED_IN_DEVICES_BUFFER& list = read.GetPayload();
    const uint8_t* raw = list.Data();
    const uint32_t claimed = Access::GetBE32(raw);
    const std::size_t count = std::min<std::size_t>(claimed, kLoggedInCapacity);
    const bool fibre = AccessControl::IsFibre(c);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = AccessControl::IdentifierText(raw + 8 + 16 * i, fibre);
        if (!id.empty()) ids.Add(id);
    }
    return ids;
}

StringList InitiatorDiscovery::CollectLocalAdapters(const Core::Device& c) {
    StringList ids(false);
    const std::string bus = c.getValueFor("BusType");
    const char* attribute = bus == "fibre" ? "WWN" : bus == "scsi" ? "AccessID" : nullptr;
    if (!attribute) return ids;
    for (const Core::DevicePtr& adapter : Below(Core::TheStorageRoot, "hostbusadapter"))
        if (adapter->hasAttribute(attribute) && !adapter->getValueFor(attribute).empty())
            ids.Add(adapter->getValueFor(attribute));
    return ids;
}

StringList InitiatorDiscovery::ReadHostModes(Schema::ArrayController& c, Names& modes) {
    StringList ids(false);
    Access::HostModeTable table;
    uint32_t word = 0;
    std::vector<Access::HostAttributeRecord> records;
    uint32_t generation = 0;
    const bool read = AccessControl::WithKeys([&](const Core::AccessKey& key, const Core::AccessKey&) {
        ReportHostModes report(table, word);
        report.SetKey(key);
        if (!report.Execute(c)) return false;
        ReportHostAttributes attributes(records, generation);
        attributes.SetKey(key);
        return attributes.Execute(c);
    });
    if (!read) return ids;
    for (const Access::HostAttributeRecord& r : records) {
        const std::string id = AccessControl::IdentifierText(r.id.data(), true);
        if (id.empty()) continue;
        auto mode = table.find(r.mode);
        modes.emplace(id, mode == table.end() ? std::string() : mode->second);
        ids.Add(id);
    }
    return ids;
}

Core::StatusPtr InitiatorDiscovery::Visit(Schema::ArrayController& c) {
    Core::StatusPtr status = Core::MakeStatus(Core::Status::Good, "");
    const Core::DevicePtr self = Shared(c);
    StringList ids(false);
    ids.AddAll(c.getValueFor("LMKAccessControlList"));
    for (const Core::DevicePtr& drive : Below(self, "logicaldrive")) ids.AddAll(drive->getValueFor("LMKAccessControlList"));

    Names names, modes;
    ids.Merge(ReadConnectionNames(c, names));
    const StringList loggedIn = ReadLoggedInDevices(c);
    ids.Merge(loggedIn);
    const StringList local = CollectLocalAdapters(c);
    ids.Merge(local);
    const bool hostModes = Core::FilterIsHostModeController().Accept(c);
    if (hostModes) ids.Merge(ReadHostModes(c, modes));

    std::vector<std::string> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& id : sorted) {
        if (id.empty()) continue;  // names no initiator; the others still do
        auto initiator = boost::make_shared<Schema::Initiator>(id);
        auto name = names.find(id);
        if (name != names.end()) initiator->SetAttribute("ConnectionName", name->second);
        initiator->SetAttribute("Location", local.Contains(id) ? "Local" : loggedIn.Contains(id) ? "Remote" : "Unknown");
        initiator->SetAttribute("Status", loggedIn.Contains(id) ? "Online" : "Offline");
        if (hostModes) {
            auto mode = modes.find(id);
            initiator->SetAttribute("HostMode", mode == modes.end() ? "Default" : mode->second);
        }
        c.AddChild(initiator);
        // A merge keeps what the existing initiator had: a name or mode that is gone goes.
        Core::DevicePtr kept = initiator;
        for (const Core::DevicePtr& child : c.Children()) {
            if (child == initiator || !initiator->IsSame(*child)) continue;
            if (name == names.end()) child->RemoveAttribute("ConnectionName");
            if (!hostModes) child->RemoveAttribute("HostMode");
            kept = child;
        }
        // Found after the controller's children were enumerated: enumerated here, so that its
        // operations do not depend on whether an earlier pass left it in place.
        kept->Reenumerate(Core::Device::ReenumerateFull);
    }
    c.SetAttribute("MaxInitiatorIDLength", AccessControl::IsFibre(c) ? "8" : "16");
    return status;
}

}  // namespace Operations
