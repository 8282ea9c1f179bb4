/*
 * Represents the host system and holds at most one named mutex for it. The mutex is created,
 * released and closed through owner_, because a mutex can be released only by the thread that owns
 * it. CaptureNamedMutex keeps a handle on success, and ReleaseNamedMutex or the destructor gives
 * it up.
 */
#include "schema/System.h"

#include "platform/NamedMutex.h"

namespace Schema {

const char* const System::kConfigurationMutexName = "Global\\REZUVA_MUTEX";

System::System() : owner_(new Platform::MutexThread), name_("System" + AddressText(this)) {
    SetAttribute("Type", "System");
    SetAttribute("ControllerList", "");
    SetAttribute("ControllerListType", "Disable");
}

// The copied name makes IsSame match the copy with its source.
System::System(const System& other)
    : Core::Device(other), Core::DeviceOperationRegistry<System>(), owner_(new Platform::MutexThread),
      name_(other.name_) {}

System::~System() {
    if (mutex_) {
        owner_->Release(mutex_);
        owner_->Close(mutex_);
    }
}

bool System::IsSame(const Core::Device& other) const {
    auto* system = dynamic_cast<const System*>(&other);
    return system && system->name_ == name_;
}

Core::StatusPtr System::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<SystemVisitor, GenericDeviceVisitor>(*this, operation);
}

Core::DevicePtr System::Clone() const { return boost::make_shared<System>(*this); }

System::MutexCapture System::CaptureNamedMutex(const std::string& name) {
    const Platform::MutexCreateResult created = owner_->Create(name, true);
    if (created.error == Platform::MutexError::AlreadyExists) {
        // An existing mutex grants no ownership; keeping the handle would keep it alive.
        owner_->Close(created.handle);
        // The owner is stopped only when no earlier capture is kept, as that mutex still belongs
        // to its thread.
        if (!mutex_) owner_->Stop();
        return MutexCapture::HeldByOther;
    }
    if (!created.handle) {
        if (!mutex_) owner_->Stop();
        return created.error == Platform::MutexError::AccessDenied ? MutexCapture::HeldByOther : MutexCapture::Failed;
    }
    // An earlier mutex is given up only after the new one is obtained, so a failed capture leaves
    // it held.
    if (mutex_) {
        owner_->Release(mutex_);
        owner_->Close(mutex_);
    }
    mutex_ = created.handle;
    return MutexCapture::Captured;
}

bool System::ReleaseNamedMutex(const std::string& name) {
    if (mutex_) {
        owner_->Release(mutex_);
        owner_->Close(mutex_);
        mutex_ = nullptr;
    }
    // The kept handle must be closed before this probe, or the mutex would still exist on its
    // account. If another process keeps it open, the probe gets a handle without ownership,
    // Release fails and the result is false.
    const Platform::MutexCreateResult probe = owner_->Create(name, true);
    bool released = false;
    if (probe.handle) {
        released = owner_->Release(probe.handle);
        owner_->Close(probe.handle);
    }
    owner_->Stop();
    return released;
}

}  // namespace Schema
