#pragma once
#include "access/BmicPayloads.h"
#include "core/Device.h"
#include "schema/Array.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>
#include <vector>

namespace Operations {

// Derives a controller's arrays from its logical drives: drives whose data drives are the same
// set belong to one array. Publishes the controller's data, spare and unassigned drive lists.
class ArrayDiscovery : public Schema::ArrayControllerVisitor,
                       public Core::Prototype<ArrayDiscovery>,
                       public Core::AttributePublisher,
                       private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverArrays"; }
    int Type() const override { return Discover; }
    Core::FilterPtr GetFilter() const override;
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;

    // The drive sets of one logical drive, each a "*-*" list in bit order.
    struct DriveSets {
        std::string data;
        std::string failed;
        std::string spare;
        std::string activeSpare;
        bool logicalDriveFailed = false;
    };
    static DriveSets DecodeDriveSets(const _LOGICAL_DRIVE_CONFIG& config, bool bigMaps,
                                     const _LOGICAL_DRIVE_STATUS& status);

private:
    using ArrayPtr = boost::shared_ptr<Schema::Array>;
    static void FindOrCreateArray(std::vector<ArrayPtr>& arrays, uint8_t logicalDrive, const DriveSets& sets);
    static void AssignLetters(Schema::ArrayController& controller, const std::vector<ArrayPtr>& arrays);
};

}  // namespace Operations
