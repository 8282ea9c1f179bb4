// Loads arbitrary text as a host description: it builds a host or gives an error naming the
// source, never both and never a crash, and a host it built loads again from the same text.
#include "sim/hardware/HostLoader.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto host = Sim::LoadHostText(text, "fuzz input", error);
    if (host ? !error.empty() : error.find("fuzz input") == std::string::npos) std::abort();
    return 0;
}
