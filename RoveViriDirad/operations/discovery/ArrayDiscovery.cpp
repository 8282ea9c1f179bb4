/*
 * Reads the configuration and status of each logical drive object on a controller, decodes them
 * into joined drive lists and groups logical drives with equal data lists into one array. The
 * arrays are gathered in a local vector, get their letters by comparison with the controller's
 * present children, and only then become children themselves. The data and spare lists merged
 * along the way are taken off the attached drives to give the unassigned ones.
 */
#include "operations/discovery/ArrayDiscovery.h"

#include "access/BmicCatalogue.h"
#include "access/DriveMaps.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/discovery/LogicalDriveObjects.h"
#include "operations/discovery/ReadAttributes.h"

#include <set>

namespace Operations {

namespace {

void SetJoined(Core::Device& d, const std::string& name, const StringList& list) { SetOrRemove(d, name, list.Join()); }

}  // namespace

Core::FilterPtr ArrayDiscovery::GetFilter() const { return boost::make_shared<Core::FilterControllerStatus>(); }

ArrayDiscovery::DriveSets ArrayDiscovery::DecodeDriveSets(const _LOGICAL_DRIVE_CONFIG& config, bool bigMaps,
                                                          const _LOGICAL_DRIVE_STATUS& status) {
    DriveSets sets;
    sets.data = Access::ReadDriveMap(config, _LOGICAL_DRIVE_CONFIG::kDataMask, _LOGICAL_DRIVE_CONFIG::kDataBitmap, bigMaps).Join();
    sets.spare = Access::ReadDriveMap(config, _LOGICAL_DRIVE_CONFIG::kSpareMask, _LOGICAL_DRIVE_CONFIG::kSpareBitmap, bigMaps).Join();
    // The two numbers stand where the mask and bitmap constants stand in the calls above, so the
    // same bigMaps choice governs the configuration and the status record.
    sets.failed = Access::ReadDriveMap(status, 1, 539, bigMaps).Join();
    sets.activeSpare = Access::ReadDriveMap(status, 494, 827, bigMaps).Join();
    // The value 1 alone counts as failed; every other state of the logical drive leaves the flag
    // false.
    sets.logicalDriveFailed = status.U8(0) == 1;
    return sets;
}

// Logical drives are matched by the text of their joined data lists. This works because every list
// comes from DecodeDriveSets in bit order; the same drives joined in another order would make a
// second array.
void ArrayDiscovery::FindOrCreateArray(std::vector<ArrayPtr>& arrays, uint8_t logicalDrive, const DriveSets& sets) {
    for (const ArrayPtr& array : arrays) {
        if (array->DataDriveList() != sets.data) continue;
        array->AddLogicalDrive(logicalDrive, sets.logicalDriveFailed);
        array->AddSpareDrives(sets.spare);
        array->AddActiveSpares(sets.activeSpare);
        return;
    }
    // The number is just the position in this pass and is provisional: AssignLetters replaces it
    // for an array that matches no present child.
    auto array = boost::make_shared<Schema::Array>(static_cast<uint16_t>(arrays.size()), logicalDrive, sets.data,
                                                   sets.failed, sets.logicalDriveFailed);
    array->AddSpareDrives(sets.spare);
    array->AddActiveSpares(sets.activeSpare);
    arrays.push_back(array);
}

// An array found again keeps its letter; a new one takes the lowest letter that no array of the
// controller holds, so two arrays never share a name. Arrays marked stale by a re-enumeration
// and not found again are on their way out and hold none.
void ArrayDiscovery::AssignLetters(Schema::ArrayController& controller, const std::vector<ArrayPtr>& arrays) {
    std::vector<boost::shared_ptr<Schema::Array>> existing;
    for (const Core::DevicePtr& child : controller.Children())
        if (auto array = boost::dynamic_pointer_cast<Schema::Array>(child)) existing.push_back(array);

    std::set<std::string> held;
    std::vector<ArrayPtr> fresh;
    std::set<const Schema::Array*> matched;
    for (const ArrayPtr& found : arrays) {
        const Schema::Array* twin = nullptr;
        for (const auto& e : existing)
            if (found->IsSame(*e)) {
                twin = e.get();
                break;
            }
        if (twin) {
            held.insert(twin->Letter());
            matched.insert(twin);
        } else {
            fresh.push_back(found);
        }
    }
    // An array that this pass did not find but that is not stale still keeps its letter from being
    // given away.
    for (const auto& e : existing)
        if (!matched.count(e.get()) && !e->IsStale()) held.insert(e->Letter());

    // The search never needs to go back, since all lower letters are held by then. With
    // LetterFor(0) and LetterFor(2) held, two new arrays get the numbers 1 and 3.
    uint16_t next = 0;
    for (const ArrayPtr& array : fresh) {
        while (held.count(Schema::Array::LetterFor(next))) ++next;
        array->SetNumber(next);
        held.insert(array->Letter());
    }
}

Core::StatusPtr ArrayDiscovery::Visit(Schema::ArrayController& c) {
    const bool bigMaps = c.hasAttributeValue("UsingBigDriveMap", "True");
    StringList data(false), spares(false);
    std::vector<ArrayPtr> arrays;

    std::size_t configuredObjects = 0;
    for (const auto& object : LogicalDriveObjectsByNumber(c.Handle())) {
        const uint8_t n = object.first;
        SenseLogicalDriveCommand<SenseLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> config(0, n, 0);
        SenseLogicalDriveCommand<SenseLogDrvStatus, _LOGICAL_DRIVE_STATUS> status(0, n, 0);
        if (!config.Execute(c)->isGood()) continue;
        // Counted before the status result is judged, so a configured drive whose status read
        // fails does not by itself lead to a rescan below. With a LogicalDriveCount of 3 and two
        // configured objects, the rescan is asked for.
        if (config.GetPayload().IsConfigured()) ++configuredObjects;
        if (!status.Execute(c)->isGood()) continue;
        if (!config.GetPayload().IsConfigured()) continue;

        const DriveSets sets = DecodeDriveSets(config.GetPayload(), bigMaps, status.GetPayload());
        data.Merge(StringList(sets.data, false));
        spares.Merge(StringList(sets.spare, false));
        FindOrCreateArray(arrays, n, sets);
    }

    // The controller holds more logical drives than the library shows (a rescan after a create
    // failed, say): without a rescan they would stay hidden, so one is asked for, and the next
    // pass finds them.
    if (c.hasAttribute("LogicalDriveCount") && FromString<uint32_t>(c.getValueFor("LogicalDriveCount")) > configuredObjects)
        c.Rescan();

    // Letters come before AddChild because AssignLetters takes the controller's children as the
    // arrays known earlier; arrays added first would be found as their own twins.
    AssignLetters(c, arrays);
    for (const ArrayPtr& array : arrays) c.AddChild(array);

    // What is left after both removals belongs to no array: attached drives 1, 2, 3 and 4 with
    // data drives 1 and 2 and spare 3 leave 4.
    StringList unassigned(false);
    unassigned.Parse(c.getValueFor("PhysicalDrivesAttached"));
    unassigned.RemoveAll(data);
    unassigned.RemoveAll(spares);

    SetJoined(c, "PhysicalDrivesData", data);
    SetJoined(c, "PhysicalDrivesSpare", spares);
    SetJoined(c, "PhysicalDrivesUnassigned", unassigned);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
