#pragma once
// A logical drive's blocks: sparse, so a large drive costs nothing until it is written.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace Sim {

class BlockStore {
public:
    static constexpr uint32_t kBlockSize = 512;
    using Block = std::array<uint8_t, kBlockSize>;

    explicit BlockStore(uint64_t blocks = 0) : blocks_(blocks) {}

    uint64_t BlockCount() const { return blocks_; }
    bool Read(uint64_t block, uint8_t* out) const {
        if (block >= blocks_) return false;
        auto it = written_.find(block);
        if (it == written_.end())
            std::memset(out, 0, kBlockSize);
        else
            std::memcpy(out, it->second.data(), kBlockSize);
        return true;
    }
    bool Write(uint64_t block, const uint8_t* in) {
        if (block >= blocks_) return false;
        std::memcpy(written_[block].data(), in, kBlockSize);
        return true;
    }
    std::size_t WrittenBlocks() const { return written_.size(); }
    // The numbers of the blocks ever written, ascending.
    std::vector<uint64_t> WrittenBlockNumbers() const {
        std::vector<uint64_t> numbers;
        for (const auto& entry : written_) numbers.push_back(entry.first);
        return numbers;
    }
    // A new size: blocks past it are gone, blocks added read as zeros.
    void Resize(uint64_t blocks) {
        blocks_ = blocks;
        written_.erase(written_.lower_bound(blocks), written_.end());
    }

private:
    uint64_t blocks_;
    std::map<uint64_t, Block> written_;
};

}  // namespace Sim
