/*
 * Models a drive array as a device whose drive and logical-drive memberships are kept as list
 * strings. The constructors and the Add methods build those lists up through one union helper, so
 * repeated reports of a drive leave a single entry. IsSame recognises another object for the same
 * array by its data drives, and Merge then takes over that object's lists while keeping this
 * array's letter. Requests to the hardware are not handled here but forwarded.
 */
#include "schema/Array.h"

#include "core/StringList.h"
#include "schema/Transports.h"

namespace Schema {

namespace {
// Adds only the items that own lacks, so adding logical drive 2 twice leaves one 2 in the list.
std::string Union(const std::string& own, const std::string& added) {
    StringList list(own, true);
    for (const std::string& item : StringList(added, true))
        if (!list.Contains(item)) list.Add(item);
    return list.Join();
}
}  // namespace

Array::Array(uint16_t arrayNumber, const std::string& dataDrives) : dataDrives_(dataDrives) { SetNumber(arrayNumber); }

Array::Array(uint16_t arrayNumber, uint16_t firstLogicalDrive, const std::string& dataDrives,
             const std::string& failedDrives, bool logicalDriveFailed)
    : dataDrives_(dataDrives), failedDrives_(failedDrives) {
    SetNumber(arrayNumber);
    AddLogicalDrive(firstLogicalDrive, logicalDriveFailed);
}

// The registry base starts fresh instead of being copied. Since the list is written by hand, a new
// member must be added here or Clone loses its value.
Array::Array(const Array& other)
    : Core::Device(other), Core::DeviceOperationRegistry<Array>(), BmicDevice(other), SCSIDevice(other),
      letter_(other.letter_), activeSpares_(other.activeSpares_), dataDrives_(other.dataDrives_),
      failedDrives_(other.failedDrives_), spareDrives_(other.spareDrives_), logicalDrives_(other.logicalDrives_),
      failedLogicalDrives_(other.failedLogicalDrives_) {}

Array::~Array() = default;

// Numbers 0 to 25 give A to Z and 26 to 51 give a to z, so 27 becomes b and 52 becomes #52.
std::string Array::LetterFor(uint16_t arrayNumber) {
    if (arrayNumber <= 25) return std::string(1, static_cast<char>('A' + arrayNumber));
    if (arrayNumber <= 51) return std::string(1, static_cast<char>('a' + (arrayNumber - 26)));
    return "#" + std::to_string(arrayNumber);  // beyond any controller's array count
}

// Sets the member and the attribute together; Merge relies on letter_ still holding the array's
// own letter.
void Array::SetNumber(uint16_t arrayNumber) {
    SetAttribute("Type", "array");
    letter_ = LetterFor(arrayNumber);
    SetAttribute("ArrayLetter", letter_);
}

void Array::AddActiveSpares(const std::string& list) { activeSpares_ = Union(activeSpares_, list); }
void Array::AddSpareDrives(const std::string& list) { spareDrives_ = Union(spareDrives_, list); }

// A failed logical drive is entered in both lists, so logicalDrives_ stays the complete one.
// Adding it again with failed false does not clear the failure.
void Array::AddLogicalDrive(uint16_t number, bool failed) {
    const std::string text = std::to_string(number);
    logicalDrives_ = Union(logicalDrives_, text);
    if (failed) failedLogicalDrives_ = Union(failedLogicalDrives_, text);
}

// The comparison is on the list text, so the same drives in another order do not match. Letter,
// spares and failures are ignored, as they can differ between two views of one array.
bool Array::IsSame(const Core::Device& other) const {
    auto* array = dynamic_cast<const Array*>(&other);
    return array && array->dataDrives_ == dataDrives_;
}

Core::StatusPtr Array::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<ArrayVisitor, GenericDeviceVisitor>(*this, operation);
}

void Array::Merge(const Core::DevicePtr& twin) {
    auto* array = dynamic_cast<const Array*>(twin.get());
    // A null twin or another kind of device also fails the cast and changes nothing.
    if (!array || array == this) return;
    // The lists are replaced, not united, so drives that the twin no longer has disappear here
    // too.
    activeSpares_ = array->activeSpares_;
    dataDrives_ = array->dataDrives_;
    failedDrives_ = array->failedDrives_;
    spareDrives_ = array->spareDrives_;
    logicalDrives_ = array->logicalDrives_;
    failedLogicalDrives_ = array->failedLogicalDrives_;
    // The twin's attributes are copied over this array next: its letter must not replace ours.
    twin->SetAttribute("ArrayLetter", letter_);
}

Core::DevicePtr Array::Clone() const { return boost::make_shared<Array>(*this); }

bool Array::Send(BmicRequest& request) { return ForwardBmic(*this, request); }
bool Array::Send(ScsiRequest& request) { return ForwardScsi(*this, request); }
bool Array::Rescan() { return ForwardRescan(*this); }

}  // namespace Schema
