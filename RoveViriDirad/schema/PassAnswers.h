#pragma once
// The answers a controller gave to the sense commands of its own pass (Core::Device::PassStarts),
// for the commands that several reads of one pass send with identical bytes: a drive's identity,
// a logical drive's configuration and status records and blocks, the surface status. Only the
// thread running the pass is answered from them, only good answers are kept, and any command
// that sends data to the controller drops them all. They are gone when the pass ends.
#include "access/BmicDevice.h"
#include "schema/PassThread.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace Schema {

class PassAnswers {
public:
    void Start();
    void End();
    // True when the request was answered from the pass: data, completion and status filled in.
    bool Replay(BmicRequest& request);
    // Takes note of a request the controller answered (or of a write, which outdates them all).
    void Keep(const BmicRequest& request, bool delivered);

private:
    using Key = std::tuple<uint8_t, uint32_t, uint8_t, uint32_t, uint32_t>;
    static bool Kept(const BmicRequest& request);
    static Key KeyOf(const BmicRequest& request);

    std::mutex mutex_;
    PassThread pass_;
    std::map<Key, std::vector<uint8_t>> answers_;
};

}  // namespace Schema
