#pragma once
// Host descriptions: JSON text that builds a Host. A description that is malformed or
// inconsistent gives an error naming the source and the place, and no host.
#include "sim/hardware/Model.h"

#include <memory>
#include <string>

namespace Sim {

// `source` names the text in error messages (a file path or "built-in default host").
std::unique_ptr<Host> LoadHostText(const std::string& text, const std::string& source, std::string& error);
std::unique_ptr<Host> LoadHostFile(const std::string& path, std::string& error);
// The description built into the library.
const std::string& DefaultHostText();

}  // namespace Sim
