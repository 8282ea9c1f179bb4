#pragma once

namespace Core {

// Registers every operation prototype with the registry of each device class it serves, in the
// fixed order that decides how devices list, refresh and re-enumerate their operations. Runs
// once per process; later calls return at once.
void InitializeModule();
void RegisterOperations();
void RegisterAdditionalOperations();

}  // namespace Core
