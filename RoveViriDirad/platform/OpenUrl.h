#pragma once
// Opens a web address in the desktop's default browser.
#include <string>

namespace Platform {

// Hands `url` to the desktop's opener as one argument, never through a shell; false when the
// opener could not be started. The caller builds the address from checked parts.
bool OpenUrl(const std::string& url);

}  // namespace Platform
