#pragma once
// Applicability tests shared by operation filters: they read attributes of the nearest
// controller or array above (or at) the device and change nothing.
#include "core/Device.h"

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace Core {

// The device itself when it has the "Type", else its nearest ancestor of that "Type"; none for a
// device not held by a shared pointer.
DevicePtr NearestOfType(const Device& device, std::string_view type);
// NearestOfType of "arraycontroller" and of "array".
DevicePtr NearestController(const Device& device);
DevicePtr NearestArray(const Device& device);

// While the innermost scope of the calling thread is one device's, NearestController and
// NearestArray of that device climb once and give the same answer after: binding a device asks
// them of every filter. The binding holds the device's lock, so no other thread moves the device
// meanwhile; the thread itself forgets the answers after running anything that might (an
// operation). Other devices and other threads climb as ever.
//
// A scope also keeps one memo: what several filters of the binding read alike, kept by the first
// of them and forgotten with the answers.
class NearestScope {
public:
    explicit NearestScope(const Device& device);
    ~NearestScope();
    NearestScope(const NearestScope&) = delete;
    NearestScope& operator=(const NearestScope&) = delete;
    void Forget();

    // Base of the filters' memos; a kind is a class of theirs.
    class Memo {
    public:
        virtual ~Memo() = default;
    };
    // The memo of kind M kept for `device`; null when the innermost scope is not the device's or
    // keeps no memo of that kind.
    template <class M>
    static std::shared_ptr<const M> Recalled(const Device& device) {
        return std::static_pointer_cast<const M>(RecallMemo(device, typeid(M)));
    }
    // Keeps `memo` for `device` until the scope forgets (in place of any other kind), when the
    // innermost scope is the device's.
    static void Keep(const Device& device, std::shared_ptr<const Memo> memo);

private:
    static std::shared_ptr<const Memo> RecallMemo(const Device& device, const std::type_info& kind);

    friend DevicePtr NearestController(const Device& device);
    friend DevicePtr NearestArray(const Device& device);
    // The answer for `device` from the innermost scope, found on first need; false when that
    // scope is not the device's.
    static bool Recall(const Device& device, bool controller, DevicePtr& answer);

    const Device& device_;
    NearestScope* outer_;
    bool controllerKnown_ = false;
    bool arrayKnown_ = false;
    DevicePtr controller_;
    DevicePtr array_;
    std::shared_ptr<const Memo> memo_;
};

// The tests of the controller filters below, on a controller already found: for a filter that
// asks several of them, which would each climb to the controller again.
bool ControllerStatusOk(const Device& controller);
bool ControllerCacheOk(const Device& controller);
bool ControllerConfigured(const Device& controller);
bool ControllerIsLMK1(const Device& controller);
bool ControllerIsLMK2(const Device& controller);
bool ControllerIsHostMode(const Device& controller);

class FilterControllerStatus : public Filter {
public:
    bool Accept(Device& device) override;
};
class FilterCacheStatus : public Filter {
public:
    bool Accept(Device& device) override;
};
class FilterConfiguredController : public Filter {
public:
    bool Accept(Device& device) override;
};
class FilterTransformationCapable : public Filter {
public:
    bool Accept(Device& device) override;
};
class FilterIsLMK1Controller : public Filter {
public:
    bool Accept(Device& device) override;
};
class FilterIsLMK2Controller : public Filter {
public:
    bool Accept(Device& device) override;
};
class FilterIsHostModeController : public Filter {
public:
    bool Accept(Device& device) override;
};
// Controller status "Ok", then a configured controller.
class FilterControllerStatusAndConfigured : public Filter {
public:
    bool Accept(Device& device) override;
};

// Orders devices by the number in one attribute (absent reads as 0).
class CompareDevicesByAttribute {
public:
    CompareDevicesByAttribute(std::string name, int descending) : name_(std::move(name)), descending_(descending) {}
    bool operator()(const DevicePtr& a, const DevicePtr& b) const;

private:
    std::string name_;
    int descending_;
};

}  // namespace Core
