#pragma once
#include "access/QuillonDevices.h"
#include "core/Device.h"
#include "core/DeviceClass.h"
#include "schema/PassAnswers.h"
#include "schema/Visitors.h"

#include <cstdint>
#include <string>

namespace Schema {

// One RAID array controller, inside the host (kind 0, "local") or in an external enclosure
// (kind 1, "remote"). Nearly every controller command travels through its transports.
class ArrayController : public Core::Device,
                        public Core::DeviceOperationRegistry<ArrayController>,
                        public QuillonBMICDevice,
                        public QuillonSCSIDevice {
public:
    enum Kind : int32_t { Internal = 0, External = 1, Invalid = 2 };

    ArrayController(uint32_t handle, int32_t kind);
    ArrayController(const ArrayController& other);
    ~ArrayController() override;

    bool IsValid() const override { return validity_.ValidByte() && kind_ != Invalid; }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override;
    Core::DevicePtr Clone() const override;
    BmicDevice* BmicTransport() override { return this; }
    SCSIDevice* ScsiTransport() override { return this; }
    bool IsEventNode() const override { return true; }

    uint32_t Handle() const { return QuillonBMICDevice::GetHandle(); }
    bool IsExternal() const { return kind_ == External; }
    // Serial number, cache serial number and WWN present on both or neither and equal, and at
    // least one of them known: the same controller, whichever path it was found through.
    bool HasSameIdentity(const ArrayController& other) const;
    int32_t ControllerKind() const { return kind_; }
    // Controller commands; within the controller's pass, repeats of its sense reads are
    // answered from what the pass already received (PassAnswers).
    bool Send(BmicRequest& request) override;
    using QuillonSCSIDevice::Send;

    // Messages come first, each once; "ControllerMessages" is a "*-*" list.
    static void AddControllerMessage(Core::Device& controller, const std::string& message);
    // "Ok" becomes "Disabled"; operation lists of the subtree are rebuilt.
    static void DisableController(Core::Device& controller, const std::string& message);
    // "Failed" whatever it was; operation lists of the subtree are rebuilt.
    static void FailController(Core::Device& controller, const std::string& message);
    static bool IsControllerAllowed(const std::string& modelName);

    // The process-wide allowed-controller settings, read and written as a pair under one lock.
    static void SetAllowedControllers(const std::string& listType, const std::string& list);
    static void GetAllowedControllers(std::string& listType, std::string& list);

protected:
    void PassStarts() override { passAnswers_.Start(); }
    void PassEnds() override { passAnswers_.End(); }

private:
    static void RebuildSubtreeOperations(Core::Device& controller);

    DeviceValidity validity_;
    int32_t kind_;
    PassAnswers passAnswers_;  // not copied: a copy starts outside any pass
};

}  // namespace Schema
