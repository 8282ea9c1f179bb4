#pragma once
// The request blocks passed to the library with control codes 0x8001 (controller request) and
// 0x8002 (SCSI request): packed, little-endian. A 32-bit build uses 4-byte address fields
// (33 and 32 bytes); a 64-bit build widens each address field to 8 bytes, same field order.
#include <cstddef>
#include <cstdint>

namespace Access {

enum class BlockLayout { Narrow, Wide };

constexpr BlockLayout kNativeBlockLayout = sizeof(void*) == 8 ? BlockLayout::Wide : BlockLayout::Narrow;

constexpr std::size_t AddressWidth(BlockLayout layout) { return layout == BlockLayout::Wide ? 8 : 4; }
constexpr std::size_t ControllerBlockSize(BlockLayout layout) { return 25 + 2 * AddressWidth(layout); }
constexpr std::size_t ScsiBlockSize(BlockLayout layout) { return 20 + 3 * AddressWidth(layout); }
constexpr std::size_t kMaxControllerBlockSize = ControllerBlockSize(BlockLayout::Wide);
constexpr std::size_t kMaxScsiBlockSize = ScsiBlockSize(BlockLayout::Wide);

struct ControllerBlock {
    uint8_t opcode = 0;
    uint32_t parameter = 0;
    uint8_t unit = 0;
    uint64_t dataAddress = 0;
    uint32_t dataLength = 0;
    uint64_t senseAddress = 0;
    uint32_t senseLength = 0;
    uint8_t scsiStatus = 0;
    uint16_t completionCode = 0;
    uint32_t location = 0;
};

struct ScsiBlock {
    uint64_t commandBlockAddress = 0;
    uint8_t commandBlockLength = 0;
    uint64_t dataAddress = 0;
    uint32_t dataLength = 0;
    uint8_t scsiStatus = 0;
    uint64_t senseAddress = 0;
    uint32_t senseLength = 0;
    uint16_t completion = 0;
};

// Pack writes exactly the layout's size into `out`; false (nothing written) when `outSize`
// is too small or an address does not fit the layout's address width. Unpack reads a block
// of exactly the layout's size; the reserved zero fields are not checked.
bool PackControllerBlock(const ControllerBlock& block, BlockLayout layout, uint8_t* out, std::size_t outSize);
bool UnpackControllerBlock(const uint8_t* in, std::size_t size, BlockLayout layout, ControllerBlock& block);
bool PackScsiBlock(const ScsiBlock& block, BlockLayout layout, uint8_t* out, std::size_t outSize);
bool UnpackScsiBlock(const uint8_t* in, std::size_t size, BlockLayout layout, ScsiBlock& block);

template <class T>
uint64_t AddressOf(T* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}
template <class T>
T* PointerAt(uint64_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

}  // namespace Access
