// SCSI pass-through on Windows: the disk's device path opened for each request.
#include "platform/ScsiPassThrough.h"

#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstring>

namespace Platform {
namespace {

// Passed to the driver as the limit for one command; the calling thread blocks until the command
// ends or this time runs out.
constexpr ULONG kTimeoutSeconds = 200;

// The request, then its sense bytes, as one buffer for the I/O control.
struct PassThroughBuffer {
    SCSI_PASS_THROUGH_DIRECT request;
    // Never read or set by name: it only separates the request from the sense bytes. In a 32-bit
    // build it moves them from offset 44 to 48.
    ULONG alignment;
    UCHAR sense[32];
};

#if !defined(_WIN64)
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44, "pass-through request of a 32-bit build");
static_assert(offsetof(PassThroughBuffer, sense) == 48 && sizeof(PassThroughBuffer) == 80,
              "pass-through buffer of a 32-bit build");
#endif

// Pass-through requests need a handle with both read and write access. Sharing both lets the open
// succeed while others have the disk open in the same way.
HANDLE Open(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING, nullptr);
}

}  // namespace

// The result goes to a local structure first, so address is unchanged when the open or the request
// fails.
bool ScsiGetAddress(const std::string& path, ScsiAddress& address) {
    HANDLE h = Open(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    SCSI_ADDRESS a;
    std::memset(&a, 0, sizeof a);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a, &returned, nullptr);
    CloseHandle(h);
    if (!ok) return false;
    address.length = a.Length;
    address.portNumber = a.PortNumber;
    address.pathId = a.PathId;
    address.targetId = a.TargetId;
    address.lun = a.Lun;
    return true;
}

bool ScsiPassThroughDirect(const std::string& path, const ScsiAddress& address, PassThroughRequest& request) {
    // Checked before the disk is opened: a longer command would make the memcpy below run past the
    // fixed Cdb array.
    if (request.commandBlockLength > sizeof(SCSI_PASS_THROUGH_DIRECT::Cdb)) return false;
    HANDLE h = Open(path);
    if (h == INVALID_HANDLE_VALUE) return false;

    PassThroughBuffer buffer;
    std::memset(&buffer, 0, sizeof buffer);
    SCSI_PASS_THROUGH_DIRECT& r = buffer.request;
    r.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    // The port number is not passed on, as the structure has no field for it; the opened path
    // already selects the device.
    r.PathId = address.pathId;
    r.TargetId = address.targetId;
    r.Lun = address.lun;
    r.CdbLength = request.commandBlockLength;
    // Offers the driver no more sense space than both buffers have: a caller's 64 becomes 32,
    // while 18 stays 18.
    r.SenseInfoLength = static_cast<UCHAR>(request.senseLength < sizeof buffer.sense ? request.senseLength
                                                                                     : sizeof buffer.sense);
    r.DataIn = request.dataIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    r.DataTransferLength = request.dataLength;
    r.TimeOutValue = kTimeoutSeconds;
    // The data moves directly to or from the caller's memory and is not copied through buffer. The
    // call is synchronous, so that memory is needed only until it returns.
    r.DataBuffer = request.data;
    r.SenseInfoOffset = offsetof(PassThroughBuffer, sense);
    std::memcpy(r.Cdb, request.commandBlock, request.commandBlockLength);

    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &buffer, sizeof buffer, &buffer,
                                    sizeof buffer, &returned, nullptr);
    CloseHandle(h);
    // Only a request that could not be carried out ends here, with the caller's status and sense
    // untouched. A command the disk answered with an error status still returns true.
    if (!ok) return false;

    request.scsiStatus = r.ScsiStatus;
    // The driver may have changed the length, so it is limited again by both buffers before the
    // copy. The caller gets the resulting length even when it gave no sense buffer.
    uint32_t sense = r.SenseInfoLength;
    if (sense > sizeof buffer.sense) sense = sizeof buffer.sense;
    if (sense > request.senseLength) sense = request.senseLength;
    if (request.sense != nullptr) std::memcpy(request.sense, buffer.sense, sense);
    request.senseLength = sense;
    return true;
}

bool ScsiRescanBus(const std::string& path) {
    HANDLE h = Open(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, IOCTL_SCSI_RESCAN_BUS, nullptr, 0, nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    return ok != FALSE;
}

}  // namespace Platform
