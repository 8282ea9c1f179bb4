#include "operations/discovery/ReadSystemInfo.h"

#include "platform/NamedMutex.h"

namespace Operations {

Core::StatusPtr ReadSystemInfo::Visit(Schema::System& system) {
    if (system.hasAttributeValue("ConfigurationMutexState", "Captured")) return Core::MakeStatus(Core::Status::Good);
    // Only opened, never created: a probe that created the mutex would own it for a moment and
    // turn another tool's capture away meanwhile.
    switch (Platform::ProbeNamedMutex(Schema::System::kConfigurationMutexName)) {
        case Platform::MutexProbe::Absent:
            system.SetAttribute("ConfigurationMutexState", "Free");
            break;
        case Platform::MutexProbe::Exists:
        case Platform::MutexProbe::AccessDenied:
            system.SetAttribute("ConfigurationMutexState", "CapturedByOther");
            break;
        case Platform::MutexProbe::Failed:
            // Unknown is neither free nor held; a capture will tell.
            system.RemoveAttribute("ConfigurationMutexState");
            break;
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
