#pragma once
#include "core/Device.h"
#include "core/DeviceClass.h"
#include "platform/NamedMutex.h"
#include "schema/PassDriveInfo.h"
#include "schema/Visitors.h"

#include <memory>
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

    enum class MutexCapture { Captured, HeldByOther, Failed };
    // Creates or opens the named mutex asking for ownership. Held by another when it existed
    // already or access was denied; failed when no handle came back otherwise. Only a capture
    // keeps a handle. The mutex is owned by a thread of this device, so any thread may release.
    MutexCapture CaptureNamedMutex(const std::string& name);
    // Releases and closes the kept handle, then probes once more: true when nobody else holds it.
    bool ReleaseNamedMutex(const std::string& name);
    bool HoldsNamedMutex() const { return mutex_ != nullptr; }

    // The disk and volume survey for an operating-system drive read of a controller below:
    // within this host's pass and on its thread, the one survey of the pass (PassDriveInfo).
    boost::shared_ptr<DriveInfo> DriveSurvey() { return driveSurvey_.Get(); }

protected:
    void PassStarts() override { driveSurvey_.Start(); }
    void PassEnds() override { driveSurvey_.End(); }

private:
    std::unique_ptr<Platform::MutexThread> owner_;
    void* mutex_ = nullptr;
    std::string name_;
    DeviceValidity validity_;
    PassDriveInfo driveSurvey_;  // not copied: a copy starts outside any pass
};

}  // namespace Schema
