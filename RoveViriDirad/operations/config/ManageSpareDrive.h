#pragma once
#include "access/BmicPayloads.h"
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "core/StringList.h"
#include "schema/Array.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Sets the spare drives of an array: the spare map of every fault-tolerant logical drive of the
// array is rewritten. Offers the drives that may serve as spares for the array.
//
// Every record is read before any is written; a record that does not come back stops the change
// with nothing written, and when a write is refused the records written before it are written
// back as they were read, so all logical drives of the array keep one spare set.
class ManageSpareDrive : public Schema::ArrayVisitor,
                         public Core::CapabilityStack,
                         public Core::Prototype<ManageSpareDrive>,
                         private Core::OperationValidity {
public:
    class ManageSpareDriveFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationManageSpareDrive"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ManageSpareDriveFilter>(); }
    Core::StatusPtr Visit(Schema::Array& array) override;
    void PublishCapabilities(Core::Device& device) override;

    // Writes the spare set into a record: the 16-byte map on a controller with big drive maps
    // (the 32-bit spare map then 0), else the 32-bit map. The 32-bit data map is cleared only
    // when the record's data drives are in the 16-byte map.
    static void SetSpareMap(_LOGICAL_DRIVE_CONFIG& record, const StringList& spares, bool big);
};

}  // namespace Operations
