#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// The settings of a controller that live in its parameter record (rebuild and expand priority,
// hardware name) or have a command of their own (surface-analysis delay). Each publishes the
// values it accepts, fills a missing argument from its default, refuses anything else with
// nothing written, and has the controller re-read.
#define KILN_CONTROLLER_SETTING(Class, OperationName)                                                   \
    class Class : public Schema::ArrayControllerVisitor,                                                \
                  public Core::CapabilityStack,                                                         \
                  public Core::Prototype<Class>,                                                        \
                  private Core::OperationValidity {                                                     \
    public:                                                                                             \
        class Class##Filter : public Core::Filter {                                                     \
        public:                                                                                         \
            bool Accept(Core::Device& device) override;                                                 \
        };                                                                                              \
        bool IsValid() const override { return ValidByte(); }                                           \
        std::string Name() const override { return OperationName; }                                     \
        int Type() const override { return Configure; }                                                 \
        Core::FilterPtr GetFilter() const override { return boost::make_shared<Class##Filter>(); }      \
        Core::StatusPtr Visit(Schema::ArrayController& controller) override;                            \
        void PublishCapabilities(Core::Device& device) override;                                        \
    };

KILN_CONTROLLER_SETTING(SetRebuildPriority, "OperationSetRebuildPriority")
KILN_CONTROLLER_SETTING(SetExpandPriority, "OperationSetExpandPriority")
KILN_CONTROLLER_SETTING(SetSurfaceDelay, "OperationSetSurfaceDelay")
KILN_CONTROLLER_SETTING(SetHardwareName, "OperationSetHardwareName")

}  // namespace Operations
