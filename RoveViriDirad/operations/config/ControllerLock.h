/*
 * Declares the operations that lock and unlock an external array controller shared between hosts.
 * Locking depends on where the controller is, unlocking on the lock-state attribute that a
 * successful lock request writes. The usual order is therefore lock, configure, unlock.
 */
#pragma once
#include "core/Device.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

namespace Operations {

// Takes the lock of an external controller that several hosts reach.
class LockController : public Schema::ArrayControllerVisitor,
                       public Core::Prototype<LockController>,
                       private Core::OperationValidity {
public:
    class LockControllerFilter : public Core::Filter {
    public:
        // Looks at the location alone and not at the lock state, so the operation is accepted even
        // while this host already has the lock.
        bool Accept(Core::Device& device) override { return device.hasAttributeValue("Location", "remote"); }
    };
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationLockController"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<LockControllerFilter>(); }
    // Fails if the controller is a standby half, if another host has the lock, or if the answer is
    // not understood; in the first two cases the controller is also disabled.
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

// Gives back the lock this host holds.
class UnlockController : public Schema::ArrayControllerVisitor,
                         public Core::Prototype<UnlockController>,
                         private Core::OperationValidity {
public:
    class UnlockControllerFilter : public Core::Filter {
    public:
        // A controller marked "LockedByOther" or "LockedByNone" is not accepted, so a host is not
        // offered the release of a lock it is not recorded as holding.
        bool Accept(Core::Device& device) override {
            return device.hasAttributeValue("ControllerLockState", "LockedByThis");
        }
    };
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationUnlockController"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<UnlockControllerFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;
};

}  // namespace Operations
