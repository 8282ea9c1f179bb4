/*
 * Builds a controller's table of initiator names and writes it with one command. Arguments gather
 * in three lists as they are set; Visit checks them, Apply and Withdraw turn them into nodes of
 * this instance's capability tree, and the record is then filled from those nodes. The tree is
 * thus the state shared by all steps, and a later step overrides an earlier one for the same
 * identifier.
 */
#include "operations/config/SetConnectionNames.h"

#include "access/BmicCatalogue.h"
#include "access/BmicCommand.h"
#include "access/BmicPayloads.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "operations/discovery/AccessControlCommon.h"

namespace Operations {

namespace {

// Keep equal to the MaxConnectionNameLength published below, since Apply cuts names to this
// length.
constexpr std::size_t kNameLength = 16;
constexpr std::size_t kMaxEntries = 63;

// The identifier field of a table entry: a port name and 8 zero bytes on a fibre controller,
// else the access identifier text; false for an identifier the field cannot hold.
bool IdentifierField(const std::string& id, bool fibre, uint8_t (&field)[16]) {
    // The caller's buffer starts uninitialised and the fibre branch fills only its first 8 bytes,
    // so the rest has to be cleared here.
    std::memset(field, 0, sizeof field);
    if (fibre) {
        std::array<uint8_t, 8> port{};
        if (!AccessControl::DecodePortName(id, port)) return false;
        std::memcpy(field, port.data(), port.size());
        return true;
    }
    std::array<uint8_t, 16> text{};
    if (!AccessControl::EncodeAccessId(id, text)) return false;
    std::memcpy(field, text.data(), text.size());
    return true;
}

}  // namespace

bool SetConnectionNames::SetConnectionNamesFilter::Accept(Core::Device& device) {
    const Core::DevicePtr c = Core::NearestController(device);
    return c && Core::ControllerStatusOk(*c) && (Core::ControllerIsLMK1(*c) || Core::ControllerIsLMK2(*c));
}

void SetConnectionNames::PublishCapabilities(Core::Device&) { SetAttribute("MaxConnectionNameLength", "16"); }

void SetConnectionNames::OnSetArgument(const Core::Attribute& argument) {
    // Values are appended, so an argument set several times adds one entry each time; arguments
    // with other names are ignored.
    if (argument.first == "Manage") manage_.push_back(argument.second);
    if (argument.first == "Add") add_.push_back(argument.second);
    if (argument.first == "Remove") remove_.push_back(argument.second);
}

void SetConnectionNames::OnClearArgumentList() {
    manage_.clear();
    add_.clear();
    remove_.clear();
}

void SetConnectionNames::Apply(const std::string& identifier, const std::string& name) {
    const Core::Choice choice("InitiatorID", identifier);
    if (!IsSelected(choice)) Select(choice);
    if (Core::DevicePtr node = FindChild(choice)) {
        // The old name goes first, so an empty new name leaves the node without one and Visit then
        // keeps it out of the record. A name of 20 characters keeps its first 16.
        node->RemoveAttribute("ConnectionName");
        const std::string kept = name.substr(0, kNameLength);
        if (!kept.empty()) node->SetAttribute("ConnectionName", kept);
    }
}

void SetConnectionNames::Withdraw(const std::string& identifier) { Deselect(Core::Choice("InitiatorID", identifier)); }

Core::StatusPtr SetConnectionNames::Visit(Schema::ArrayController& c) {
    Reset();
    const bool fibre = AccessControl::IsFibre(c);
    // Every identifier of the arguments is checked before the table changes.
    uint8_t field[16];
    for (const auto* list : {&manage_, &add_, &remove_}) {
        for (const std::string& entry : *list) {
            std::string id, name;
            AccessControl::SplitEntry(entry, id, name);
            // Only the verdict counts in this pass; the decoded field is overwritten and is filled
            // again for the record.
            if (!IdentifierField(id, fibre, field))
                return Core::MakeStatus(Core::Status::Failure, "Invalid initiator identifier \"" + id + "\"");
        }
    }

    std::string id, name;
    // Manage entries exclude the other two lists: Add and Remove are still checked above, but not
    // applied.
    if (!manage_.empty()) {
        for (const std::string& entry : manage_) {
            AccessControl::SplitEntry(entry, id, name);
            Apply(id, name);
        }
    } else {
        DeviceFinder finder(boost::const_pointer_cast<Core::Device>(c.weak_from_this().lock()));
        finder.Add(Core::Attribute("Type", "initiator"));
        Core::DeviceList initiators;
        finder.findAll(initiators);
        // The discovered initiators go in before the Add entries, so a name given by argument wins
        // over the one already known.
        for (const Core::DevicePtr& initiator : initiators) {
            const std::string known = initiator->getValueFor("InitiatorID");
            if (!known.empty()) Apply(known, initiator->getValueFor("ConnectionName"));
        }
        for (const std::string& entry : add_) {
            AccessControl::SplitEntry(entry, id, name);
            Apply(id, name);
        }
        // Removal runs last: an identifier in both Add and Remove ends up withdrawn.
        for (const std::string& entry : remove_) {
            AccessControl::SplitEntry(entry, id, name);
            Withdraw(id);
        }
    }

    CONNECTION_NAME_INTIATORID_ENTRIES record;
    uint16_t count = 0;
    for (const std::string& known : StringList(RootNode()->getValueFor("InitiatorID"), false)) {
        // The count rises only for entries really stored, so nodes skipped below use up none of
        // the 63 places.
        if (count == kMaxEntries) break;
        const Core::DevicePtr node = FindChild(Core::Choice("InitiatorID", known));
        if (!node || !node->hasAttribute("ConnectionName")) continue;
        if (!IdentifierField(known, fibre, field)) continue;  // an initiator the table cannot name
        record.SetEntry(count++, node->getValueFor("ConnectionName"), field);
    }
    record.SetCount(count);
    SetControllerCommand<ServerNameWrite, CONNECTION_NAME_INTIATORID_ENTRIES> write(record);
    const bool written = write.Execute(c)->isGood();

    // The initiators are discovered again even after a refused write, hence before the result is
    // returned.
    if (!hasArgument("SupressReenumerate")) AccessControl::RerunBound(c, "OperationDiscoverInitiators");
    if (!written) return Core::MakeStatus(Core::Status::Failure, "Set Connection Names Failed");
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
