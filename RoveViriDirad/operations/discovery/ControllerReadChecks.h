#pragma once
// The checks at the end of the controller read that disable a controller that must not be
// configured.
#include "schema/ArrayController.h"

namespace Operations {

// The checks, in their order.
void RunControllerReadChecks(Schema::ArrayController& controller);

}  // namespace Operations
