#include "operations/config/CreateArray.h"

#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "schema/Array.h"

#include <algorithm>
#include <map>
#include <set>

namespace Operations {

namespace {

constexpr std::size_t kMaxArrays = 32;

// What a search of the subtree finds as unassigned: a physical drive so marked that is not stale.
bool IsUnassignedDrive(const Core::Device& device) {
    return device.hasAttributeValue("Type", "physicaldrive") && device.hasAttributeValue("DriveType", "unassigned") &&
           !device.IsStale();
}

Core::DeviceList UnassignedDrives(const Core::DevicePtr& controller) {
    Core::DeviceList found;
    auto take = [&found](const Core::DevicePtr& d) {
        if (IsUnassignedDrive(*d)) found.push_back(d);
        return true;
    };
    if (controller) VisitSubtree(controller, take);
    return found;
}

// The capability that offers drives of the interface, an index into kInterfaceLists; -1 for an
// interface no array is made of.
int InterfaceList(const std::string& interfaceName) {
    static const std::pair<const char*, int> lists[] = {
        {"Parallel", 0}, {"SAS", 1}, {"SATA", 2}, {"SASLogical", 3}, {"SATALogical", 4}};
    for (const auto& entry : lists)
        if (interfaceName == entry.first) return entry.second;
    return -1;
}

Core::StatusPtr Refused(const std::string& why) { return Core::MakeStatus(Core::Status::Failure, why); }

bool IsDriveNumber(const std::string& text) {
    return !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos &&
           FromString<uint32_t>(text) <= 255 && (text == "0" || text[0] != '0');
}

// The lowest array number whose letter no array of the controller holds, as discovery gives it.
uint16_t FreeArrayNumber(const Core::DevicePtr& controller) {
    std::set<std::string> held;
    for (const Core::DevicePtr& child : controller->Children())
        if (auto array = boost::dynamic_pointer_cast<Schema::Array>(child))
            if (!array->IsStale()) held.insert(array->Letter());
    uint16_t number = 0;
    while (held.count(Schema::Array::LetterFor(number))) ++number;
    return number;
}

}  // namespace

const char* const CreateArray::kInterfaceLists[5] = {"UnassignedParallelDrives", "UnassignedSASDrives",
                                                     "UnassignedSATADrives", "UnassignedSASLogicalDrives",
                                                     "UnassignedSATALogicalDrives"};

// What the tree offers, without the tree, in one walk of the controller's subtree: fewer arrays
// than a controller holds, and a list of drives of one interface whose text is not empty, which
// takes two drives or one with a number.
bool CreateArray::CreateableArrayFilter::Accept(Core::Device& device) {
    Core::DevicePtr controller = device.weak_from_this().lock();
    if (!controller || !Core::FilterControllerStatus().Accept(device)) return false;
    std::size_t arrays = 0;
    bool listed[5] = {};
    bool offered = false;
    auto visit = [&](const Core::DevicePtr& d) {
        if (d->hasAttributeValue("Type", "array")) return d->IsStale() || ++arrays < kMaxArrays;
        if (offered || !IsUnassignedDrive(*d)) return true;
        const int list = InterfaceList(d->getValueFor("DriveInterface"));
        if (list < 0) return true;
        offered = listed[list] || !d->getValueFor("DriveNumber").empty();
        listed[list] = true;
        return true;
    };
    return VisitSubtree(controller, visit) && offered;
}

void CreateArray::PublishCapabilities(Core::Device& device) {
    Core::DeviceList drives = UnassignedDrives(device.weak_from_this().lock());
    std::stable_sort(drives.begin(), drives.end(), Core::CompareDevicesByAttribute("DriveNumber", 0));
    std::map<int, StringList> byList;
    for (const Core::DevicePtr& d : drives) {
        const int list = InterfaceList(d->getValueFor("DriveInterface"));
        if (list >= 0) byList[list].Add(d->getValueFor("DriveNumber"));
    }
    for (const auto& entry : byList) SetAttributeIfNotEmpty(kInterfaceLists[entry.first], entry.second.Join());
}

Core::StatusPtr CreateArray::Visit(Schema::ArrayController& c) {
    Core::DevicePtr controller = c.weak_from_this().lock();
    if (!controller) return Refused("The controller is not in the device tree");
    const StringList wanted(getArgument("DataDriveList"), true);
    if (wanted.empty()) return Refused("DataDriveList names no drive");

    // Every drive an unassigned drive of this controller, each once, all of one interface and of
    // one drive map form: anything else would plan an array the controller cannot build.
    const Core::DeviceList unassigned = UnassignedDrives(controller);
    Core::DeviceList chosen;
    std::set<std::string> seen;
    std::string interfaceName;
    for (const std::string& item : wanted) {
        if (!IsDriveNumber(item)) return Refused("\"" + item + "\" is not a drive number");
        if (!seen.insert(item).second) return Refused("Drive " + item + " is named twice");
        Core::DevicePtr drive;
        for (const Core::DevicePtr& d : unassigned)
            if (d->getValueFor("DriveNumber") == item && d->parent() == controller) drive = d;
        if (!drive) return Refused("Drive " + item + " is not an unassigned drive of this controller");
        const std::string name = drive->getValueFor("DriveInterface");
        if (chosen.empty()) interfaceName = name;
        if (name != interfaceName || InterfaceList(name) < 0)
            return Refused("Drive " + item + " does not have the interface of the other drives");
        if ((FromString<uint32_t>(item) >= 128) != (FromString<uint32_t>(wanted[0]) >= 128))
            return Refused("Drive " + item + " is not in the drive map of the other drives");
        chosen.push_back(drive);
    }

    for (const Core::DevicePtr& d : chosen) c.RemoveChild(d);
    auto array = boost::make_shared<Schema::Array>(FreeArrayNumber(controller), wanted.Join());
    c.AddChild(array);
    array->Reenumerate(Core::Device::ReenumerateFull);

    StringList left(c.getValueFor("PhysicalDrivesUnassigned"), true);
    c.RemoveAttribute("PhysicalDrivesUnassigned");
    left.RemoveAll(wanted);
    c.SetAttributeIfNotEmpty("PhysicalDrivesUnassigned", left.Join());
    c.Refresh(Core::Device::RefreshRebuild);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
