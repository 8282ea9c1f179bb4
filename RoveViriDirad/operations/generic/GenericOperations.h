/*
 * Declares three operations that work on any kind of device and hold no state of their own. They
 * differ in how much of the tree they renew and in the type they report: the recursion over
 * children counts as discovery, the other two as configuration.
 */
#pragma once
#include "core/Device.h"
#include "schema/Visitors.h"

namespace Operations {

// Re-enumerates every child already found: the recursion of a re-enumeration.
class DiscoverChildren : public Schema::GenericDeviceVisitor,
                         public Core::Prototype<DiscoverChildren>,
                         public Core::AttributePublisher,
                         private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverChildren"; }
    int Type() const override { return Discover; }
    Core::StatusPtr Visit(Core::Device& device) override;
};

// Starts a full re-enumeration of the visited device, where DiscoverChildren asks for the
// children's part only.
class ReenumerateDevice : public Schema::GenericDeviceVisitor,
                          public Core::Prototype<ReenumerateDevice>,
                          public Core::AttributePublisher,
                          private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReenumerateDevice"; }
    int Type() const override { return Configure; }
    Core::StatusPtr Visit(Core::Device& device) override;
};

// The narrowest of the three: it asks for a refresh of the device itself and requests no
// re-enumeration.
class RefreshDevice : public Schema::GenericDeviceVisitor,
                      public Core::Prototype<RefreshDevice>,
                      public Core::AttributePublisher,
                      private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationRefreshDevice"; }
    int Type() const override { return Configure; }
    Core::StatusPtr Visit(Core::Device& device) override;
};

}  // namespace Operations
