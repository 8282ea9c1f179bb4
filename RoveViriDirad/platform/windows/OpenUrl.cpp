#include "platform/OpenUrl.h"

#include <windows.h>
#include <shellapi.h>

namespace Platform {

bool OpenUrl(const std::string& url) {
    // The "open" verb of the shell's association for the address; no command line is built.
    const HINSTANCE result = ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace Platform
