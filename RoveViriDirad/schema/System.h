#pragma once
#include "core/Device.h"
#include "core/DeviceClass.h"
#include "schema/Visitors.h"

#include <string>

namespace Schema {

// The host system: every controller, adapter and switch is found below it.
class System : public Core::Device, public Core::DeviceOperationRegistry<System> {
public:
    System();
    System(const System& other);  // the copy holds no mutex handle
    ~System() override;

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override { return name_; }
    Core::DevicePtr Clone() const override;

    // The machine-wide configuration mutex shared with other configuration tools.
    static const char* const kConfigurationMutexName;

    // Creates or opens the named mutex asking for ownership: false when it existed already or
    // access was denied; true otherwise, keeping the handle.
    bool CaptureNamedMutex(const std::string& name);
    // Releases and closes the kept handle, then probes once more: true when nobody else holds it.
    bool ReleaseNamedMutex(const std::string& name);
    bool HoldsNamedMutex() const { return mutex_ != nullptr; }

private:
    void* mutex_ = nullptr;
    std::string name_;
    DeviceValidity validity_;
};

}  // namespace Schema
