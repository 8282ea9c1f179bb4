#pragma once
// Writing what a read found: a read owns its attributes and leaves each one either set to what
// it found this time or removed, so a value that went away never stays behind.
#include "core/Device.h"

#include <string_view>

namespace Operations {

// The value when there is one, else no attribute. Setting a value that is already there
// changes nothing, where removing it first would rebuild it.
inline void SetOrRemove(Core::Device& device, std::string_view name, std::string_view value) {
    if (value.empty())
        device.RemoveAttribute(name);
    else
        device.SetAttribute(name, value);
}

// "True" when the flag is set, else no attribute.
inline void SetTrueOrRemove(Core::Device& device, std::string_view name, bool flag) {
    if (flag)
        device.SetAttribute(name, "True");
    else
        device.RemoveAttribute(name);
}

}  // namespace Operations
