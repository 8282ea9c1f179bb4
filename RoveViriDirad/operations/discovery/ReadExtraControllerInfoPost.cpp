#include "operations/discovery/ReadExtraControllerInfoPost.h"

#include "core/DeviceFinder.h"
#include "core/TextFormat.h"

namespace Operations {

Core::StatusPtr ReadExtraControllerInfoPost::Visit(Schema::ArrayController& c) {
    Core::DevicePtr self = c.weak_from_this().lock();
    if (!self) return Core::MakeStatus(Core::Status::Good);
    DeviceFinder finder(self);
    finder.Add(Core::Attribute("Type", "logicaldrive"));
    Core::DeviceList drives;
    finder.findAll(drives);
    // A drive of an array this pass did not find again is on its way out.
    drives = StillHeld(self, drives);
    for (const Core::DevicePtr& d : drives) {
        if (FromString<uint8_t>(d->getValueFor("ConfigModMajorVersion")) > 8) {
            Schema::ArrayController::DisableController(c, "NeedUpdatedConfigModVersion");
            break;
        }
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
