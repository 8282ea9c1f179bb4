#include "schema/PassAnswers.h"

#include "access/BmicCatalogue.h"

#include <cstring>

namespace Schema {

void PassAnswers::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_.Start();
    answers_.clear();
}

void PassAnswers::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_.End();
    answers_.clear();
}

bool PassAnswers::Kept(const BmicRequest& request) {
    if (request.direction != 0 || request.data == nullptr || request.dataLength == 0) return false;
    switch (request.opcode) {
    case IdentifyPhyDrv::kOpcode:
    case SenseLogDrvStatus::kOpcode:
    case SenseLogDrvConfiguration::kOpcode:
    case ReadLogDrv::kOpcode:
    case SenseSurfStatus::kOpcode: return true;
    default: return false;
    }
}

PassAnswers::Key PassAnswers::KeyOf(const BmicRequest& request) {
    return Key(request.opcode, request.parameter, request.unit, request.location, request.dataLength);
}

bool PassAnswers::Replay(BmicRequest& request) {
    if (!Kept(request)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pass_.IsThisThread()) return false;
    const auto it = answers_.find(KeyOf(request));
    if (it == answers_.end()) return false;
    std::memcpy(request.data, it->second.data(), it->second.size());
    request.completionCode = 0;
    request.scsiStatus = 0;
    request.senseLength = 0;
    return true;
}

void PassAnswers::Keep(const BmicRequest& request, bool delivered) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.direction != 0) {
        answers_.clear();
        return;
    }
    if (!delivered || !Kept(request) || !pass_.IsThisThread()) return;
    if (request.completionCode != 0 || request.scsiStatus != 0 || request.senseLength != 0) return;
    const auto* data = static_cast<const uint8_t*>(request.data);
    answers_[KeyOf(request)].assign(data, data + request.dataLength);
}

}  // namespace Schema
