#include "operations/discovery/LogicalDriveDiscoveryA.h"

#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/discovery/LogicalDriveObjects.h"
#include "schema/Drives.h"
#include "schema/ArrayController.h"

namespace Operations {

Core::StatusPtr LogicalDriveDiscoveryA::Visit(Schema::Array& array) {
    const StringList numbers(array.LogicalDriveList(), true);
    if (numbers.empty()) return Core::MakeStatus(Core::Status::Good);
    auto controller = boost::dynamic_pointer_cast<Schema::ArrayController>(Core::NearestOfType(array, "arraycontroller"));
    const std::map<uint8_t, uint32_t> objects =
        controller ? LogicalDriveObjectsByNumber(controller->Handle()) : std::map<uint8_t, uint32_t>();
    // A drive the walk missed this time keeps the object it was found with: a lost answer of the
    // library must not make it a different drive.
    std::map<uint8_t, uint32_t> known;
    for (const Core::DevicePtr& child : array.Children())
        if (auto drive = boost::dynamic_pointer_cast<Schema::LogicalDrive>(child)) known.emplace(drive->DriveNumber(), drive->Handle());
    for (const std::string& item : numbers) {
        const uint8_t n = FromString<uint8_t>(item);
        auto object = objects.find(n);
        uint32_t handle = object == objects.end() ? 0u : object->second;
        if (handle == 0)
            if (auto k = known.find(n); k != known.end()) handle = k->second;
        auto drive = boost::make_shared<Schema::LogicalDrive>(handle, n);
        drive->SetAttribute("Type", "logicaldrive");
        drive->SetAttribute("DriveNumber", item);
        array.AddChild(drive);
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
