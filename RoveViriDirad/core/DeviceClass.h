#pragma once
#include "core/Device.h"

#include <cstdint>
#include <string>

// Kept in namespace Schema with the device classes it serves; it sits in core because the
// generic device of core carries it too.
namespace Schema {

// The validity byte every device class carries.
class DeviceValidity {
public:
    DeviceValidity() = default;
    DeviceValidity(const DeviceValidity&) {}
    DeviceValidity& operator=(const DeviceValidity&) { return *this; }
    ~DeviceValidity() { byte_ = Core::kDeadByte; }
    bool ValidByte() const { return byte_ == Core::kValidByte; }

private:
    unsigned char byte_ = Core::kValidByte;
};

// "%u" of an object's address, the name part of devices named after themselves.
std::string AddressText(const void* object);

}  // namespace Schema
