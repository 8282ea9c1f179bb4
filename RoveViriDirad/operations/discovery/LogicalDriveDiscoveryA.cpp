#include "operations/discovery/LogicalDriveDiscoveryA.h"

#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/discovery/LogicalDriveObjects.h"
#include "schema/Drives.h"
#include "schema/ArrayController.h"

#include <map>
#include <vector>

namespace Operations {

Core::StatusPtr LogicalDriveDiscoveryA::Visit(Schema::Array& array) {
    const StringList numbers(array.LogicalDriveList(), true);
    if (numbers.empty()) return Core::MakeStatus(Core::Status::Good);
    auto controller = boost::dynamic_pointer_cast<Schema::ArrayController>(Core::NearestOfType(array, "arraycontroller"));
    const LogicalDriveObjectList objects = controller ? LogicalDriveObjectsByNumber(controller->Handle()) : LogicalDriveObjectList();
    std::vector<uint8_t> drives;
    std::vector<uint32_t> handles;
    bool missed = false;
    for (const std::string& item : numbers) {
        drives.push_back(FromString<uint8_t>(item));
        handles.push_back(HandleOf(objects, drives.back()));
        missed = missed || handles.back() == 0;
    }
    // A drive the walk missed this time keeps the object it was found with: a lost answer of the
    // library must not make it a different drive.
    if (missed) {
        std::map<uint8_t, uint32_t> known;
        for (const Core::DevicePtr& child : array.Children())
            if (auto drive = boost::dynamic_pointer_cast<Schema::LogicalDrive>(child)) known.emplace(drive->DriveNumber(), drive->Handle());
        for (std::size_t i = 0; i < drives.size(); ++i)
            if (handles[i] == 0)
                if (auto k = known.find(drives[i]); k != known.end()) handles[i] = k->second;
    }
    for (std::size_t i = 0; i < drives.size(); ++i) {
        auto drive = boost::make_shared<Schema::LogicalDrive>(handles[i], drives[i]);
        drive->SetAttribute("Type", "logicaldrive");
        drive->SetAttribute("DriveNumber", numbers[i]);
        array.AddChild(drive);
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
