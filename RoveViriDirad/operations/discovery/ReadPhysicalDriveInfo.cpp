/*
 * Identifies a physical drive and publishes its place, size, identity texts, speed and transfer
 * mode. Two outcomes of the identify call steer the visit: whether the drive answered decides if
 * interface and box are told, and whether the call was good decides if the rest is. A drive that
 * fails still gets a place, worked out from its number. Rebuilding is read from the controller's
 * RebuildingDriveList, so ReadLogicalDriveInfo has to fill that list first.
 */
#include "operations/discovery/ReadPhysicalDriveInfo.h"

#include "core/Filters.h"
#include "core/Settings.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/discovery/ReadAttributes.h"

#include <map>
#include <mutex>

namespace Operations {

namespace {

// Both tables are keyed by the six-bit code that TransferCode builds, and hold the same set of
// codes.
struct TransferNames {
    std::map<uint8_t, std::string> rates;
    std::map<uint8_t, std::string> modes;
};

// The tables are built on the first call and never change afterwards; the language guarantees that
// a local static is initialised once, even with several threads.
const TransferNames& Names() {
    static const TransferNames names = [] {
        TransferNames n;
        const struct {
            uint8_t code;
            const char* rate;
            const char* mode;
        } rows[] = {{0, "5 MB/Sec", "Async Narrow"},        {1, "10 MB/Sec", "Async Wide"},
                    {2, "10 MB/Sec", "Sync Narrow"},        {3, "20 MB/Sec", "Sync Wide"},
                    {6, "20 MB/Sec", "Ultra Narrow"},       {7, "40 MB/Sec", "Ultra Wide"},
                    {14, "40 MB/Sec", "Ultra 2 Narrow"},    {15, "80 MB/Sec", "Ultra 2 Wide"},
                    {30, "80 MB/Sec", "Ultra 3 Narrow"},    {31, "160 MB/Sec", "Ultra 3 Wide"},
                    {62, "160 MB/Sec", "Ultra 320 Narrow"}, {63, "320 MB/Sec", "Ultra 320 Wide"}};
        for (const auto& r : rows) {
            n.rates[r.code] = r.rate;
            n.modes[r.code] = r.mode;
        }
        return n;
    }();
    return names;
}

std::string Lookup(const std::map<uint8_t, std::string>& table, uint8_t code) {
    auto it = table.find(code);
    return it == table.end() ? std::string() : it->second;
}

unsigned Bit(uint8_t byte, unsigned bit) { return (byte >> bit) & 1u; }

// The fallback for a drive whose identify data cannot be used: bus and id follow from the drive
// number alone. SCSIBusLogical is the bus counted from 1.
void SetPlaceFromNumber(Schema::PhysicalDrive& d, uint8_t n) {
    unsigned bus = 0, id = 0;
    Schema::DrivePlaceFromNumber(n, bus, id);
    d.SetAttribute("SCSIBus", std::to_string(bus));
    d.SetAttribute("SCSIBusLogical", std::to_string(bus + 1));
    d.SetAttribute("SCSIID", std::to_string(id));
}

}  // namespace

// Calling Names() here builds the tables with the first object instead of at the first lookup.
ReadPhysicalDriveInfo::ReadPhysicalDriveInfo() { Names(); }

// Gathers six scattered bits, byte 106 giving the upper two and byte 103 the lower four. With 0x09
// in byte 106 and 0xCC in byte 103 all six are set, which makes 63, "Ultra 320 Wide"; with 0x01 in
// byte 106 it is 31, "Ultra 3 Wide".
uint8_t ReadPhysicalDriveInfo::TransferCode(const _PHYSICAL_DRIVE_STATUS& id) {
    const uint8_t b = id.U8(103), a = id.U8(106);
    return static_cast<uint8_t>(Bit(a, 3) << 5 | Bit(a, 0) << 4 | Bit(b, 7) << 3 | Bit(b, 6) << 2 | Bit(b, 3) << 1 |
                                Bit(b, 2));
}
std::string ReadPhysicalDriveInfo::TransferRateName(uint8_t code) { return Lookup(Names().rates, code); }
std::string ReadPhysicalDriveInfo::TransferModeName(uint8_t code) { return Lookup(Names().modes, code); }

void ReadPhysicalDriveInfo::SetTransferRateAndMode(Schema::PhysicalDrive& d, const _PHYSICAL_DRIVE_STATUS& id) {
    // Only a parallel drive reports them.
    const bool parallel = id.U8(120) == 0;
    const uint8_t code = TransferCode(id);
    // A code without a row gives an empty text, so the attribute goes, just as for a drive that is
    // not parallel.
    SetOrRemove(d, "DriveTransferRate", parallel ? TransferRateName(code) : std::string());
    SetOrRemove(d, "DriveTransferMode", parallel ? TransferModeName(code) : std::string());
}

Core::StatusPtr ReadPhysicalDriveInfo::Visit(Schema::PhysicalDrive& d) {
    const Core::DevicePtr controller = Core::NearestOfType(d, "arraycontroller");
    const uint8_t n = d.DriveNumber();
    uint8_t bytes[512];
    bool answered = false;
    const bool good = Schema::IdentifyPhysicalDrive(d, n, bytes, &answered);
    _PHYSICAL_DRIVE_STATUS id;
    id.SetBytes(0, bytes, sizeof bytes);

    // Without an answer there is no interface and no place in a box to tell: zeros would name
    // a parallel drive in box 0, bay 0.
    if (answered) d.SetAttribute("DriveInterface", Schema::DriveInterfaceName(id.U8(120)));

    const bool remote = controller && controller->hasAttributeValue("Location", "remote");
    // Only a remote controller of this one model places its drives by box and bay; the others use
    // bus and id.
    if (remote && controller->getValueFor("ControllerName") == Core::Settings::Get().Models().legacyBoxModel) {
        if (answered) {
            // 0xFF stands for no value, so the attribute is removed instead of showing 255.
            SetOrRemove(d, "BoxOnBus", id.U8(114) != 0xFF ? ToString(id.U8(114)) : std::string());
            SetOrRemove(d, "BayInBox", id.U8(115) != 0xFF ? ToString(id.U8(115)) : std::string());
        }
    } else if (good) {
        d.SetAttribute("SCSIBus", ToString(id.U8(0)));
        d.SetAttribute("SCSIBusLogical", std::to_string(id.U8(0) + 1u));
        d.SetAttribute("SCSIID", ToString(id.U8(1)));
    } else {
        SetPlaceFromNumber(d, n);
    }

    // A failed drive ends here with size 0; its identity texts from an earlier read are not
    // touched.
    if (!good) {
        d.SetAttribute("Status", "Failed");
        d.SetAttribute("Size", FormatByteCount(uint64_t(0), true));
        return Core::MakeStatus(Core::Status::Good);
    }

    d.SetAttribute("Status", "Ok");
    d.SetAttribute("TotalBlocks", ToString(id.U32(4)));
    d.SetAttribute("RISBlocks", ToString(id.U32(8)));
    d.SetAttribute("BlockSize", std::to_string(id.U16(2)));
    // Without the cast the product would be 32 bits wide: 512 * 8388608 is 2^32 and would wrap to
    // 0.
    d.SetAttribute("Size", FormatByteCount(static_cast<uint64_t>(id.U16(2)) * id.U32(4), true));
    d.SetAttribute("VendorID", id.Text(12, 8));
    d.SetAttribute("ProductID", id.Text(20, 16));
    d.SetAttribute("SerialNumber", id.Text(52, 40));
    d.SetAttribute("FirmwareRevision", id.Text(92, 8));
    d.SetAttribute("Stamped", id.U8(101) != 0 ? "yes" : "no");

    SetTrueOrRemove(d, "DriveRebuilding",
                    controller && StringList::TextContains(controller->getValueFor("RebuildingDriveList"), std::to_string(n)));

    // What a drive stopped reporting goes with this read, not at the next start.
    const uint32_t rpm = id.U32(116);
    // Rounds to the nearest hundred: 14960 + 50 = 15010, divided by 100 is 150, giving 15000. The
    // cast keeps the addition from wrapping, and a speed of 0 removes the attribute.
    SetOrRemove(d, "DriveRotationalSpeed", rpm != 0 ? ToString((static_cast<uint64_t>(rpm) + 50) / 100 * 100) : std::string());
    SetTransferRateAndMode(d, id);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
