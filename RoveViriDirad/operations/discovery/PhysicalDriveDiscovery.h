#pragma once
#include "core/Device.h"
#include "schema/Array.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <cstdint>
#include <string>

namespace Operations {

// The data drives of an array, from the lists array discovery stored in it.
class DataPhysicalDriveDiscovery : public Schema::ArrayVisitor,
                                   public Core::Prototype<DataPhysicalDriveDiscovery>,
                                   public Core::AttributePublisher,
                                   private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverDataPhysicalDrives"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::Array& array) override;
};

// The spare drives of an array; a spare in use anywhere on the controller is marked so on
// every device that stands for it.
class SparePhysicalDriveDiscovery : public Schema::ArrayVisitor,
                                    public Core::Prototype<SparePhysicalDriveDiscovery>,
                                    public Core::AttributePublisher,
                                    private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverSparePhysicalDrives"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::Array& array) override;
};

// The drives of a controller that belong to no array, each only when the controller
// identifies it.
class UnassignedPhysicalDriveDiscovery : public Schema::ArrayControllerVisitor,
                                         public Core::Prototype<UnassignedPhysicalDriveDiscovery>,
                                         public Core::AttributePublisher,
                                         private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverUnassignedPhysicalDrives"; }
    int Type() const override { return Discover; }
    Core::FilterPtr GetFilter() const override;
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;

    static bool IdentifyDrive(uint8_t driveNumber, Schema::ArrayController& controller);
};

}  // namespace Operations
