/*
 * Runs one SCSI command: Execute lends it a zeroed sense buffer, lets Submit do the exchange, and
 * keeps the status and sense codes for later reading.
 */
#include "access/ScsiCommand.h"

#include <array>

bool ScsiCommand::Execute(SCSIDevice& device) {
    std::array<uint8_t, 32> sense{};
    ScsiRequest request;
    request.sense = sense.data();
    request.senseLength = static_cast<uint32_t>(sense.size());
    scsiStatus_ = senseKey_ = asc_ = qualifier_ = 0;

    const bool ok = Submit(device, request);

    if (request.scsiStatus != 0) {
        scsiStatus_ = request.scsiStatus;
        // The key is the low half of byte 2, so 0x65 gives 5. Sense bytes that were never filled
        // in read as 0.
        senseKey_ = sense[2] & 0x0F;
        asc_ = sense[12];
        qualifier_ = sense[13];
    }
    return ok;
}

bool ScsiCommand::Send(SCSIDevice& device, ScsiRequest& request, const uint8_t* cdb, uint8_t cdbLength,
                       uint32_t direction, void* data, uint32_t length) {
    request.direction = direction;
    request.commandBlock = cdb;
    request.commandBlockLength = cdbLength;
    request.data = data;
    request.dataLength = length;
    return device.Send(request) && request.scsiStatus == 0;
}
