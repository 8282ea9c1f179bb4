/*
 * Re-adds the root's current children and returns Good, without probing for new ones.
 */
#include "schema/RootDiscovery.h"

namespace Operations {

Core::StatusPtr RootDiscovery::Visit(Schema::ModRoot& root) {
    for (const Core::DevicePtr& child : root.Children()) root.AddChild(child);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
