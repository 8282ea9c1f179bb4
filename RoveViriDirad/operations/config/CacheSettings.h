/*
 * Declares two configuration operations on an array controller, one for the read and write shares
 * of its cache and one for its accelerator. Each pairs a filter, which decides whether a device is
 * offered the operation, with a visit that carries out the change. The ratio operation also
 * publishes its permitted values, and its visit checks the caller's argument against them.
 */
#pragma once
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Splits the controller's cache between reading and writing; offers the ratios its
// battery-backed part allows.
class SetCacheRatio : public Schema::ArrayControllerVisitor,
                      public Core::CapabilityStack,
                      public Core::Prototype<SetCacheRatio>,
                      private Core::OperationValidity {
public:
    // Asks for a cache board on top of the status and configuration test that the accelerator's
    // filter makes alone.
    class SetCacheRatioFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationSetCacheRatio"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<SetCacheRatioFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
    // Has to run before Visit, which takes both the default ratio and the list of acceptable ones
    // from what is published here.
    void PublishCapabilities(Core::Device& device) override;
};

// Turns the array accelerator on or off for the whole controller or for listed logical drives.
class ManageArrayAccelerator : public Schema::ArrayControllerVisitor,
                               public Core::Prototype<ManageArrayAccelerator>,
                               private Core::OperationValidity {
public:
    class ManageArrayAcceleratorFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationManageArrayAccelerator"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ManageArrayAcceleratorFilter>(); }
    // Works from the arguments given; with none of them the drives read from the record are
    // written back as they were, or the whole accelerator is turned off if there were none.
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
