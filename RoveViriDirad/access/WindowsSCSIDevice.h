#pragma once
// The SCSI transport to an operating-system disk through pass-through, by its device path
// ("\\.\PhysicalDrive" and the disk number). The path is opened anew for every request.
#include "access/SCSIDevice.h"
#include "platform/ScsiPassThrough.h"

#include <string>

class WindowsSCSIDevice : public SCSIDevice {
public:
    // Reads the disk's SCSI address; all zero when that fails.
    explicit WindowsSCSIDevice(const std::string& path);

    // True when the pass-through was carried out; the SCSI status is the command's to judge.
    bool Send(ScsiRequest& request) override;
    bool Rescan() override;

    const std::string& GetPath() const { return path_; }
    const Platform::ScsiAddress& GetAddress() const { return address_; }

private:
    std::string path_;
    Platform::ScsiAddress address_;
};
