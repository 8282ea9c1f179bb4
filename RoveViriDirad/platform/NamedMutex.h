#pragma once
// The machine-wide named mutex, with the semantics of the Windows primitive everywhere: the
// mutex exists while any handle to it is open, in any process; only the creator of a mutex that
// did not exist gets ownership (when it asks), and only its owner can release it.
#include <string>

namespace Platform {

enum class MutexError {
    None,           // a new mutex was created (owned when initialOwner was set)
    AlreadyExists,  // a handle to the existing mutex came back, without ownership
    AccessDenied,   // the mutex exists but may not be opened; no handle
    Other,          // no handle
};

struct MutexCreateResult {
    void* handle;  // null when no handle came back
    MutexError error;
};

// Creates the mutex or opens the existing one. A returned handle is closed with CloseNamedMutex.
MutexCreateResult CreateNamedMutex(const std::string& name, bool initialOwner);

// Gives up ownership; true only when this handle owned the mutex.
bool ReleaseNamedMutex(void* handle);

// Closes a handle (null is ignored). An owned mutex that is closed unreleased loses its owner.
void CloseNamedMutex(void* handle);

}  // namespace Platform
