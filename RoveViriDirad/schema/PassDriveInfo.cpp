#include "schema/PassDriveInfo.h"

namespace Schema {

void PassDriveInfo::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_.Start();
    survey_.reset();
}

void PassDriveInfo::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_.End();
    survey_.reset();
}

boost::shared_ptr<DriveInfo> PassDriveInfo::Get() {
    bool shared = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shared = pass_.IsThisThread();
        if (shared && survey_) return survey_;
    }
    // Surveyed without the lock: a thread asking meanwhile never waits for it. Only this thread
    // ends the pass it runs, so the pass is still running when the survey is kept.
    boost::shared_ptr<DriveInfo> survey = CreateDriveInfo();
    if (shared) {
        std::lock_guard<std::mutex> lock(mutex_);
        survey_ = survey;
    }
    return survey;
}

}  // namespace Schema
