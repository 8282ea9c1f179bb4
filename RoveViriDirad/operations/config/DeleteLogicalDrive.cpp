/*
 * Removes logical drives singly, by array or for a whole controller, all through one shared
 * routine. That routine first reads every drive's configuration, then for each drive wipes the
 * marks on its blocks and writes its record back with no data drives. If a drive cannot be
 * cleared, the records read at the start are used to put back those already cleared. The three
 * operations differ in which drives they hand over, and each then has the controller re-read, even
 * after a failure, unless told not to.
 */
#include "operations/config/DeleteLogicalDrive.h"

#include "access/BmicCatalogue.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/TextFormat.h"
#include "schema/HeaderBlockMarkers.h"

#include <algorithm>
#include <cstring>

namespace Operations {

namespace {

// States in which the drive's data is left alone: only its configuration goes.
bool LeavesDataAlone(const std::string& status) {
    // The match is on the exact text; a drive in any other state has its signatures wiped.
    for (const char* s : {"Failed", "notconfigured", "wrongdrivereplaced", "notyetavailable", "driveimproperlyconnected"})
        if (status == s) return true;
    return false;
}

bool IsGptHeader(const _READ_WRITE_BUFFER& block) { return std::memcmp(block.Data(), "EFI PART", 8) == 0; }

void KillGptHeader(Schema::LogicalDrive& drive, uint64_t at, _READ_WRITE_BUFFER& block) {
    // Nine bytes are the eight letters and the closing null, so the whole signature is replaced
    // and the byte after it becomes zero.
    block.SetBytes(0, "DEADDEAD", 9);
    Schema::WriteLogicalDriveBlock(drive, at, block);
}

Core::StatusPtr Failed(const Core::StatusPtr& status, const std::string& what, uint8_t number) {
    // A status that is not good may still carry the value Good; it is turned into Failure so that
    // a failed deletion cannot read as a success.
    return Core::MakeStatus(status->getValue() == Core::Status::Good ? Core::Status::Failure : status->getValue(),
                            "The configuration of logical drive " + std::to_string(number) + " could not be " + what);
}

// The controller is read again whatever the deletion did, so the tree shows what it holds.
void RescanAndReenumerate(Core::Device& visited, SCSIDevice& transport) {
    transport.Rescan();
    if (Core::DevicePtr controller = Core::NearestOfType(visited, "arraycontroller"))
        controller->Reenumerate(Core::Device::ReenumerateFull);
}

}  // namespace

void LogicalDriveDeletion::WipeMbrSignature(Schema::LogicalDrive& d) {
    _READ_WRITE_BUFFER block;
    if (!Schema::ReadLogicalDriveBlock(d, 0, block)) return;
    // Bytes 510 and 511 hold 0x55 0xAA in a block with a boot signature; without them block 0 is
    // left as it is.
    if (block.U8(510) != 0x55 || block.U8(511) != 0xAA) return;
    block.SetU8(510, 0xDE);
    block.SetU8(511, 0xAD);
    Schema::WriteLogicalDriveBlock(d, 0, block);
}

// The backup header is where the primary says, when that lies inside the drive, else in the
// last block; a drive of fewer than two blocks has no room for one.
void LogicalDriveDeletion::WipeGptHeaders(Schema::LogicalDrive& d) {
    const uint64_t blocks = Schema::UseableBlocksOf(d);
    bool haveAlternate = blocks >= 2;
    // With 1000 blocks the first guess is block 999, which is tried even when block 1 holds no
    // header, so a backup left on its own is found too.
    uint64_t alternate = haveAlternate ? blocks - 1 : 0;
    _READ_WRITE_BUFFER block;
    if (Schema::ReadLogicalDriveBlock(d, 1, block) && IsGptHeader(block)) {
        // Offset 32 of a GPT header holds the block number of the other copy. On a 1000-block
        // drive a value from 2 to 999 is taken; anything else keeps the last block.
        const uint64_t named = block.U64(32);
        if (named > 1 && named < blocks) {
            alternate = named;
            haveAlternate = true;
        }
        KillGptHeader(d, 1, block);
    }
    // On a drive of two blocks the last block is block 1, the primary already dealt with.
    if (!haveAlternate || alternate == 1) return;
    if (Schema::ReadLogicalDriveBlock(d, alternate, block) && IsGptHeader(block)) KillGptHeader(d, alternate, block);
}

void LogicalDriveDeletion::WipeSignatures(Schema::LogicalDrive& d) {
    if (LeavesDataAlone(d.getValueFor("Status"))) return;
    WipeMbrSignature(d);
    Schema::HeaderBlockMarkers markers;
    // All four positions are found before the first is cleared.
    if (Schema::FindHeaderBlockMarkers(d, markers))
        for (uint64_t at : {markers.block1, markers.block2, markers.candidate, markers.afterCandidate})
            Schema::ClearHeaderBlockMarker(d, at);
    WipeGptHeaders(d);
}

Core::StatusPtr LogicalDriveDeletion::DeleteAll(const std::vector<boost::shared_ptr<Schema::LogicalDrive>>& drives) {
    std::vector<_LOGICAL_DRIVE_CONFIG> sensed;
    for (const auto& d : drives) {
        // Reading every record before changing any means that one unreadable drive stops the
        // deletion with nothing written, and that each later step has a record to go back to. An
        // empty list sends no command and ends Good.
        SenseLogicalDriveCommand<SenseLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> sense(0, d->DriveNumber(), 0);
        Core::StatusPtr status = sense.Execute(*d);
        if (!status->isGood()) return Failed(status, "read", d->DriveNumber());
        sensed.push_back(sense.GetPayload());
    }
    for (std::size_t i = 0; i < drives.size(); ++i) {
        Schema::LogicalDrive& d = *drives[i];
        // The wipe goes through the logical drive itself, so it has to happen while the drive is
        // still configured.
        WipeSignatures(d);
        _LOGICAL_DRIVE_CONFIG cleared = sensed[i];
        // A data drive count of zero is what removes the drive; the other fields go back as they
        // were sensed.
        cleared.SetDataDriveCount(0);
        SetLogicalDriveCommand<SetLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> clear(cleared, d.DriveNumber());
        Core::StatusPtr status = clear.Execute(d);
        if (status->isGood()) continue;
        // Back to the configuration the controller had, the drive cleared last first.
        for (std::size_t j = i; j-- > 0;) {
            // With i at 2 this restores drive 1 and then drive 0; drive 2 is left out because its
            // own clearing was refused.
            SetLogicalDriveCommand<SetLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> restore(sensed[j],
                                                                                         drives[j]->DriveNumber());
            restore.Execute(*drives[j]);
        }
        // The caller is told of the drive that could not be cleared; results of the restoring
        // writes are not reported.
        return Failed(status, "removed", d.DriveNumber());
    }
    return Core::MakeStatus(Core::Status::Good);
}

std::vector<boost::shared_ptr<Schema::LogicalDrive>> LogicalDriveDeletion::DrivesBelow(Core::Device& device) {
    std::vector<boost::shared_ptr<Schema::LogicalDrive>> out;
    Core::DeviceList found = FindAllWith(device.weak_from_this().lock(), {Core::Attribute("Type", "logicaldrive")});
    // DeleteAll clears drives in this order, by their place on the array; drives with equal
    // offsets, as on different arrays, stay in the order found.
    std::stable_sort(found.begin(), found.end(), Core::CompareDevicesByAttribute("DataOffset", 1));
    for (const Core::DevicePtr& d : found)
        if (auto drive = boost::dynamic_pointer_cast<Schema::LogicalDrive>(d)) out.push_back(drive);
    return out;
}

bool DeleteLogicalDrive::DeleteableLogicalDriveFilter::Accept(Core::Device& device) {
    // The array names one drive number as deletable, so at most that drive passes; a drive without
    // a parent is refused.
    Core::DevicePtr array = device.parent();
    if (!array || !array->hasAttributeValue("LastDeleteableLogicalDrive", device.getValueFor("DriveNumber")))
        return false;
    const Core::DevicePtr controller = Core::NearestController(device);
    return controller && Core::ControllerStatusOk(*controller);
}

Core::StatusPtr DeleteLogicalDrive::Visit(Schema::LogicalDrive& drive) {
    // DeleteAll takes shared pointers, so a drive that no shared pointer owns is refused before
    // any command.
    auto self = boost::dynamic_pointer_cast<Schema::LogicalDrive>(drive.weak_from_this().lock());
    if (!self) return Core::MakeStatus(Core::Status::Failure, "The logical drive is not in the device tree");
    Core::StatusPtr status = LogicalDriveDeletion::DeleteAll({self});
    if (!hasArgument("SupressReenumerate"))
        RescanAndReenumerate(drive, drive);
    return status;
}

bool DeleteArray::DeleteableArrayFilter::Accept(Core::Device& device) {
    return Core::FilterControllerStatus().Accept(device);
}

Core::StatusPtr DeleteArray::Visit(Schema::Array& array) {
    // An array that is only planned has no logical drives, so nothing is sent and the status is
    // Good.
    Core::StatusPtr status = LogicalDriveDeletion::DeleteAll(LogicalDriveDeletion::DrivesBelow(array));
    if (!hasArgument("SupressReenumerate"))
        RescanAndReenumerate(array, array);
    return status;
}

bool ClearConfiguration::DeleteableConfigurationFilter::Accept(Core::Device& device) {
    return Core::FilterControllerStatusAndConfigured().Accept(device);
}

Core::StatusPtr ClearConfiguration::Visit(Schema::ArrayController& controller) {
    // The drives of all arrays form one list, so a failure on one array also restores drives
    // already cleared on the others.
    Core::StatusPtr status = LogicalDriveDeletion::DeleteAll(LogicalDriveDeletion::DrivesBelow(controller));
    if (!hasArgument("SupressReenumerate"))
        RescanAndReenumerate(controller, controller);
    return status;
}

}  // namespace Operations
