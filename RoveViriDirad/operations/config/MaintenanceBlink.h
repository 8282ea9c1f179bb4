#pragma once
#include "core/Device.h"
#include "core/StringList.h"
#include "schema/Array.h"
#include "schema/ArrayController.h"
#include "schema/Drives.h"
#include "schema/ExternalDevices.h"
#include "schema/Visitors.h"

namespace Operations {

// Makes the lights of drives blink, to find a component in a rack: every drive of a
// controller, the data and spare drives of an array, the drives of a logical drive's array,
// or one physical drive; a fibre switch takes its own blink time. "Duration" "1" stops the
// blinking of drives.
class MaintenanceBlink : public Schema::ArrayControllerVisitor,
                         public Schema::ArrayVisitor,
                         public Schema::FibreSwitchVisitor,
                         public Schema::LogicalDriveVisitor,
                         public Schema::PhysicalDriveVisitor,
                         public Core::Prototype<MaintenanceBlink>,
                         private Core::OperationValidity {
public:
    class MaintenanceBlinkFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationMaintenanceBlink"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<MaintenanceBlinkFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
    Core::StatusPtr Visit(Schema::Array& array) override;
    Core::StatusPtr Visit(Schema::FibreSwitch& fibreSwitch) override;
    Core::StatusPtr Visit(Schema::LogicalDrive& drive) override;
    Core::StatusPtr Visit(Schema::PhysicalDrive& drive) override;

private:
    Core::StatusPtr Blink(Core::Device& device, BmicDevice& transport, const StringList& drives);
};

}  // namespace Operations
