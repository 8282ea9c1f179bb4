#include "access/RequestBlocks.h"

#include "access/ByteOrder.h"

#include <type_traits>

namespace Access {
namespace {

// Walks the fields of a block in order, giving each with its width. Pack and unpack share
// the walk so the two can never disagree on an offset.
template <class Visit>
void VisitControllerFields(ControllerBlock& b, BlockLayout layout, Visit&& visit) {
    const std::size_t a = AddressWidth(layout);
    uint64_t reserved = 0;
    visit(b.opcode, 1);
    visit(b.parameter, 4);
    visit(b.unit, 1);
    visit(b.dataAddress, a);
    visit(b.dataLength, 4);
    visit(reserved, 4);
    visit(b.senseAddress, a);
    visit(b.senseLength, 4);
    visit(b.scsiStatus, 1);
    visit(b.completionCode, 2);
    visit(b.location, 4);
}

template <class Visit>
void VisitScsiFields(ScsiBlock& b, BlockLayout layout, Visit&& visit) {
    const std::size_t a = AddressWidth(layout);
    uint64_t reserved = 0;
    visit(b.commandBlockAddress, a);
    visit(b.commandBlockLength, 1);
    visit(b.dataAddress, a);
    visit(b.dataLength, 4);
    visit(reserved, 4);
    visit(reserved, 4);
    visit(b.scsiStatus, 1);
    visit(b.senseAddress, a);
    visit(b.senseLength, 4);
    visit(b.completion, 2);
}

bool FitsWidth(uint64_t v, std::size_t width) { return width >= 8 || (v >> (8 * width)) == 0; }

template <class Block, class Walk>
bool Pack(Block block, BlockLayout layout, std::size_t size, uint8_t* out, std::size_t outSize, Walk walk) {
    if (out == nullptr || outSize < size) return false;
    bool fits = true;
    walk(block, layout, [&](auto& field, std::size_t width) { fits = fits && FitsWidth(field, width); });
    if (!fits) return false;
    std::size_t at = 0;
    walk(block, layout, [&](auto& field, std::size_t width) {
        PutLE(out + at, width, static_cast<uint64_t>(field));
        at += width;
    });
    return true;
}

template <class Block, class Walk>
bool Unpack(const uint8_t* in, std::size_t size, std::size_t expected, BlockLayout layout, Block& block, Walk walk) {
    if (in == nullptr || size != expected) return false;
    Block result;
    std::size_t at = 0;
    walk(result, layout, [&](auto& field, std::size_t width) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(GetLE(in + at, width));
        at += width;
    });
    block = result;
    return true;
}

}  // namespace

bool PackControllerBlock(const ControllerBlock& block, BlockLayout layout, uint8_t* out, std::size_t outSize) {
    return Pack(block, layout, ControllerBlockSize(layout), out, outSize,
                [](ControllerBlock& b, BlockLayout l, auto&& v) { VisitControllerFields(b, l, v); });
}

bool UnpackControllerBlock(const uint8_t* in, std::size_t size, BlockLayout layout, ControllerBlock& block) {
    return Unpack(in, size, ControllerBlockSize(layout), layout, block,
                  [](ControllerBlock& b, BlockLayout l, auto&& v) { VisitControllerFields(b, l, v); });
}

bool PackScsiBlock(const ScsiBlock& block, BlockLayout layout, uint8_t* out, std::size_t outSize) {
    return Pack(block, layout, ScsiBlockSize(layout), out, outSize,
                [](ScsiBlock& b, BlockLayout l, auto&& v) { VisitScsiFields(b, l, v); });
}

bool UnpackScsiBlock(const uint8_t* in, std::size_t size, BlockLayout layout, ScsiBlock& block) {
    return Unpack(in, size, ScsiBlockSize(layout), layout, block,
                  [](ScsiBlock& b, BlockLayout l, auto&& v) { VisitScsiFields(b, l, v); });
}

}  // namespace Access
