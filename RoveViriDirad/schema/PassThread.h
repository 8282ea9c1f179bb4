#pragma once
// Which thread runs a device's pass while one runs (Core::Device::PassStarts): what a pass keeps
// serves that thread alone. Guarded by its owner's lock.
#include <thread>

namespace Schema {

class PassThread {
public:
    void Start() {
        running_ = true;
        thread_ = std::this_thread::get_id();
    }
    void End() { running_ = false; }
    bool IsThisThread() const { return running_ && thread_ == std::this_thread::get_id(); }

private:
    bool running_ = false;
    std::thread::id thread_;
};

}  // namespace Schema
