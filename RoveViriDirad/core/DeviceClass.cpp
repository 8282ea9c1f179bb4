/*
 * Turns an object's address into decimal text.
 */
#include "core/DeviceClass.h"

#include <charconv>

namespace Schema {

std::string AddressText(const void* object) {
    // A 64-bit address has at most 20 digits, so the conversion always fits.
    char buffer[32];
    auto value = reinterpret_cast<std::uintptr_t>(object);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace Schema
