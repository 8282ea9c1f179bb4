/*
 * Remembers good answers to a few read commands during a pass and replays them to the pass's
 * thread. Replay is tried before a request is sent and Keep is told of the outcome afterwards;
 * both build the same key and look it up in one hash table. Start and End empty the table, and one
 * mutex guards all of this state.
 */
#include "schema/PassAnswers.h"

#include "access/BmicCatalogue.h"

#include <cstring>

namespace Schema {

namespace {
constexpr std::size_t kBlockSize = 64 * 1024;
}  // namespace

void PassAnswers::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_.Start();
    Drop();
}

void PassAnswers::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_.End();
    Drop();
}

void PassAnswers::Drop() {
    // The table keeps its size for the next pass; the slots must be cleared because their pointers
    // lead into the blocks freed below.
    if (used_ != 0) slots_.assign(slots_.size(), Slot());
    used_ = 0;
    blocks_.clear();
    blockSize_ = blockUsed_ = 0;
}

const uint8_t* PassAnswers::Store(const void* data, std::size_t length) {
    // What is left of the last block is abandoned when the answer doesn't fit; one longer than 64
    // KiB gets a block of its own length.
    if (blockSize_ - blockUsed_ < length) {
        blockSize_ = length > kBlockSize ? length : kBlockSize;
        blocks_.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[blockSize_]));
        blockUsed_ = 0;
    }
    uint8_t* at = blocks_.back().get() + blockUsed_;
    blockUsed_ += length;
    std::memcpy(at, data, length);
    return at;
}

bool PassAnswers::Kept(const BmicRequest& request) {
    if (request.direction != 0 || request.data == nullptr || request.dataLength == 0) return false;
    switch (request.opcode) {
    case IdentifyPhyDrv::kOpcode:
    case SenseLogDrvStatus::kOpcode:
    case SenseLogDrvConfiguration::kOpcode:
    case ReadLogDrv::kOpcode:
    case SenseSurfStatus::kOpcode: return true;
    default: return false;
    }
}

PassAnswers::Key PassAnswers::KeyOf(const BmicRequest& request) {
    // Opcode 1, unit 2 and parameter 3 give a high word of 0x10200000003.
    return Key{(uint64_t{request.opcode} << 40) | (uint64_t{request.unit} << 32) | request.parameter,
               (uint64_t{request.location} << 32) | request.dataLength};
}

// Linear probing ends only at a match or an empty slot, so the table must be non-empty and never
// full. Replay checks used_ first, and Keep grows the table first.
PassAnswers::Slot& PassAnswers::Find(const Key& key) {
    uint64_t h = key.high * 0x9E3779B97F4A7C15ull ^ key.low * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.data == nullptr || slot.key == key) return slot;
    }
}

void PassAnswers::Grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    // Only keys and pointers move; the answer bytes stay in their blocks.
    for (const Slot& slot : old)
        if (slot.data != nullptr) Find(slot.key) = slot;
}

bool PassAnswers::Replay(BmicRequest& request) {
    if (!Kept(request)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (used_ == 0 || !pass_.IsThisThread()) return false;
    const Slot& slot = Find(KeyOf(request));
    if (slot.data == nullptr) return false;
    std::memcpy(request.data, slot.data, request.dataLength);
    request.completionCode = 0;
    request.scsiStatus = 0;
    request.senseLength = 0;
    return true;
}

void PassAnswers::Keep(const BmicRequest& request, bool delivered) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A write drops everything, whichever thread sent it and whether or not it was delivered.
    if (request.direction != 0) {
        Drop();
        return;
    }
    if (!delivered || !Kept(request) || !pass_.IsThisThread()) return;
    if (request.completionCode != 0 || request.scsiStatus != 0 || request.senseLength != 0) return;
    // With 64 slots, the call made when 32 are used grows the table to 128. This must come before
    // Find, since growing would invalidate the slot reference.
    if (2 * (used_ + 1) > slots_.size()) Grow();
    const Key key = KeyOf(request);
    Slot& slot = Find(key);
    // The same request again (the length is part of the key) stores its newer answer.
    if (slot.data == nullptr) ++used_;
    slot.key = key;
    slot.data = Store(request.data, request.dataLength);
}

}  // namespace Schema
