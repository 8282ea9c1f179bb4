// Feeds arbitrary controller answers to every payload record of the command set and to the
// readers that decode them: each accessor stays inside its record (the sanitizers catch any
// read past it), texts stay inside their fields, and a drive map read back is the map written.
#include "access/BmicPayloads.h"
#include "access/DriveMaps.h"
#include "core/StringList.h"
#include "operations/config/ConfigSupport.h"
#include "operations/discovery/AccessControlCommon.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace Access;

namespace {

// The record as the controller would leave it: the answer's bytes, zero-filled after them.
template <class Record>
Record Answer(const uint8_t* data, size_t size) {
    Record r;
    std::copy(data, data + std::min(size, Record::Size()), r.Data());
    return r;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

template <std::size_t N>
void TextsStayInside(const PayloadRecord<N>& r, const uint8_t* data, size_t size) {
    // Offsets and widths taken from the answer itself, in and out of range.
    const std::size_t at = size > 1 ? (data[0] | (data[1] << 8)) : 0;
    const std::size_t width = size > 3 ? (data[2] | (data[3] << 8)) : 0;
    Check(r.Text(at, width).size() <= std::min(width, at < N ? N - at : 0));
    Check(r.Text(at).size() <= (at < N ? N - at : 0));
    uint8_t field[64];
    Check(r.GetBytes(at, field, std::min<std::size_t>(width, sizeof field)) == (at <= N && std::min<std::size_t>(width, sizeof field) <= N - at));
    (void)r.U8(at);
    (void)r.U16(at);
    (void)r.U32(at);
    (void)r.U64(at);
}

// A map read back after writing it is the map read.
template <std::size_t N>
void DriveMapRoundTrip(const PayloadRecord<N>& r, std::size_t maskAt, std::size_t bitmapAt) {
    for (bool big : {false, true}) {
        const StringList drives = ReadDriveMap(r, maskAt, bitmapAt, big);
        PayloadRecord<N> copy;
        WriteDriveMap(copy, drives, big, maskAt, bitmapAt);
        Check(ReadDriveMap(copy, maskAt, bitmapAt, big).Join() == drives.Join());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        const auto r = Answer<_LOGICAL_DRIVE_CONFIG>(data, size);
        (void)r.Signature(), (void)r.IsWriteProtected(), (void)r.AttachedDrives(), (void)r.IsConfigured();
        (void)r.FaultTolerance(), (void)r.FaultToleranceDrives(), (void)r.BigBlockCount(), (void)r.BlockSize();
        (void)r.Cylinders(), (void)r.Heads(), (void)r.Sectors(), (void)r.StripeSize(), (void)r.DataOffset();
        (void)r.UseableBlocks(), (void)r.BlocksPerDrive(), (void)r.ConfigModeMajor(), (void)r.HasBigFlag();
        (void)r.SnapshotSource(), (void)r.SnapshotRole();
        DriveMapRoundTrip(r, _LOGICAL_DRIVE_CONFIG::kDataMask, _LOGICAL_DRIVE_CONFIG::kDataBitmap);
        DriveMapRoundTrip(r, _LOGICAL_DRIVE_CONFIG::kSpareMask, _LOGICAL_DRIVE_CONFIG::kSpareBitmap);
        TextsStayInside(r, data, size);
    }
    {
        const auto r = Answer<_CONTROLLER_PARAMETERS>(data, size);
        (void)r.RebuildPriority(), (void)r.ExpandPriority();
        Check(r.HardwareName().size() <= _CONTROLLER_PARAMETERS::kHardwareNameWidth);
        Check(r.AccessName().size() <= 512 - _CONTROLLER_PARAMETERS::kAccessName);
        // A name read back can be written again and reads the same.
        _CONTROLLER_PARAMETERS copy;
        copy.SetHardwareName(r.HardwareName());
        Check(copy.HardwareName() == r.HardwareName());
    }
    {
        const auto r = Answer<_CACHE_CONFIG_STATUS>(data, size);
        (void)r.AcceleratorOffMask(), (void)r.AcceleratorOff(), (void)r.ReadUnits(), (void)r.WriteUnits();
        (void)r.StateFlags(), (void)r.DisabledReason(), (void)r.TotalUnits(), (void)r.BatteryPacks();
        (void)r.BatteryFailed(), (void)r.BoardPresent(), (void)r.UnbackedUnits(), (void)r.ReadShare();
        (void)r.WriteShare();
        Check(r.UnitShift() < 32);
    }
    {
        const auto r = Answer<CONNECTION_NAME_INTIATORID_ENTRIES>(data, size);
        Check(r.UsableCount() <= CONNECTION_NAME_INTIATORID_ENTRIES::kCapacity);
        // One past what the record holds too: it must read empty, not past the record.
        for (std::size_t i = 0; i <= r.UsableCount(); ++i) {
            Check(r.ConnectionName(i).size() <= CONNECTION_NAME_INTIATORID_ENTRIES::kFieldWidth);
            Check(r.InitiatorId(i).size() <= CONNECTION_NAME_INTIATORID_ENTRIES::kFieldWidth);
            uint8_t id[CONNECTION_NAME_INTIATORID_ENTRIES::kFieldWidth];
            Check(r.GetInitiatorIdBytes(i, id) == (i < CONNECTION_NAME_INTIATORID_ENTRIES::kCapacity));
        }
    }
    {
        const auto r = Answer<_MAINTENANCE_OPERATION>(data, size);
        (void)r.Duration();
        for (std::size_t d = 0; d <= _MAINTENANCE_OPERATION::kDriveCount; ++d) (void)r.Blinks(d);
    }
    (void)Answer<LOCK_STATE_PAYLOAD>(data, size).State();
    (void)Answer<_SURFACE_DELAY>(data, size).Delay();
    // Records read by offset where they are used: any offset and width stays inside.
    TextsStayInside(Answer<_IDENTIFY_LOGICAL_DRIVE>(data, size), data, size);
    TextsStayInside(Answer<_IDENTIFY_CONTROLLER>(data, size), data, size);
    TextsStayInside(Answer<_LOGICAL_DRIVE_STATUS>(data, size), data, size);
    TextsStayInside(Answer<_PHYSICAL_DRIVE_STATUS>(data, size), data, size);
    TextsStayInside(Answer<SENSE_EXPANSION_ABILITY>(data, size), data, size);
    TextsStayInside(Answer<_SUBSYSTEM_PARAMETERS>(data, size), data, size);
    TextsStayInside(Answer<_EXTERNAL_BOX_PARAMETERS>(data, size), data, size);
    TextsStayInside(Answer<_SURFACE_STATUS>(data, size), data, size);
    TextsStayInside(Answer<_REDUNDANT_CONTROLLER_PARAMETERS>(data, size), data, size);
    TextsStayInside(Answer<PASS_THROUGH_SPECIAL_INQUIRY>(data, size), data, size);
    TextsStayInside(Answer<LOGGED_IN_DEVICES_BUFFER>(data, size), data, size);

    // The text readers of what controllers and callers hand over.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::array<uint8_t, 8> port{};
    Operations::AccessControl::DecodePortName(text, port);
    uint64_t blocks = 0;
    Operations::ParseBlocks(text, blocks);
    Check(HexDecode(text).size() == text.size() / 2);
    // A caller's drive list in the controller's two map forms.
    const StringList drives(text, true);
    (void)StringList::ToDriveBitmap(drives);
    (void)StringList::ToMask32(drives);
    return 0;
}
