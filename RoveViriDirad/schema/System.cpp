#include "schema/System.h"

#include "platform/NamedMutex.h"

namespace Schema {

const char* const System::kConfigurationMutexName = "Global\\REZUVA_MUTEX";

System::System() : name_("System" + AddressText(this)) {
    SetAttribute("Type", "System");
    SetAttribute("ControllerList", "");
    SetAttribute("ControllerListType", "Disable");
}

System::System(const System& other) : Core::Device(other), Core::DeviceOperationRegistry<System>(), name_(other.name_) {}

System::~System() {
    if (mutex_) Platform::CloseNamedMutex(mutex_);
}

bool System::IsSame(const Core::Device& other) const {
    auto* system = dynamic_cast<const System*>(&other);
    return system && system->name_ == name_;
}

Core::StatusPtr System::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<SystemVisitor, GenericDeviceVisitor>(*this, operation);
}

Core::DevicePtr System::Clone() const { return boost::make_shared<System>(*this); }

bool System::CaptureNamedMutex(const std::string& name) {
    Platform::MutexCreateResult created = Platform::CreateNamedMutex(name, true);
    if (created.error == Platform::MutexError::AlreadyExists) {
        // An existing mutex grants no ownership; keeping the handle would keep it alive.
        if (created.handle) Platform::CloseNamedMutex(created.handle);
        return false;
    }
    if (!created.handle && created.error == Platform::MutexError::AccessDenied) return false;
    if (mutex_) Platform::CloseNamedMutex(mutex_);
    mutex_ = created.handle;
    return true;
}

bool System::ReleaseNamedMutex(const std::string& name) {
    if (mutex_) {
        Platform::ReleaseNamedMutex(mutex_);
        Platform::CloseNamedMutex(mutex_);
        mutex_ = nullptr;
    }
    Platform::MutexCreateResult probe = Platform::CreateNamedMutex(name, true);
    if (!probe.handle) return false;
    const bool released = Platform::ReleaseNamedMutex(probe.handle);
    Platform::CloseNamedMutex(probe.handle);
    return released;
}

}  // namespace Schema
