#pragma once
// The process-wide root, alive from load to unload, and the host system below it (empty until
// the device factory creates it).
#include "core/Types.h"

namespace Schema {
class ModRoot;
}

namespace Core {

extern boost::shared_ptr<Schema::ModRoot> TheModRoot;
extern DevicePtr TheStorageRoot;

}  // namespace Core
