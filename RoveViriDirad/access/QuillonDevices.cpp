/*
 * Carries BMIC and SCSI requests to the library as packed blocks. Each Send copies the request
 * into a block, packs it into a local buffer, passes that buffer to QuillonControlObject and
 * unpacks the answer from the same bytes. The two differ in what true means: for BMIC that the
 * exchange took place, for SCSI that the command also succeeded.
 */
#include "access/QuillonDevices.h"

#include "access/RequestBlocks.h"
#include "access/quillon.h"

#include <algorithm>

using namespace Access;

namespace {

uint32_t BmicMode(uint32_t direction) { return direction == 0 ? 1 : direction == 1 ? 2 : 3; }

// A device may claim more sense bytes than the buffer holds; never pass that on.
uint32_t ClampSense(uint32_t reported, uint32_t capacity) { return std::min(reported, capacity); }

}  // namespace

bool QuillonBMICDevice::Send(BmicRequest& request) {
    ControllerBlock block;
    block.opcode = request.opcode;
    block.parameter = request.parameter;
    block.unit = request.unit;
    block.dataAddress = AddressOf(request.data);
    block.dataLength = request.dataLength;
    block.senseAddress = AddressOf(request.sense);
    block.senseLength = request.senseLength;
    block.location = request.location;

    uint8_t wire[kMaxControllerBlockSize] = {};
    // 41 bytes in a 64-bit build and 33 in a 32-bit one; the buffer has room for either, but only
    // this size is passed on.
    constexpr std::size_t size = ControllerBlockSize(kNativeBlockLayout);
    if (!PackControllerBlock(block, kNativeBlockLayout, wire, sizeof wire)) return false;
    if (QuillonControlObject(handle_, QuillonControlBmic, BmicMode(request.direction), wire, size, 0, 0) != QuillonOk)
        return false;

    ControllerBlock answer;
    if (!UnpackControllerBlock(wire, size, kNativeBlockLayout, answer)) return false;
    request.scsiStatus = answer.scsiStatus;
    // The request still holds the buffer size here, so a report of 96 bytes for a 32-byte buffer
    // becomes 32.
    request.senseLength = ClampSense(answer.senseLength, request.senseLength);
    request.completionCode = answer.completionCode;
    return true;
}

bool QuillonSCSIDevice::Send(ScsiRequest& request) {
    ScsiBlock block;
    block.commandBlockAddress = AddressOf(request.commandBlock);
    block.commandBlockLength = request.commandBlockLength;
    block.dataAddress = AddressOf(request.data);
    block.dataLength = request.dataLength;
    block.senseAddress = AddressOf(request.sense);
    block.senseLength = request.senseLength;

    uint8_t wire[kMaxScsiBlockSize] = {};
    constexpr std::size_t size = ScsiBlockSize(kNativeBlockLayout);
    if (!PackScsiBlock(block, kNativeBlockLayout, wire, sizeof wire)) return false;
    const QuillonCode code =
        QuillonControlObject(handle_, QuillonControlScsi, request.direction == 0 ? 1 : 2, wire, size, 0, 0);

    ScsiBlock answer;
    // The answer is unpacked even when the call failed, so the status and sense length reach the
    // caller, which reads them whatever this returns.
    UnpackScsiBlock(wire, size, kNativeBlockLayout, answer);
    request.scsiStatus = answer.scsiStatus;
    request.senseLength = ClampSense(answer.senseLength, request.senseLength);
    return code == QuillonOk && answer.completion == 0 && answer.scsiStatus == 0;
}

bool QuillonSCSIDevice::Rescan() {
    const uint8_t zeros[10] = {};
    return QuillonSetObjectInfo(handle_, QuillonInfoBusRescan, 0, zeros, sizeof zeros) == QuillonOk;
}
