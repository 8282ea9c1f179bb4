#pragma once
// The survey of the system's disks and volumes (CreateDriveInfo) that the operating-system drive
// reads of one host pass share (Core::Device::PassStarts of the host system): taken on the first
// read that needs it, on the pass's thread, and dropped when the pass ends. Any other thread
// gets a survey of its own, and so does every read outside a pass.
#include "access/DriveInfo.h"
#include "schema/PassThread.h"

#include <boost/shared_ptr.hpp>

#include <mutex>

namespace Schema {

class PassDriveInfo {
public:
    void Start();
    void End();
    boost::shared_ptr<DriveInfo> Get();

private:
    std::mutex mutex_;
    PassThread pass_;
    boost::shared_ptr<DriveInfo> survey_;
};

}  // namespace Schema
