#include "schema/Roots.h"

#include "schema/ModRoot.h"

namespace Core {

namespace {
boost::shared_ptr<Schema::ModRoot> MakeRoot() {
    auto root = boost::make_shared<Schema::ModRoot>();
    root->SetSelf(root);
    return root;
}
}  // namespace

// One translation unit, so the two are created in this order and destroyed in the reverse.
boost::shared_ptr<Schema::ModRoot> TheModRoot = MakeRoot();
DevicePtr TheStorageRoot;

}  // namespace Core
