/*
 * Runs named-mutex calls on one dedicated thread, because a system mutex belongs to the thread
 * that acquired it and must be released there. Run hands over a call and waits for its end;
 * Create, Release and Close all go through it.
 */
#include "platform/NamedMutex.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Platform {

struct MutexThread::State {
    std::mutex callers;  // one call at a time
    std::mutex lock;
    std::condition_variable changed;
    const std::function<void()>* call = nullptr;
    bool stopping = false;
    std::thread thread;

    void Serve() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return call != nullptr || stopping; });
            // A pending call is served before a stop is obeyed.
            if (call == nullptr) return;
            (*call)();
            call = nullptr;
            changed.notify_all();
        }
    }
};

MutexThread::MutexThread() : state_(new State) {}

MutexThread::~MutexThread() { Stop(); }

void MutexThread::Stop() {
    std::lock_guard<std::mutex> one(state_->callers);
    if (!state_->thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
    // Reset so that a later Run can start a fresh thread.
    state_->stopping = false;
}

// The call must not use this object's Run or Stop itself: the callers lock is held until it ends,
// so it would wait forever.
void MutexThread::Run(const std::function<void()>& call) {
    std::lock_guard<std::mutex> one(state_->callers);
    std::unique_lock<std::mutex> guard(state_->lock);
    if (!state_->thread.joinable()) state_->thread = std::thread([this] { state_->Serve(); });
    // A pointer to the caller's function is enough, as Run does not return before Serve has
    // cleared it.
    state_->call = &call;
    state_->changed.notify_all();
    state_->changed.wait(guard, [this] { return state_->call == nullptr; });
}

MutexCreateResult MutexThread::Create(const std::string& name, bool initialOwner) {
    MutexCreateResult result{nullptr, MutexError::Other};
    Run([&] { result = CreateNamedMutex(name, initialOwner); });
    return result;
}

bool MutexThread::Release(void* handle) {
    bool released = false;
    Run([&] { released = ReleaseNamedMutex(handle); });
    return released;
}

void MutexThread::Close(void* handle) {
    Run([&] { CloseNamedMutex(handle); });
}

}  // namespace Platform
