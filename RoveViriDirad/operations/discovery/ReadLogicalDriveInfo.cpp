/*
 * Reads a logical drive's configuration and status from the controller and turns them into
 * attributes. Both payloads must arrive before anything is published; otherwise the controller is
 * marked failed and the drive keeps its old attributes. The steps then run in a fixed order,
 * because the progress figures are computed from block counts that the geometry step has published
 * on the drive. A recovering drive also adds a physical drive number to the controller's
 * RebuildingDriveList, which ReadPhysicalDriveInfo consults.
 */
#include "operations/discovery/ReadLogicalDriveInfo.h"

#include "access/BmicCatalogue.h"
#include "access/ScsiCommands.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/discovery/ControllerCacheStatus.h"
#include "operations/discovery/ReadAttributes.h"
#include "schema/ArrayController.h"

#include <array>
#include <limits>
#include <map>

namespace Operations {

namespace {

std::string Lookup(const std::map<uint16_t, std::string>& table, uint16_t code) {
    auto it = table.find(code);
    return it == table.end() ? std::string() : it->second;
}


// Used to tell an identifier field that was left blank from a real one; a length of 0 counts as
// all zero.
bool AllZero(const uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// One reserved value in the ordinary count means that the real number is in the big count; any
// other value is the count itself.
uint64_t UseableBlocks(const _LOGICAL_DRIVE_CONFIG& c) {
    return c.UseableBlocks() == _LOGICAL_DRIVE_CONFIG::kUseableInBigCount ? c.BigBlockCount() : c.UseableBlocks();
}

// Dividing the maximum by a finds an overflow before it happens, and the test for 0 guards that
// division. With a = 2^60 and b = 512 the quotient is 15, 512 exceeds it, and the result is the
// 64-bit maximum instead of a wrapped small size.
uint64_t SaturatingMul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

}  // namespace

std::string ReadLogicalDriveInfo::RaidLevelName(uint16_t code) {
    static const std::map<uint16_t, std::string> names = {{0, "raid0"}, {1, "raid4"},  {2, "raid1"},
                                                          {3, "raid5"}, {4, "raid51"}, {5, "xdp"}};
    return Lookup(names, code);
}

std::string ReadLogicalDriveInfo::LogicalDriveStatusName(uint16_t code) {
    static const std::map<uint16_t, std::string> names = {
        {0, "Ok"},
        {1, "Failed"},
        {2, "notconfigured"},
        {3, "interimrecovery"},
        {4, "readyforrecovery"},
        {5, "recovering"},
        {6, "wrongdrivereplaced"},
        {7, "driveimproperlyconnected"},
        {8, "hardwareisoverheating"},
        {9, "hardwarehasoverheated"},
        {10, "expanding"},
        {11, "notyetavailable"},
        {12, "queuedforexpansion"},
    };
    return Lookup(names, code);
}

std::string ReadLogicalDriveInfo::SnapshotReplicaStatusName(uint16_t code) {
    static const std::map<uint16_t, std::string> names = {
        {0, "noassociation"},          {1, "Ok"},
        {128, "unknownfailure"},       {129, "disconnectedfromresource"},
        {130, "cannotlocatesource"},   {132, "cannotlocateresource"},
        {136, "sourcenotavailable"},   {138, "resourcenotavailable"},
        {140, "resourceobsolete"},     {142, "resourceobsoletefailed"},
        {160, "sourcefailed"},         {192, "resourcefailed"},
    };
    return Lookup(names, code);
}

void ReadLogicalDriveInfo::SetConfigurationAttributes(Schema::LogicalDrive& d, const _LOGICAL_DRIVE_CONFIG& c) {
    // The published number counts from 1, so drive number 0 shows as 1.
    d.SetAttribute("LogicalDriveNumber", std::to_string(d.DriveNumber() + 1u));
    // An unknown level code leaves an earlier RaidLevel in place, unlike the attributes that are
    // set or removed.
    d.SetAttributeIfNotEmpty("RaidLevel", RaidLevelName(c.FaultTolerance()));
    d.SetAttribute("StripeSize", std::to_string(c.StripeSize()));
    d.SetAttribute("DataOffset", ToString(c.DataOffset()));
    d.SetAttribute("DrivesForFaultTolerance", std::to_string(c.FaultToleranceDrives()));
    d.SetAttribute("ConfigModMajorVersion", ToString(c.ConfigModeMajor()));
    d.SetAttribute("isWriteProtected", c.IsWriteProtected() ? "True" : "False");
}

// Tries two sources in turn: the controller's identify data first, then an inquiry to the drive
// itself. If neither gives an identifier, the attribute is removed rather than left with an old
// value.
void ReadLogicalDriveInfo::SetVolumeIdentifier(Schema::LogicalDrive& d) {
    std::string identifier;
    SenseLogicalDriveCommand<IdentifyLogDrv, _IDENTIFY_LOGICAL_DRIVE> identify(0, d.DriveNumber(), 0);
    if (identify.Execute(d)->isGood()) {
        // The identifier takes 16 bytes from offset 102; all zeros count as none, which lets the
        // inquiry below have its turn.
        const uint8_t* id = identify.GetPayload().Data() + 102;
        if (!AllZero(id, 16)) identifier = BytesToHexString(id, 16, "");
    }
    // Without a library object of its own the drive has no one to ask: object 0 is not it.
    if (identifier.empty() && d.Handle() != 0) {
        // The inquiry fills 20 bytes, but only the first 16 are published, so both sources give
        // identifiers of the same length.
        std::array<uint8_t, 20> identity{};
        VolumeIdentification inquiry(identity);
        if (inquiry.Execute(d)) identifier = BytesToHexString(identity.data(), 16, "");
    }
    SetOrRemove(d, "VolumeUniqueID", identifier);
}

void ReadLogicalDriveInfo::SetGeometryAttributes(Schema::LogicalDrive& d, const _LOGICAL_DRIVE_CONFIG& c) {
    d.SetAttribute("Heads", ToString(c.Heads()));
    d.SetAttribute("Sectors", ToString(c.Sectors()));
    d.SetAttribute("Cylinders", std::to_string(c.Cylinders()));
    // The cast makes the multiplication 64 bits wide, since drives times blocks per drive can
    // outgrow 32 bits.
    d.SetAttribute("TotalBlocks", ToString(static_cast<uint64_t>(c.DataDriveCount()) * c.BlocksPerDrive()));
    d.SetAttribute("BlocksPerDrive", ToString(c.BlocksPerDrive()));
    const uint64_t useable = UseableBlocks(c);
    d.SetAttribute("UseableBlocks", ToString(useable));
    // A block size of 0 is taken as 512, so the size does not come out as 0: 2097152 useable
    // blocks then give 1073741824 bytes.
    const uint32_t blockSize = c.BlockSize() == 0 ? 512u : c.BlockSize();
    d.SetAttribute("BlockSize", ToString(blockSize));
    d.SetAttribute("Size", FormatByteCount(SaturatingMul(useable, blockSize), false));
    SetTrueOrRemove(d, "IsBigLogicalDrive", c.BigBlockCount() != 0 || c.HasBigFlag());
}

// With no controller found, the attribute is removed, as there is nothing to take the accelerator
// state from.
void ReadLogicalDriveInfo::SetAcceleratorAttribute(Schema::LogicalDrive& d, const Core::Device* controller) {
    SetOrRemove(d, "ArrayAccelerator", controller ? AcceleratorOf(*controller, d.DriveNumber()) : std::string());
}

// The status, progress and snapshot steps.

std::string ReadLogicalDriveInfo::PercentDone(uint64_t whole, uint64_t left) {
    // No whole (unknown or 0) has nothing done; more left than the whole is none done.
    if (whole == 0 || left >= whole) return ToString(0.0);
    // Converted to double before multiplying, so large counts cannot overflow and fractions
    // survive: a whole of 1000 with 250 left gives 750 * 100 / 1000 = 75.
    return ToString(static_cast<double>(whole - left) * 100.0 / static_cast<double>(whole));
}

// Must run after SetGeometryAttributes, whose BlocksPerDrive and UseableBlocks serve as the wholes
// for the percentages.
void ReadLogicalDriveInfo::SetStatusAttributes(Schema::LogicalDrive& d, const _LOGICAL_DRIVE_STATUS& s,
                                               Core::Device* controller) {
    const std::string name = LogicalDriveStatusName(s.U8(0));
    d.SetAttributeIfNotEmpty("Status", name);

    uint64_t left = s.U32(421);
    // All ones in the 32-bit count points to the 64-bit count at 988, but only if that one is not
    // 0; otherwise the 32-bit value stands.
    if (left == 0xFFFFFFFFu && s.U64(988) != 0) left = s.U64(988);

    // An unknown code leaves the status as it was, and the progress follows that status.
    const std::string state = name.empty() ? d.getValueFor("Status") : name;
    const auto whole = [&](const char* attribute) {
        return static_cast<uint64_t>(FromString<int64_t>(d.getValueFor(attribute)));
    };
    // All four start empty and a state fills only its own, so the removals below clear the
    // progress of a state the drive has left. A drive waiting for its turn shows 0 percent but no
    // blocks left.
    std::string rebuildLeft, expandLeft, rebuildDone, expandDone;
    if (state == "recovering") {
        rebuildLeft = ToString(left);
        rebuildDone = PercentDone(whole("BlocksPerDrive"), left);
    } else if (state == "readyforrecovery") {
        rebuildDone = ToString(0.0);
    } else if (state == "expanding") {
        expandLeft = ToString(left);
        expandDone = PercentDone(whole("UseableBlocks"), left);
    } else if (state == "queuedforexpansion") {
        expandDone = ToString(0.0);
    }
    SetOrRemove(d, "BlocksLeftToRebuild", rebuildLeft);
    SetOrRemove(d, "BlocksLeftToExpand", expandLeft);
    SetOrRemove(d, "RebuildPercentComplete", rebuildDone);
    SetOrRemove(d, "ExpandPercentComplete", expandDone);

    SetTrueOrRemove(d, "MediaExchangeReady", s.U8(535) != 0);
    SetTrueOrRemove(d, "ExpandFailure", s.U8(537) != 0);

    if (!controller) return;
    const bool recovering = state == "recovering";
    // The list is shared by the logical drives of the controller: each recovering one adds to what
    // is already there instead of replacing it.
    const std::string listed = controller->getValueFor("RebuildingDriveList");
    // Nothing listed and this drive not rebuilding: the controller's list stays as it is.
    if (listed.empty() && !recovering) return;
    StringList list(false);
    list.Parse(listed);
    if (recovering) {
        const bool big = controller->hasAttributeValue("UsingBigDriveMap", "True");
        // The number of the drive being rebuilt sits at a different offset when the controller
        // uses the big drive map: 987 instead of 425.
        list.Add(ToString(s.U8(big ? 987 : 425)));
    }
    controller->SetAttributeIfNotEmpty("RebuildingDriveList", list.Join());
}

void ReadLogicalDriveInfo::SetSnapshotAttributes(Schema::LogicalDrive& d, const _LOGICAL_DRIVE_CONFIG& c,
                                                 const _LOGICAL_DRIVE_STATUS& s) {
    const uint8_t role = c.SnapshotRole();
    // A drive that stopped being a resource volume must not keep saying it is one.
    SetTrueOrRemove(d, "ResourceVolume", role == 1);
    SetOrRemove(d, "SourceVolume", role == 1 ? ToString(c.SnapshotSource()) : std::string());
    // Roles 1 and 0x80 both carry a replica status, while only role 1 names a source volume; for
    // other roles the status is removed.
    SetOrRemove(d, "SnapshotReplicaStatus",
                role == 1 || role == 0x80 ? SnapshotReplicaStatusName(s.U8(1001)) : std::string());
}

Core::StatusPtr ReadLogicalDriveInfo::Visit(Schema::LogicalDrive& d) {
    SenseLogicalDriveCommand<SenseLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> config(0, d.DriveNumber(), 0);
    SenseLogicalDriveCommand<SenseLogDrvStatus, _LOGICAL_DRIVE_STATUS> status(0, d.DriveNumber(), 0);
    // The status command is not sent if the configuration command has failed.
    const bool good = config.Execute(d)->isGood() && status.Execute(d)->isGood();
    const Core::DevicePtr controller = Core::NearestOfType(d, "arraycontroller");
    if (!good) {
        // The failure is recorded on the controller, not in the result, which stays Good.
        if (controller) Schema::ArrayController::FailController(*controller, "CommunicationError");
        return Core::MakeStatus(Core::Status::Good);
    }
    SetConfigurationAttributes(d, config.GetPayload());
    SetVolumeIdentifier(d);
    SetGeometryAttributes(d, config.GetPayload());
    SetAcceleratorAttribute(d, controller.get());
    // Needs the geometry attributes set two steps earlier.
    SetStatusAttributes(d, status.GetPayload(), controller.get());
    SetSnapshotAttributes(d, config.GetPayload(), status.GetPayload());
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
