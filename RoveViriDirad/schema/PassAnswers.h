#pragma once
// The answers a controller gave to the sense commands of its own pass (Core::Device::PassStarts),
// for the commands that several reads of one pass send with identical bytes: a drive's identity,
// a logical drive's configuration and status records and blocks, the surface status. Only the
// thread running the pass is answered from them, only good answers are kept, and any command
// that sends data to the controller drops them all. They are gone when the pass ends.
#include "access/BmicDevice.h"
#include "schema/PassThread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
    // Every field that makes two requests the same, packed without loss.
    struct Key {
        uint64_t high;  // opcode, unit, parameter
        uint64_t low;   // location, data length
        bool operator==(const Key& other) const { return high == other.high && low == other.low; }
    };
    // One place of the table: a key and its answer's bytes, or empty.
    struct Slot {
        Key key{0, 0};
        const uint8_t* data = nullptr;
    };

    static bool Kept(const BmicRequest& request);
    static Key KeyOf(const BmicRequest& request);
    // The slot holding the key, or the empty one where it would go. Under mutex_.
    Slot& Find(const Key& key);
    void Grow();
    // A copy of an answer's bytes that stays where it is until the answers are dropped.
    const uint8_t* Store(const void* data, std::size_t length);
    void Drop();

    std::mutex mutex_;
    PassThread pass_;
    // An open-addressed table of a power-of-two size, at most half full, kept empty between
    // passes; the answers' bytes lie in blocks of their own, gone when the answers are dropped.
    // Keeping an answer allocates only when a block fills up.
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::size_t blockSize_ = 0;  // of the last block
    std::size_t blockUsed_ = 0;
};

}  // namespace Schema
