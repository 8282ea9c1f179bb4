#pragma once
#include "access/BmicPayloads.h"
#include "core/CapabilityStack.h"
#include "core/Device.h"
#include "schema/Array.h"
#include "schema/Visitors.h"

#include <string>

namespace Operations {

// Creates a logical drive on an array: offers the levels, stripe sizes, sectors and sizes the
// array can take, writes the new configuration record at the lowest free number, sets the
// drive's accelerator and has the controller re-read.
class CreateLogicalDrive : public Schema::ArrayVisitor,
                           public Core::CapabilityStack,
                           public Core::Prototype<CreateLogicalDrive>,
                           private Core::OperationValidity {
public:
    class CreateableLogicalDriveFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationCreateLogicalDrive"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<CreateableLogicalDriveFilter>(); }
    Core::StatusPtr Visit(Schema::Array& array) override;
    void PublishCapabilities(Core::Device& device) override;
    void OnSetArgument(const Core::Attribute& argument) override { RouteSetArgument(argument); }
    void OnClearArgument(const std::string& name) override { RouteClearArgument(name); }
    void OnClearArgumentList() override { RouteClearArgumentList(); }

    // Turns the accelerator of one logical drive on or off in a cache configuration record.
    static void SwitchAccelerator(_CACHE_CONFIG_STATUS& cache, uint32_t number, bool on);

private:
    // Fills missing arguments with the defaults and checks them against the tree: an offered
    // path and a size within its bounds. An empty text when they hold; otherwise why not.
    std::string CheckArguments(const Core::Device& controller, uint64_t& blocks);
};

}  // namespace Operations
