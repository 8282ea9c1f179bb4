// The library's loader entry on Linux: when the engine is loaded and unloaded it readies the
// information-manager library, as the Windows entry does on every loader notification.
#include "access/quillon.h"

namespace {

__attribute__((constructor)) void OnLoad() { QuillonInitStatus(); }
__attribute__((destructor)) void OnUnload() { QuillonInitStatus(); }

}  // namespace
