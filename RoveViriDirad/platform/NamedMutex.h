#pragma once
// The machine-wide named mutex, with the semantics of the Windows primitive everywhere: the
// mutex exists while any handle to it is open, in any process; only the creator of a mutex that
// did not exist gets ownership (when it asks), and only its owner can release it.
#include <functional>
#include <memory>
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

enum class MutexProbe {
    Absent,        // no handle to the mutex is open anywhere
    Exists,        // some process has it open
    AccessDenied,  // it exists but may not be opened
    Failed,        // the state could not be learnt
};

// Whether the mutex exists, without creating it and so without ever owning it.
MutexProbe ProbeNamedMutex(const std::string& name);

// Ownership of a mutex belongs to a thread (a release from any other thread fails), so the calls
// of one holder run on a thread of its own whichever thread asks. The thread starts at the next
// call after a Stop and ends at Stop or with the object; a thread that ends gives up what it
// owns. One object may be used from several threads.
class MutexThread {
public:
    MutexThread();
    MutexThread(const MutexThread&) = delete;
    MutexThread& operator=(const MutexThread&) = delete;
    ~MutexThread();

    MutexCreateResult Create(const std::string& name, bool initialOwner);
    bool Release(void* handle);
    void Close(void* handle);
    // Ends the thread, so none is left behind while nothing is held (a library unloaded then
    // must not wait for it).
    void Stop();

private:
    struct State;
    void Run(const std::function<void()>& call);
    std::unique_ptr<State> state_;
};

}  // namespace Platform
