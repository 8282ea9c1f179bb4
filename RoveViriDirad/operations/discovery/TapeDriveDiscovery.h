#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// The tape drives among a controller's non-disk devices: each device of "NonDiskMap" that
// answers a passed-through inquiry as a sequential-access device.
class TapeDriveDiscovery : public Schema::ArrayControllerVisitor,
                           public Core::Prototype<TapeDriveDiscovery>,
                           public Core::AttributePublisher,
                           private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverTapeDrives"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
