#pragma once
#include "access/ScsiRecords.h"
#include "core/Device.h"
#include "core/StringList.h"
#include "schema/ArrayController.h"
#include "schema/Drives.h"
#include "schema/Visitors.h"

#include <string>
#include <vector>

namespace Operations {

// Grants and revokes initiators on a second-generation controller: every logical drive when
// performed on the controller, one when performed on a logical drive.
class SetLMK2ACL : public Schema::ArrayControllerVisitor,
                   public Schema::LogicalDriveVisitor,
                   public Core::Prototype<SetLMK2ACL>,
                   private Core::OperationValidity {
public:
    class SetLMK2ACLFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    static constexpr uint16_t kAllDrives = 0xFFFF;

    // An access control entry being edited, and whether it is to be sent back.
    struct Entry {
        Access::AccessControlEntry ace;
        bool changed = false;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationSetLMKACL"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<SetLMK2ACLFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;

    // The entry of an initiator identifier: a port name (kind 1) on a fibre controller, else
    // an access identifier; false for an identifier that does not fit.
    static bool MakeEntry(const std::string& identifier, bool fibre, Access::AccessControlEntry& entry);
    // The identifier text an entry is compared by.
    static std::string EntryText(const Access::AccessControlEntry& entry);

private:
    // Reports, edits and sends back the changed entries; false when an exchange failed.
    bool Change(Schema::ArrayController& controller, uint16_t drive);
    static void AddInitiators(const StringList& ids, std::vector<Entry>& entries, uint16_t drive,
                              const Core::Device& controller);
    static void RemoveInitiators(const StringList& ids, std::vector<Entry>& entries, uint16_t drive);
};

// Whether an initiator device with that identifier is known below the host system.
bool IsKnownInitiator(const std::string& identifier);

}  // namespace Operations
