/*
 * Carries a SCSIDevice request to the platform's pass-through call and copies the outcome back,
 * using the path and SCSI address settled at construction.
 */
#include "access/WindowsSCSIDevice.h"

WindowsSCSIDevice::WindowsSCSIDevice(const std::string& path) : path_(path) {
    if (!Platform::ScsiGetAddress(path_, address_)) address_ = Platform::ScsiAddress();
}

bool WindowsSCSIDevice::Send(ScsiRequest& request) {
    Platform::PassThroughRequest p;
    p.commandBlock = request.commandBlock;
    p.commandBlockLength = request.commandBlockLength;
    p.dataIn = request.direction == 0;
    p.data = request.data;
    p.dataLength = request.dataLength;
    p.sense = request.sense;
    p.senseLength = request.senseLength;
    // On failure the request's status and sense length stay as the caller set them.
    if (!Platform::ScsiPassThroughDirect(path_, address_, p)) return false;
    request.scsiStatus = p.scsiStatus;
    // Replaces the length passed in with the one the platform left.
    request.senseLength = p.senseLength;
    return true;
}

bool WindowsSCSIDevice::Rescan() { return Platform::ScsiRescanBus(path_); }
