#include "operations/config/ManageSpareDrive.h"

#include "access/BmicCatalogue.h"
#include "access/DriveMaps.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/config/LogicalDriveConfig.h"
#include "schema/Drives.h"

#include <vector>

namespace Operations {

namespace {

Core::StatusPtr Refused(const std::string& why) { return Core::MakeStatus(Core::Status::Failure, why); }

bool AllZero(const _LOGICAL_DRIVE_CONFIG& r, std::size_t at, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (r.U8(at + i) != 0) return false;
    return true;
}

// Calls `take` with each drive the controller lists attached that may become a spare of the array,
// in that order: a spare or unassigned drive of the controller that identifies at least as large
// as the array's drives and of their interface. Each such drive is identified, whatever the
// ones before it gave, so a caller that only asks whether there is one sends the same requests
// as one that lists them.
template <class Take>
void ForEachSpareCandidate(Core::Device& array, const Core::Device& controller, Take&& take) {
    StringList eligible(controller.getValueFor("PhysicalDrivesSpare"), true);
    eligible.Parse(controller.getValueFor("PhysicalDrivesUnassigned"));
    if (eligible.empty()) return;  // nothing to identify
    const StringList attached(controller.getValueFor("PhysicalDrivesAttached"), true);
    const int64_t common = FromString<int64_t>(array.getValueFor("CommonPhysicalDriveTotalBlocks"));
    const uint64_t min = common > 0 ? static_cast<uint64_t>(common) : 0;
    const std::string interfaceName = array.getValueFor("CommonDriveInterface");
    for (const std::string& d : attached) {
        if (!eligible.Contains(d)) continue;
        uint8_t bytes[512];
        if (!Schema::IdentifyPhysicalDrive(array, FromString<uint8_t>(d), bytes)) continue;
        _PHYSICAL_DRIVE_STATUS id;
        id.SetBytes(0, bytes, sizeof bytes);
        if (id.U32(4) < min || Schema::DriveInterfaceName(id.U8(120)) != interfaceName) continue;
        take(d);
    }
}

}  // namespace

void ManageSpareDrive::SetSpareMap(_LOGICAL_DRIVE_CONFIG& record, const StringList& spares, bool big) {
    using R = _LOGICAL_DRIVE_CONFIG;
    const bool bigDataMap = !AllZero(record, R::kDataBitmap, 16);
    Access::WriteDriveMap(record, spares, big, R::kSpareMask, R::kSpareBitmap);
    if (big && bigDataMap) record.SetU32(R::kDataMask, 0);
}

// What the tree offers, without the tree: a spare list whose text is not empty. The offered list
// holds no item twice, so its text is empty only when no item has a character.
bool ManageSpareDrive::ManageSpareDriveFilter::Accept(Core::Device& device) {
    if (!device.hasAttributeValue("HasFaultTolerantDrive", "True")) return false;
    if (!device.getValueFor("ActiveSpareList").empty()) return false;
    const Core::DevicePtr c = Core::NearestController(device);
    if (!c || !Core::ControllerStatusOk(*c) || !Core::FilterTransformationCapable().Accept(device))
        return false;
    bool offered = false;
    ForEachSpareCandidate(device, *c, [&offered](const std::string& d) { offered = offered || !d.empty(); });
    if (offered) return true;
    for (const std::string& d : StringList(device.getValueFor("SpareDriveList"), true))
        if (!d.empty()) return true;
    return false;
}

void ManageSpareDrive::PublishCapabilities(Core::Device& array) {
    Core::DevicePtr controller = Core::NearestOfType(array, "arraycontroller");
    if (!controller) return;
    StringList candidates(false);
    ForEachSpareCandidate(array, *controller, [&candidates](const std::string& d) { candidates.Add(d); });
    candidates.AddAll(array.getValueFor("SpareDriveList"));
    SetAttributeIfNotEmpty("SpareDriveList", candidates.Join());
}

Core::StatusPtr ManageSpareDrive::Visit(Schema::Array& array) {
    Core::DevicePtr controller = Core::NearestOfType(array, "arraycontroller");
    if (!controller) return Refused("The array has no controller");
    const bool big = controller->hasAttributeValue("UsingBigDriveMap", "True");

    StringList wanted(false);
    if (hasArgument("Manage")) {
        wanted.AddAll(getArgument("Manage"));
    } else {
        for (const Core::DevicePtr& d : FindAllWith(array.weak_from_this().lock(), {Core::Attribute("Type", "physicaldrive"),
                                                                            Core::Attribute("DriveType", "sparedrive")}))
            wanted.Add(d->getValueFor("DriveNumber"));
        wanted.AddAll(getArgument("Add"));
        wanted.RemoveAll(getArgument("Remove"));
    }

    // Only drives the array may take as spares: never a data drive of an array, a drive of
    // another controller, or a number the controller's spare map cannot hold.
    ManageSpareDrive offer;
    offer.BindDevice(array);
    const StringList offered(offer.getValueFor("SpareDriveList"), false);
    for (const std::string& d : wanted) {
        if (!offered.Contains(d)) return Refused("Drive " + d + " cannot be a spare drive of this array");
        const uint32_t n = FromString<uint32_t>(d);
        if (big ? n < 128 : n >= 32) return Refused("Drive " + d + " does not fit the controller's drive map");
    }

    StringList valid(false);
    for (const std::string& d : wanted)
        if (!FindAllWith(controller, {Core::Attribute("Type", "physicaldrive"), Core::Attribute("DriveNumber", d),
                               Core::Attribute("Status", "Ok")})
                 .empty())
            valid.Add(d);

    std::vector<uint8_t> numbers;
    for (const Core::DevicePtr& d : FindAllWith(array.weak_from_this().lock(), {Core::Attribute("Type", "logicaldrive")}))
        if (d->getValueFor("RaidLevel") != "raid0") numbers.push_back(FromString<uint8_t>(d->getValueFor("DriveNumber")));

    std::vector<_LOGICAL_DRIVE_CONFIG> sensed;
    for (uint8_t n : numbers) {
        SenseLogicalDriveCommand<SenseLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> sense(0, n, 0);
        Core::StatusPtr status = sense.Execute(array);
        if (!status->isGood())
            return Core::MakeStatus(status->getValue(),
                                    "The configuration of logical drive " + std::to_string(n) + " could not be read");
        // A configured drive's record without data drives never arrived: written back, it
        // would clear the drive.
        if (!sense.GetPayload().IsConfigured())
            return Refused("The configuration of logical drive " + std::to_string(n) + " came back empty; nothing was written");
        sensed.push_back(sense.GetPayload());
    }

    Core::StatusPtr result = Core::MakeStatus(Core::Status::Good);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        _LOGICAL_DRIVE_CONFIG record = sensed[i];
        SetSpareMap(record, valid, big);
        SetLogicalDriveConfigMode(record);
        SetLogicalDriveCommand<SetLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> write(record, numbers[i]);
        if (write.Execute(array)->isGood()) continue;
        for (std::size_t j = i; j-- > 0;) {
            SetLogicalDriveCommand<SetLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> restore(sensed[j], numbers[j]);
            restore.Execute(array);
        }
        result = Core::MakeStatus(Core::Status::Failure, "Failed to add spare drive");
        break;
    }
    if (!hasArgument("SupressReenumerate")) controller->Reenumerate(Core::Device::ReenumerateFull);
    return result;
}

}  // namespace Operations
