#include "platform/NamedMutex.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace Platform {

MutexCreateResult CreateNamedMutex(const std::string& name, bool initialOwner) {
    // An empty name would make a process-local mutex, which no other program can see.
    if (name.empty()) return {nullptr, MutexError::Other};
    HANDLE handle = CreateMutexA(nullptr, initialOwner ? TRUE : FALSE, name.c_str());
    const DWORD error = GetLastError();  // at once: anything in between may overwrite it
    if (handle != nullptr) {
        return {handle, error == ERROR_ALREADY_EXISTS ? MutexError::AlreadyExists : MutexError::None};
    }
    return {nullptr, error == ERROR_ACCESS_DENIED ? MutexError::AccessDenied : MutexError::Other};
}

bool ReleaseNamedMutex(void* handle) {
    return handle != nullptr && ReleaseMutex(static_cast<HANDLE>(handle)) != FALSE;
}

void CloseNamedMutex(void* handle) {
    if (handle != nullptr) CloseHandle(static_cast<HANDLE>(handle));
}

MutexProbe ProbeNamedMutex(const std::string& name) {
    if (name.empty()) return MutexProbe::Failed;
    // Opening never creates, so the probe never owns the mutex, not even for a moment.
    HANDLE handle = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (handle != nullptr) {
        CloseHandle(handle);
        return MutexProbe::Exists;
    }
    if (error == ERROR_FILE_NOT_FOUND) return MutexProbe::Absent;
    if (error == ERROR_ACCESS_DENIED) return MutexProbe::AccessDenied;
    return MutexProbe::Failed;
}

}  // namespace Platform
