/*
 * Grants and revokes initiators on a second-generation controller, for all its drives or for one.
 * Both Visit methods lead to Change, which reads the controller's access list, lets AddInitiators
 * and RemoveInitiators edit a copy, and sends back the entries marked as changed. The drive
 * number, or kAllDrives in its place, decides whether an edit touches the whole grant or one
 * number in an entry's list.
 */
#include "operations/config/SetLMK2ACL.h"

#include "access/ScsiCommands.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "operations/discovery/AccessControlCommon.h"
#include "schema/Roots.h"

#include <algorithm>
#include <cctype>

namespace Operations {

namespace {

// True for exactly 16 hexadecimal digits in either case, the text of an 8-byte port name.
bool IsPortNameText(const std::string& id) {
    return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
           });
}

}  // namespace

// Searches the whole storage tree for an initiator with this identifier; without a root or with an
// empty identifier the answer is false. SetLMK1ACL relies on it too.
bool IsKnownInitiator(const std::string& identifier) {
    const Core::DevicePtr host = Core::TheStorageRoot;
    if (!host || identifier.empty()) return false;
    DeviceFinder finder(host);
    finder.Add(Core::Attribute("Type", "initiator"));
    finder.Add(Core::Attribute("InitiatorID", identifier));
    return static_cast<bool>(finder.findFirst());
}

bool SetLMK2ACL::SetLMK2ACLFilter::Accept(Core::Device& device) {
    const Core::DevicePtr c = Core::NearestController(device);
    // The plain attribute tests before the model's.
    return c && c->hasAttributeValue("LMKAccessControlState", "enabled") && Core::ControllerStatusOk(*c) &&
           Core::ControllerConfigured(*c) && Core::ControllerIsLMK2(*c);
}

// Fills an entry from its text: kind 1 holds a port name in the first 8 bytes of id, kind 0 an
// encoded access identifier. On false the entry must not be used.
bool SetLMK2ACL::MakeEntry(const std::string& identifier, bool fibre, Access::AccessControlEntry& entry) {
    entry = Access::AccessControlEntry();
    if (fibre) {
        std::array<uint8_t, 8> port{};
        if (!AccessControl::DecodePortName(identifier, port)) return false;
        entry.kind = 1;
        std::copy(port.begin(), port.end(), entry.id.begin());
        return true;
    }
    entry.kind = 0;
    return AccessControl::EncodeAccessId(identifier, entry.id);
}

// Gives an entry the text form that both edit methods compare with the identifiers; kind tells how
// the bytes are read.
std::string SetLMK2ACL::EntryText(const Access::AccessControlEntry& entry) {
    return AccessControl::IdentifierText(entry.id.data(), entry.kind == 1);
}

void SetLMK2ACL::AddInitiators(const StringList& ids, std::vector<Entry>& entries, uint16_t drive,
                               const Core::Device& controller) {
    const bool fibre = AccessControl::IsFibre(controller);
    for (const std::string& id : ids) {
        // On a fibre controller a well-formed port name is enough, so a port not yet discovered
        // can be granted; other identifiers must belong to a known initiator.
        if (!(fibre && IsPortNameText(id)) && !IsKnownInitiator(id)) continue;
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return EntryText(e.ace) == id; });
        if (it != entries.end()) {
            if (drive == kAllDrives) {
                // A grant for all drives replaces the list of single ones.
                it->ace.luns.clear();
                it->ace.grantedAll = true;
                it->changed = true;
            } else if (std::find(it->ace.luns.begin(), it->ace.luns.end(), drive) == it->ace.luns.end()) {
                // Reached only when the number is not in the list yet, so a repeated grant adds no
                // duplicate and does not mark the entry.
                it->ace.luns.push_back(static_cast<uint8_t>(drive));
                it->changed = true;
            }
            continue;
        }
        Entry added;
        if (!MakeEntry(id, fibre, added.ace)) continue;  // an identifier the entry cannot hold
        added.ace.grantedAll = drive == kAllDrives;
        if (drive != kAllDrives) added.ace.luns.push_back(static_cast<uint8_t>(drive));
        added.changed = true;
        entries.push_back(added);
    }
}

void SetLMK2ACL::RemoveInitiators(const StringList& ids, std::vector<Entry>& entries, uint16_t drive) {
    for (const std::string& id : ids) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return EntryText(e.ace) == id; });
        if (it == entries.end()) continue;
        if (drive == kAllDrives) {
            // The emptied entry stays in the vector and is marked, because an erased one would
            // never reach the controller.
            it->ace.luns.clear();
            it->ace.grantedAll = false;
            it->changed = true;
        } else if (std::find(it->ace.luns.begin(), it->ace.luns.end(), drive) != it->ace.luns.end()) {
            // With luns 1, 3 and 5, removing 3 leaves 1 and 5 and marks the entry; removing 4
            // changes nothing.
            it->ace.luns.erase(std::remove(it->ace.luns.begin(), it->ace.luns.end(), drive), it->ace.luns.end());
            it->changed = true;
        }
    }
}

bool SetLMK2ACL::Change(Schema::ArrayController& c, uint16_t drive) {
    const StringList add(getArgument("Add"), false), remove(getArgument("Remove"), false);
    // Nothing asked for counts as success, without a command.
    if (add.empty() && remove.empty()) return true;
    SCSIDevice& scsi = c;
    std::vector<Access::AccessControlEntry> reported;
    uint32_t generation = 0;
    // A list that never arrived is never built on: its generation and entries would be zeros.
    bool arrived = false;
    const bool read = AccessControl::ReportLMK2(scsi, reported, generation, &arrived);
    if (!read || !arrived) return false;
    std::vector<Entry> entries;
    for (const Access::AccessControlEntry& e : reported) entries.push_back(Entry{e, false});
    AddInitiators(add, entries, drive, c);
    // Runs after the additions, so for an identifier in both lists the removal wins.
    RemoveInitiators(remove, entries, drive);
    std::vector<Access::AccessControlEntry> changed;
    for (const Entry& e : entries)
        if (e.changed) changed.push_back(e.ace);
    // Edits that left the list as it was need no write.
    if (changed.empty()) return true;
    return AccessControl::WithKeys([&](const Core::AccessKey& key, const Core::AccessKey& next) {
        // The generation goes back with the change, so it must come from the same report as the
        // entries.
        LMK2ManageACL manage(changed, next, generation);
        manage.SetKey(key);
        return manage.Execute(scsi);
    });
}

Core::StatusPtr SetLMK2ACL::Visit(Schema::ArrayController& c) {
    const bool done = Change(c, kAllDrives);
    // Both re-reads run whether or not the change succeeded.
    static_cast<SCSIDevice&>(c).Rescan();
    AccessControl::RerunBound(c, "OperationReadLMKInfo");
    return done ? Core::MakeStatus(Core::Status::Good) : Core::MakeStatus(Core::Status::Failure, "Set LMK ACL Failed");
}

Core::StatusPtr SetLMK2ACL::Visit(Schema::LogicalDrive& d) {
    const Core::DevicePtr found = Core::NearestOfType(d, "arraycontroller");
    // The cast gives null for a missing controller as well as for another type, so one test covers
    // both.
    auto* c = dynamic_cast<Schema::ArrayController*>(found.get());
    if (!c) return Core::MakeStatus(Core::Status::Failure, "Set LMK2 ACL Failed");
    // The list belongs to the controller, so the command goes there and the drive only supplies
    // its number.
    const bool done = Change(*c, d.DriveNumber());
    static_cast<SCSIDevice&>(d).Rescan();
    if (!hasArgument("SupressReenumerate")) found->Reenumerate(Core::Device::ReenumerateFull);
    return done ? Core::MakeStatus(Core::Status::Good) : Core::MakeStatus(Core::Status::Failure, "Set LMK2 ACL Failed");
}

}  // namespace Operations
