#pragma once
#include "core/Types.h"

#include <string>

namespace Core {

// The result of an operation. 1 good, 0 failure with a description, 2 the device is stale,
// 3 the operation does not apply, 4 to 11 controller command failures, 801 host-mode lookup.
class Status {
public:
    enum : int {
        Failure = 0,
        Good = 1,
        Stale = 2,
        NotApplicable = 3,
        HostModeLookupFailed = 801,
    };

    explicit Status(int value = Failure, std::string description = std::string())
        : value_(value), description_(std::move(description)) {}
    virtual ~Status() = default;

    int getValue() const { return value_; }
    const std::string& getDescription() const { return description_; }
    bool isGood() const { return value_ == Good; }

    void setValue(int value) { value_ = value; }
    void setDescription(std::string description) { description_ = std::move(description); }

private:
    int value_;
    std::string description_;
};

inline StatusPtr MakeStatus(int value, std::string description = std::string()) {
    return boost::make_shared<Status>(value, std::move(description));
}

}  // namespace Core
