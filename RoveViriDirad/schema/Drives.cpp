/*
 * Implements the leaf devices of the tree and the helpers that read and write the drives behind
 * them. The devices hand BMIC requests to ForwardBmic, a logical drive first putting its own
 * number in as the unit. IdentifyPhysicalDrive and LogicalDriveBlocks look up the tree for the
 * controller, because its location goes into the command, and they use its transport directly
 * where the devices between would add nothing. The block functions and signature tests all end in
 * LogicalDriveBlocks, so a caller with several blocks should make one object and pass it along.
 */
#include "schema/Drives.h"

#include "access/BmicCatalogue.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "schema/Array.h"
#include "schema/Transports.h"

#include <cstring>
#include <map>
#include <typeinfo>

namespace Schema {

// ---- physical drive ----

PhysicalDrive::PhysicalDrive(int32_t role, uint8_t driveNumber) : role_(role), number_(driveNumber) {}
PhysicalDrive::PhysicalDrive(const PhysicalDrive& other)
    : Core::Device(other), Core::DeviceOperationRegistry<PhysicalDrive>(), BmicDevice(other), role_(other.role_),
      number_(other.number_) {}
PhysicalDrive::~PhysicalDrive() = default;

bool PhysicalDrive::IsSame(const Core::Device& other) const {
    auto* drive = dynamic_cast<const PhysicalDrive*>(&other);
    // The role counts as well as the number: drive 5 as a spare and drive 5 as a data drive are
    // different devices.
    return drive && drive->role_ == role_ && drive->number_ == number_;
}
Core::StatusPtr PhysicalDrive::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<PhysicalDriveVisitor, GenericDeviceVisitor>(*this, operation);
}
void PhysicalDrive::Merge(const Core::DevicePtr& twin) {
    // Removes a spare assignment that the twin does not carry; a null twin changes nothing.
    if (twin && !twin->hasAttribute("ActiveSpareFor")) RemoveAttribute("ActiveSpareFor");
}
Core::DevicePtr PhysicalDrive::Clone() const { return boost::make_shared<PhysicalDrive>(*this); }
bool PhysicalDrive::Send(BmicRequest& request) { return ForwardBmic(*this, request); }

// ---- logical drive ----

LogicalDrive::LogicalDrive(uint32_t handle, uint8_t driveNumber) : QuillonSCSIDevice(handle), number_(driveNumber) {}
LogicalDrive::LogicalDrive(const LogicalDrive& other)
    : Core::Device(other), Core::DeviceOperationRegistry<LogicalDrive>(), BmicDevice(other), QuillonSCSIDevice(other),
      number_(other.number_) {}
LogicalDrive::~LogicalDrive() = default;

bool LogicalDrive::IsSame(const Core::Device& other) const {
    auto* drive = dynamic_cast<const LogicalDrive*>(&other);
    // Two drives with the number 1 but different handles are different devices.
    return drive && drive->number_ == number_ && drive->Handle() == Handle();
}
Core::StatusPtr LogicalDrive::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<LogicalDriveVisitor, GenericDeviceVisitor>(*this, operation);
}
Core::DevicePtr LogicalDrive::Clone() const { return boost::make_shared<LogicalDrive>(*this); }
bool LogicalDrive::Send(BmicRequest& request) {
    // This writes into the caller's request and replaces whatever unit it held.
    request.unit = number_;
    return ForwardBmic(*this, request);
}

// ---- initiator ----

Initiator::Initiator(const std::string& initiatorId) : id_(initiatorId) {
    SetAttribute("Type", "initiator");
    // An empty id leaves the attribute out altogether, and IsSame compares its presence before its
    // value.
    if (!id_.empty()) SetAttribute("InitiatorID", id_);
}
Initiator::Initiator(const Initiator& other)
    : Core::Device(other), Core::DeviceOperationRegistry<Initiator>(), BmicDevice(other), id_(other.id_) {}
Initiator::~Initiator() = default;

// Goes by attributes and not by class, reading InitiatorID rather than id_. Two initiators that
// both lack an id count as the same.
bool Initiator::IsSame(const Core::Device& other) const {
    if (other.getValueFor("Type") != "initiator") return false;
    const bool mine = hasAttribute("InitiatorID");
    if (mine != other.hasAttribute("InitiatorID")) return false;
    return getValueFor("InitiatorID") == other.getValueFor("InitiatorID");
}
Core::StatusPtr Initiator::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<InitiatorVisitor, GenericDeviceVisitor>(*this, operation);
}
Core::DevicePtr Initiator::Clone() const { return boost::make_shared<Initiator>(*this); }
bool Initiator::Send(BmicRequest& request) { return ForwardBmic(*this, request); }

// ---- tape drive ----

TapeDrive::TapeDrive(uint8_t driveNumber) : number_(driveNumber) {}
TapeDrive::TapeDrive(const TapeDrive& other)
    : Core::Device(other), Core::DeviceOperationRegistry<TapeDrive>(), BmicDevice(other), number_(other.number_) {}
TapeDrive::~TapeDrive() = default;

bool TapeDrive::IsSame(const Core::Device& other) const {
    auto* drive = dynamic_cast<const TapeDrive*>(&other);
    return drive && drive->number_ == number_;
}
Core::StatusPtr TapeDrive::Accept(const Core::OperationPtr& operation) {
    return Core::DispatchTo<TapeDriveVisitor, GenericDeviceVisitor>(*this, operation);
}
Core::DevicePtr TapeDrive::Clone() const { return boost::make_shared<TapeDrive>(*this); }
bool TapeDrive::Send(BmicRequest& request) { return ForwardBmic(*this, request); }

// ---- helpers ----

std::string DriveInterfaceName(uint8_t code) {
    // A code outside the table, such as 9, comes out as "Parallel"; "Unknown" is given for 255
    // only.
    static const std::map<uint8_t, std::string> names = {
        {0, "Parallel"}, {1, "SATA"}, {2, "SAS"}, {3, "SATALogical"}, {4, "SASLogical"}, {255, "Unknown"}};
    auto it = names.find(code);
    return it == names.end() ? "Parallel" : it->second;
}

// For example, 150 is 22 past 128 and gives bus 1, id 6, while 17 gives bus 2, id 3.
void DrivePlaceFromNumber(uint8_t n, unsigned& bus, unsigned& id) {
    if (n >= 128) {
        bus = (n - 128u) / 16;
        id = (n - 128u) % 16;
    } else {
        bus = n / 7u;
        id = n % 7u;
    }
}

namespace {

bool IsRemote(const Core::Device* controller) {
    // A null controller, as for a device outside the tree, counts as not remote.
    return controller && controller->hasAttributeValue("Location", "remote");
}
bool IsRemote(const Core::DevicePtr& controller) { return IsRemote(controller.get()); }

// The classes (not ones made from them) whose controller requests go to their parent
// unchanged.
bool ForwardsUnchanged(const Core::Device& device) {
    // typeid compares the exact run-time class, since a derived class could override Send and
    // change the request. LogicalDrive is left out because its Send sets the unit.
    const std::type_info& type = typeid(device);
    return type == typeid(PhysicalDrive) || type == typeid(Array);
}

}  // namespace

bool IdentifyPhysicalDrive(Core::Device& device, uint8_t driveNumber, uint8_t (&identity)[512], bool* answered) {
    // Both outputs are set before anything can fail, so every early return leaves zeros and a
    // false answer flag.
    std::memset(identity, 0, sizeof identity);
    if (answered) *answered = false;
    BmicDevice* transport = device.BmicTransport();
    // A device may offer no transport through the virtual call and still be a BmicDevice itself.
    if (!transport) transport = dynamic_cast<BmicDevice*>(&device);
    if (!transport) return false;

    // One climb finds the owner (the nearest array or controller, which lists the failed
    // drives), the controller above it, and whether everything below the controller hands the
    // request on unchanged; a device that is not held by the tree has neither.
    const Core::Device* owner = nullptr;
    const Core::Device* controller = nullptr;
    // The raw pointers above are valid only while these hold the ancestors, because "above" is
    // overwritten at each step of the climb. If the device itself is the owner or controller, its
    // holder stays null and the caller's reference keeps it alive.
    Core::DevicePtr ownerHeld, controllerHeld, above;
    bool plain = true;
    const Core::Device* at = device.weak_from_this().expired() ? nullptr : &device;
    while (at) {
        const bool isController = at->hasAttributeValue("Type", "arraycontroller");
        if (!owner && (isController || at->hasAttributeValue("Type", "array"))) {
            owner = at;
            ownerHeld = above;
        }
        // A controller with no array below it on the path becomes owner and controller in the same
        // turn.
        if (owner && isController) {
            controller = at;
            controllerHeld = above;
            break;
        }
        // Reached only for devices below the controller, the starting one included. A physical
        // drive in an array stays plain; a climb that starts at a logical drive does not.
        plain = plain && ForwardsUnchanged(*at);
        above = at->parent();
        at = above.get();
    }
    // The request reaches the controller's transport as it would through the devices between.
    if (plain && controller && controller != &device)
        if (BmicDevice* direct = const_cast<Core::Device*>(controller)->BmicTransport()) transport = direct;

    SenseControllerCommand<IdentifyPhyDrv, _PHYSICAL_DRIVE_STATUS> identify(
        Access::DriveParameterWord(driveNumber, IsRemote(controller)));
    if (identify.Run(*transport) != Core::Status::Good) return false;
    // Copied before the failed list is looked at, so a drive on that list gives false but still
    // leaves its data and a true answer flag.
    std::memcpy(identity, identify.GetPayload().Data(), sizeof identity);
    if (answered) *answered = true;
    // Without an owner there is no failed list to consult, and the controller's answer alone
    // decides.
    return !owner || !StringList::TextContains(owner->getValueFor("FailedDriveList"), std::to_string(driveNumber));
}

// location_ is worked out from controller_, so controller_ must stay declared before it in the
// class: members are initialised in order of declaration.
LogicalDriveBlocks::LogicalDriveBlocks(LogicalDrive& drive)
    : drive_(drive), controller_(Core::NearestOfType(drive, "arraycontroller")),
      location_(Access::BlockLocationWord(IsRemote(controller_))) {
    // The drive's requests take its number as their unit and go to its parent's transport; an
    // array (that class itself, not one made from it) hands them on to its parent unchanged.
    if (!controller_) return;
    Core::DevicePtr above = drive.parent();
    if (above) {
        const Core::Device& between = *above;  // typeid of a plain reference: no call inside typeid
        if (typeid(between) == typeid(Array)) above = above->parent();
    }
    // The direct route is taken only when the climb ends at this very controller. With any other
    // device between, or no parent, direct_ stays null.
    if (above == controller_) direct_ = controller_->BmicTransport();
}

// The fallback is the drive itself, whose Send sets the unit and passes the request up the tree.
BmicDevice& LogicalDriveBlocks::Transport() const {
    return direct_ ? *direct_ : static_cast<BmicDevice&>(drive_);
}

bool LogicalDriveBlocks::Read(uint64_t block, _READ_WRITE_BUFFER& data) {
    // 0xFFFFFFFF is the last block that fits. Without this check the cast below would turn block
    // 0x100000000 into block 0 and return the wrong data as good.
    if (block > 0xFFFFFFFFull) {
        data.Clear();
        return false;
    }
    // The direct route goes past LogicalDrive::Send, which would set the unit, so the drive number
    // has to be given here.
    SenseLogicalDriveCommand<ReadLogDrv, _READ_WRITE_BUFFER> read(static_cast<uint32_t>(block), drive_.DriveNumber(),
                                                                   location_);
    if (read.Run(Transport()) != Core::Status::Good) {
        data.Clear();
        return false;
    }
    data = read.GetPayload();
    return true;
}

bool LogicalDriveBlocks::Write(uint64_t block, const _READ_WRITE_BUFFER& data) {
    // Cut to 32 bits, a write meant for block 0x100000001 would overwrite block 1.
    if (block > 0xFFFFFFFFull) return false;
    SetLogicalDriveCommand<WriteLogDrv, _READ_WRITE_BUFFER> write(data, drive_.DriveNumber(), static_cast<uint32_t>(block),
                                                                  location_);
    return write.Run(Transport()) == Core::Status::Good;
}

// Each call looks up the controller again, so this suits a single block only.
bool ReadLogicalDriveBlock(LogicalDrive& drive, uint64_t block, _READ_WRITE_BUFFER& data) {
    return LogicalDriveBlocks(drive).Read(block, data);
}

bool WriteLogicalDriveBlock(LogicalDrive& drive, uint64_t block, const _READ_WRITE_BUFFER& data) {
    return LogicalDriveBlocks(drive).Write(block, data);
}

uint64_t UseableBlocksOf(const Core::Device& drive) {
    const std::string text = drive.getValueFor("UseableBlocks");
    // The largest 64-bit value has 20 digits; longer text is refused even if the extra digits are
    // leading zeros.
    if (text.empty() || text.size() > 20) return 0;
    uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        const auto digit = static_cast<uint64_t>(ch - '0');
        // Tests for overflow before it can happen. With value 1844674407370955161 a digit of 5
        // still fits and gives the 64-bit maximum, while a digit of 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (~0ull - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

bool LogicalDriveHasGptHeaderAt(LogicalDriveBlocks& blocks, uint64_t block) {
    _READ_WRITE_BUFFER data;
    // False covers an unreadable block as well as one without the header.
    if (!blocks.Read(block, data)) return false;
    return std::memcmp(data.Data(), "EFI PART", 8) == 0;
}

bool LogicalDriveHasMbrSignature(LogicalDriveBlocks& blocks) {
    _READ_WRITE_BUFFER data;
    if (!blocks.Read(0, data)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data.Data());
    // The boot signature fills the last two bytes of the 512-byte block. A GPT disk normally has
    // it too, in its protective MBR, so true does not rule out a GPT.
    return bytes[510] == 0x55 && bytes[511] == 0xAA;
}

// Builds the route for one test; use the other overload when several blocks are tested.
bool LogicalDriveHasGptHeaderAt(LogicalDrive& drive, uint64_t block) {
    LogicalDriveBlocks blocks(drive);
    return LogicalDriveHasGptHeaderAt(blocks, block);
}

bool LogicalDriveHasMbrSignature(LogicalDrive& drive) {
    LogicalDriveBlocks blocks(drive);
    return LogicalDriveHasMbrSignature(blocks);
}

}  // namespace Schema
