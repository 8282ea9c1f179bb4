#include "operations/config/ConfigurationMutex.h"

namespace Operations {

namespace {
const char* const kState = "ConfigurationMutexState";
}

bool CaptureConfigurationMutex::CaptureConfigurationMutexFilter::Accept(Core::Device& device) {
    return !device.hasAttributeValue(kState, "Captured");
}

bool ReleaseConfigurationMutex::ReleaseConfigurationMutexFilter::Accept(Core::Device& device) {
    return device.hasAttributeValue(kState, "Captured");
}

Core::StatusPtr CaptureConfigurationMutex::Visit(Schema::System& system) {
    // An instance bound before another thread's capture: creating again would find our own
    // mutex, call it another's and unbind the release while we still hold it.
    if (system.HoldsNamedMutex()) {
        system.SetAttribute(kState, "Captured");
        return Core::MakeStatus(Core::Status::Good);
    }
    switch (system.CaptureNamedMutex(Schema::System::kConfigurationMutexName)) {
        case Schema::System::MutexCapture::Captured:
            system.SetAttribute(kState, "Captured");
            system.Refresh(Core::Device::RefreshRebuild);
            break;
        case Schema::System::MutexCapture::HeldByOther:
            system.SetAttribute(kState, "CapturedByOther");
            break;
        case Schema::System::MutexCapture::Failed:
            // Without a handle nothing is owned: the state is not known, and not "Captured".
            system.RemoveAttribute(kState);
            return Core::MakeStatus(Core::Status::Failure, "The configuration mutex could not be created");
    }
    return Core::MakeStatus(Core::Status::Good);
}

Core::StatusPtr ReleaseConfigurationMutex::Visit(Schema::System& system) {
    system.ReleaseNamedMutex(Schema::System::kConfigurationMutexName);
    system.SetAttribute(kState, "Free");
    system.Refresh(Core::Device::RefreshRebuild);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
