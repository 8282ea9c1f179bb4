/*
 * Checks the list type and hands it with the controller list to a static setting of
 * ArrayController, so no single device is changed.
 */
#include "operations/config/SetAllowedControllerDiscovery.h"

#include "schema/ArrayController.h"

namespace Operations {

Core::StatusPtr SetAllowedControllerDiscovery::Visit(Schema::System&) {
    // Any other type would make discovery refuse every controller.
    const std::string type = getArgument("ControllerListType");
    // The comparison is exact: an empty type or "enable" is refused before the setting is touched.
    if (type != "Enable" && type != "Disable")
        return Core::MakeStatus(Core::Status::Failure,
                                "ControllerListType must be \"Enable\" or \"Disable\", not \"" + type + "\"");
    Schema::ArrayController::SetAllowedControllers(type, getArgument("ControllerList"));
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
