/*
 * Turns request blocks into packed little-endian bytes and back. The public functions choose the
 * size for a layout, Pack and Unpack turn the run-time layout into a template argument, and PackAs
 * and UnpackAs run the field walk with a callback that moves one field and advances the offset. A
 * field added to a walk must also be counted in the block size in the header, since the callbacks
 * do not check the offset against the buffer.
 */
#include "access/RequestBlocks.h"

#include "access/ByteOrder.h"

#include <type_traits>

namespace Access {
namespace {

// Walks the fields of a block in order, giving each with its width. Pack and unpack share
// the walk so the two can never disagree on an offset; the layout is a constant of the walk,
// so every width is one and each field packs in a few moves.
template <BlockLayout Layout, class Visit>
void VisitControllerFields(ControllerBlock& b, Visit&& visit) {
    // With 4-byte addresses the data address is at 6, the sense address at 18 and the location at
    // 29, ending at 33; with 8-byte ones they are at 6, 22 and 37, ending at 41.
    constexpr std::size_t a = AddressWidth(Layout);
    // Packs as zero; on unpacking it takes the bytes read there, which are then dropped.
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

// The status comes before the sense address here, not after the sense length as in the controller
// block. The fixed widths add up to 20, to which three addresses are added.
template <BlockLayout Layout, class Visit>
void VisitScsiFields(ScsiBlock& b, Visit&& visit) {
    constexpr std::size_t a = AddressWidth(Layout);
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

// A function template cannot be passed as a template argument, so the walk is wrapped in a type
// that can.
struct ControllerWalk {
    template <BlockLayout Layout, class Visit>
    static void Walk(ControllerBlock& b, Visit&& visit) {
        VisitControllerFields<Layout>(b, visit);
    }
};

struct ScsiWalk {
    template <BlockLayout Layout, class Visit>
    static void Walk(ScsiBlock& b, Visit&& visit) {
        VisitScsiFields<Layout>(b, visit);
    }
};

// Width 8 is answered first because shifting a 64-bit value by 64 is undefined. For width 4,
// 0x100000000 shifted by 32 leaves 1 and does not fit.
bool FitsWidth(uint64_t v, std::size_t width) { return width >= 8 || (v >> (8 * width)) == 0; }

template <class Walker, BlockLayout Layout, class Block>
bool PackAs(Block block, std::size_t size, uint8_t* out, std::size_t outSize) {
    if (out == nullptr || outSize < size) return false;
    bool fits = true;
    // A first walk only checks and a second one writes, so a value that does not fit leaves `out`
    // untouched.
    Walker::template Walk<Layout>(block, [&](auto& field, std::size_t width) { fits = fits && FitsWidth(field, width); });
    if (!fits) return false;
    std::size_t at = 0;
    Walker::template Walk<Layout>(block, [&](auto& field, std::size_t width) {
        PutLE(out + at, width, static_cast<uint64_t>(field));
        at += width;
    });
    return true;
}

template <class Walker, BlockLayout Layout, class Block>
bool UnpackAs(const uint8_t* in, std::size_t size, std::size_t expected, Block& block) {
    if (in == nullptr || size != expected) return false;
    Block result;
    std::size_t at = 0;
    Walker::template Walk<Layout>(result, [&](auto& field, std::size_t width) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(GetLE(in + at, width));
        at += width;
    });
    block = result;
    return true;
}

template <class Walker, class Block>
bool Pack(const Block& block, BlockLayout layout, std::size_t size, uint8_t* out, std::size_t outSize) {
    return layout == BlockLayout::Wide ? PackAs<Walker, BlockLayout::Wide>(block, size, out, outSize)
                                       : PackAs<Walker, BlockLayout::Narrow>(block, size, out, outSize);
}

template <class Walker, class Block>
bool Unpack(const uint8_t* in, std::size_t size, std::size_t expected, BlockLayout layout, Block& block) {
    return layout == BlockLayout::Wide ? UnpackAs<Walker, BlockLayout::Wide>(in, size, expected, block)
                                       : UnpackAs<Walker, BlockLayout::Narrow>(in, size, expected, block);
}

}  // namespace

bool PackControllerBlock(const ControllerBlock& block, BlockLayout layout, uint8_t* out, std::size_t outSize) {
    return Pack<ControllerWalk>(block, layout, ControllerBlockSize(layout), out, outSize);
}

bool UnpackControllerBlock(const uint8_t* in, std::size_t size, BlockLayout layout, ControllerBlock& block) {
    return Unpack<ControllerWalk>(in, size, ControllerBlockSize(layout), layout, block);
}

bool PackScsiBlock(const ScsiBlock& block, BlockLayout layout, uint8_t* out, std::size_t outSize) {
    return Pack<ScsiWalk>(block, layout, ScsiBlockSize(layout), out, outSize);
}

bool UnpackScsiBlock(const uint8_t* in, std::size_t size, BlockLayout layout, ScsiBlock& block) {
    return Unpack<ScsiWalk>(in, size, ScsiBlockSize(layout), layout, block);
}

}  // namespace Access
