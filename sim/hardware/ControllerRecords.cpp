/*
 * Turns a controller's state into the fixed-layout byte records that sense commands answer, and
 * takes cache settings back from a written record. A table gives each named record its size and,
 * if it is computed, its builder. Computed records are made anew for each answer and then overlaid
 * with the controller's patches, while stored ones start as zeros and live in the controller's
 * `records`. AnswerRecord is the way to read and Controller::Record the way to write, and an entry
 * in `records` wins over a builder.
 */
#include "sim/hardware/ControllerRecords.h"

#include "sim/hardware/LogicalDriveConfig.h"

#include <algorithm>

namespace Sim {
namespace {

// Failed drives are listed too; failure shows in the logical-drive status record instead.
std::vector<uint8_t> AttachedDrives(const Controller& c) {
    std::vector<uint8_t> out;
    for (const auto& entry : c.physicalDrives) out.push_back(entry.first);
    return out;
}

// Counts by the configuration record, not by the `configured` flag, so drives that only have a
// block store are left out.
uint8_t ConfiguredCount(const Controller& c) {
    unsigned n = 0;
    for (const auto& entry : c.drives)
        if (IsConfigured(entry.second.config)) ++n;
    return static_cast<uint8_t>(n);
}

}  // namespace

Bytes IdentifyControllerRecord(const Controller& c) {
    const ControllerIdentity& id = c.identity;
    // The same flag must steer both drive maps and bit 0x80 of byte 41, or the flag would
    // contradict the maps. A big map with snapshots gives 0xA0 in byte 41.
    const bool big = c.UsesBigDriveMap();
    Bytes r(512, 0);
    r[0] = ConfiguredCount(c);
    PutText(r, 5, 4, id.firmware);
    PutDriveSet(r, 18, 54, AttachedDrives(c), big);
    std::vector<uint8_t> nonDisk;
    for (const auto& entry : c.nonDiskDevices) nonDisk.push_back(entry.first);
    PutDriveSet(r, 31, 86, nonDisk, big);
    r[40] = static_cast<uint8_t>(id.hardwareRevision);
    r[41] = static_cast<uint8_t>((big ? 0x80 : 0) | (id.snapshots ? 0x20 : 0));
    r[44] = id.ports;
    r[53] = id.drivesPerPort;
    r[106] = id.keepByte106;
    r[107] = id.keepByte107;
    r[112] = id.fibreChips;
    r[117] = id.doubleParityCode;
    return r;
}

Bytes SubsystemRecord(const Controller& c) {
    const ControllerIdentity& id = c.identity;
    Bytes r(512, 0);
    PutText(r, 4, 40, id.chassisSerial);
    PutText(r, 44, 32, id.serial);
    PutText(r, 76, 32, id.cacheSerial);
    PutBytes(r, 108, id.partnerPortName.data(), 8);
    PutText(r, 116, 32, id.partnerSerial);
    PutText(r, 308, 32, id.powerSupplySerial[0]);
    PutText(r, 340, 32, id.powerSupplySerial[1]);
    PutBytes(r, 420, id.nodeName.data(), 8);
    return r;
}

Bytes ExternalBoxRecord(const Controller& c) {
    Bytes r(512, 0);
    // Always fills all 16 bytes: "AB" gives two letters and 14 blanks, and a longer text is cut.
    for (std::size_t i = 0; i < 16; ++i)
        r[60 + i] = i < c.identity.boxProduct.size() ? static_cast<uint8_t>(c.identity.boxProduct[i]) : ' ';
    return r;
}

Bytes RedundantControllerRecord(const Controller& c) {
    Bytes r(512, 0);
    r[1] = c.redundancy.mode;
    r[2] = c.redundancy.active ? 0x04 : 0;
    r[3] = c.redundancy.failure;
    return r;
}

// The read share is rounded to the nearest percent and the write share is the remainder, so they
// add up to 100. With 1 read and 2 write units, read is (100 + 1) / 3 = 33 and write is 67. With
// no units in use both are 0, which also avoids a division by zero.
void CacheShares(const CacheState& cache, uint8_t& readPercent, uint8_t& writePercent) {
    const unsigned used = unsigned(cache.readUnits) + cache.writeUnits;
    if (used == 0) {
        readPercent = writePercent = 0;
        return;
    }
    readPercent = static_cast<uint8_t>((cache.readUnits * 100u + used / 2) / used);
    writePercent = static_cast<uint8_t>(100 - readPercent);
}

// Bytes 0 to 8 use the layout that AcceptCacheWrite reads, so a host can sense, edit and write
// back. Keep the offsets of the two in step.
Bytes CacheRecord(const Controller& c) {
    const CacheState& k = c.cache;
    Bytes r(512, 0);
    PutLE(r, 0, 4, k.acceleratorOffMap);
    PutLE(r, 4, 2, k.readUnits);
    PutLE(r, 6, 2, k.writeUnits);
    r[8] = k.acceleratorOff ? 1 : 0;
    PutLE(r, 32, 4, k.flags);
    PutLE(r, 36, 2, k.reason);
    PutLE(r, 38, 2, k.totalUnits);
    PutLE(r, 40, 2, k.batteryPacks);
    PutLE(r, 208, 2, k.batteryFailed ? 1 : 0);
    r[210] = k.boardPresent ? 1 : 0;
    r[217] = k.unitShift;
    PutLE(r, 218, 2, k.unbackedUnits);
    CacheShares(k, r[224], r[225]);
    return r;
}

// Reads up to `p[8]`, so at least 9 bytes are needed. Both checks come before the first
// assignment, so a refused record leaves the cache as it was.
bool AcceptCacheWrite(Controller& c, const uint8_t* p, std::string& why) {
    const uint16_t read = static_cast<uint16_t>(LoadLE(p + 4, 2)), write = static_cast<uint16_t>(LoadLE(p + 6, 2));
    if (p[8] > 1) {
        why = "accelerator switch";
        return false;
    }
    // The sum is wider than 16 bits: 40000 + 30000 compares as 70000, not as 4464.
    if (unsigned(read) + write > c.cache.totalUnits) {
        why = "read and write cache exceed the total";
        return false;
    }
    c.cache.acceleratorOffMap = static_cast<uint32_t>(LoadLE(p, 4));
    c.cache.acceleratorOff = p[8] == 1;
    c.cache.readUnits = read;
    c.cache.writeUnits = write;
    return true;
}

Bytes SurfaceStatusRecord(const Controller& c) {
    Bytes r(1536, 0);
    PutLE(r, 100, 2, c.identity.surfaceDelayTenths);
    for (const auto& entry : c.physicalDrives) {
        const unsigned n = entry.first;
        // Drive numbers use two separate runs of 4-byte slots: drive 3 is at 114, drive 130 at
        // 726. The second run ends at 1230, where the big-map flags begin.
        PutLE(r, n >= 128 ? 718 + 4 * (n - 128) : 102 + 4 * n, 4, entry.second.surfaceBlock);
    }
    // Logical drives without a flags byte report no information.
    for (unsigned n = 0; n < 8; ++n) r[230 + n] = 0xFF;
    for (unsigned n = 0; n < kMaxLogicalDrives; ++n) r[1230 + n] = 0xFF;
    const bool big = c.UsesBigDriveMap();
    for (const auto& entry : c.drives) {
        const LogicalDrive& d = entry.second;
        const unsigned n = entry.first;
        if (n >= kMaxLogicalDrives || !IsConfigured(d.config)) continue;
        // Without the big map there are only 8 flag bytes, so drive 9 reports no flags there,
        // though its counters below are still written.
        if (big)
            r[1230 + n] = d.parityFlags;
        else if (n < 8)
            r[230 + n] = d.parityFlags;
        PutLE(r, 270 + 4 * n, 4, d.surfacePassTime);
        PutLE(r, 398 + 4 * n, 4, d.surfacePasses);
        PutLE(r, 590 + 4 * n, 4, d.blocksReassigned);
    }
    return r;
}

Bytes ExpansionAbilityRecord(const Controller& c) {
    Bytes r(512, 0);
    PutLE(r, 4, 4, c.identity.transformationCacheKb);
    return r;
}

Bytes PhysicalDriveRecord(const PhysicalDrive& d) {
    Bytes r(512, 0);
    r[0] = d.bus;
    r[1] = d.target;
    PutLE(r, 2, 2, d.blockSize);
    PutLE(r, 4, 4, d.blocks);
    PutLE(r, 8, 4, d.risBlocks);
    // Inquiry texts are blank-padded.
    std::string vendor = d.vendor, product = d.product;
    // resize both pads and cuts, so PutText finds an exact fit and adds no zeros. Serial and
    // firmware stay zero-padded.
    vendor.resize(8, ' ');
    product.resize(16, ' ');
    PutText(r, 12, 8, vendor);
    PutText(r, 20, 16, product);
    PutText(r, 52, 40, d.serial);
    PutText(r, 92, 8, d.firmware);
    r[101] = d.stamped ? 1 : 0;
    r[103] = d.transferLow;
    r[106] = d.transferHigh;
    r[114] = d.box;
    r[115] = d.bay;
    PutLE(r, 116, 4, d.rpm);
    r[120] = d.interfaceCode;
    return r;
}

// The size must cover the 802 bytes in the command table, since a shorter record makes the command
// fail.
Bytes PassThroughInquiryRecord(const NonDiskDevice& d) {
    Bytes r(802, 0);
    r[280] = d.peripheralType;
    PutText(r, 284, 64, d.serial);
    PutText(r, 554, 8, d.vendor);
    PutText(r, 562, 16, d.product);
    PutText(r, 578, 4, d.revision);
    return r;
}

// A missing configuration outranks an explicit status, which outranks the derived one. At a level
// that tolerates one failure, no failed drive gives 0, one gives 3 and two give 1.
uint8_t LogicalDriveStatusCode(const Controller& c, const LogicalDrive& d) {
    if (!IsConfigured(d.config)) return 2;  // not configured
    if (d.status != LogicalDrive::kDerivedStatus) return static_cast<uint8_t>(d.status);
    std::size_t failed = 0;
    for (uint8_t n : DataDrivesOf(d.config)) {
        // A data drive that is no longer attached counts as failed.
        auto it = c.physicalDrives.find(n);
        if (it == c.physicalDrives.end() || it->second.failed) ++failed;
    }
    if (failed == 0) return 0;
    const uint16_t ft = static_cast<uint16_t>(LoadLE(d.config.data() + ConfigField::kFaultTolerance, 2));
    return failed > ToleratedFailures(ft) ? 1 : 3;  // failed, or interim recovery
}

Bytes LogicalDriveStatusRecord(const Controller& c, const LogicalDrive* d) {
    Bytes r(1024, 0);
    // A number without a drive still gets a full record: code 2 and zeros elsewhere.
    if (d == nullptr) {
        r[0] = 2;
        return r;
    }
    const bool big = c.UsesBigDriveMap();
    r[0] = LogicalDriveStatusCode(c, *d);
    std::vector<uint8_t> failed;
    if (IsConfigured(d->config))
        for (uint8_t n : DataDrivesOf(d->config)) {
            auto it = c.physicalDrives.find(n);
            if (it == c.physicalDrives.end() || it->second.failed) failed.push_back(n);
        }
    PutDriveSet(r, 1, 539, failed, big);
    PutDriveSet(r, 494, 827, d->activeSpares, big);
    // The 4-byte field uses all ones as a marker to read the 8-byte field at 988. A count of
    // exactly 0xFFFFFFFF therefore goes the wide way too, or it would be taken for the marker.
    if (d->blocksLeft > 0xFFFFFFFEull) {
        PutLE(r, 421, 4, 0xFFFFFFFFu);
        PutLE(r, 988, 8, d->blocksLeft);
    } else {
        PutLE(r, 421, 4, d->blocksLeft);
    }
    // Negative means that no drive is rebuilding, and the byte stays zero.
    if (d->rebuildingDrive >= 0) {
        const uint8_t drive = static_cast<uint8_t>(d->rebuildingDrive);
        if (big)
            r[987] = drive;
        else
            r[425] = drive;
    }
    r[535] = d->mediaExchangeReady ? 1 : 0;
    r[537] = d->expandFailed ? 1 : 0;
    r[1001] = d->replicaStatus;
    return r;
}

// An unconfigured drive, or a controller that does not report volume ids, gives an all-zero record
// rather than an error.
Bytes IdentifyLogicalDriveRecord(const Controller& c, const LogicalDrive* d) {
    Bytes r(512, 0);
    if (d != nullptr && IsConfigured(d->config) && c.identity.identifyCarriesVolumeId)
        PutBytes(r, 102, d->identity.data(), d->identity.size());
    return r;
}

}  // namespace Sim

namespace Sim {
namespace {

struct RecordKind {
    const char* name;
    // Must equal the size the builder returns, because field writes from a host description are
    // checked against it.
    std::size_t size;
    Bytes (*build)(const Controller&);  // null: stored as written
};

// The command table finds its records by these names; a name that is not here yields an empty
// record, and the command is refused.
const std::vector<RecordKind>& RecordKinds() {
    static const std::vector<RecordKind> kinds = {
        {"IdentifyController", 512, IdentifyControllerRecord},
        {"ControllerParameters", 512, nullptr},
        {"SubsystemInfo", 512, SubsystemRecord},
        {"CacheConfigStatus", 512, CacheRecord},
        {"SurfaceStatus", 1536, SurfaceStatusRecord},
        {"ExpansionAbility", 512, ExpansionAbilityRecord},
        {"Maintenance", 512, nullptr},
        {"ExternalBoxParameters", 512, ExternalBoxRecord},
        {"RedundantParameters", 512, RedundantControllerRecord},
    };
    return kinds;
}

const RecordKind* FindKind(const std::string& name) {
    for (const RecordKind& k : RecordKinds())
        if (name == k.name) return &k;
    return nullptr;
}

// Patches are applied in list order, so the later of two overlapping ones wins.
Bytes Built(const Controller& c, const RecordKind& kind) {
    Bytes r = kind.build(c);
    auto it = c.patches.find(kind.name);
    if (it != c.patches.end())
        for (const auto& patch : it->second) PutBytes(r, patch.first, patch.second.data(), patch.second.size());
    return r;
}

}  // namespace

// 0 stands for an unknown name, which the host loader relies on.
std::size_t RecordSize(const std::string& name) {
    const RecordKind* k = FindKind(name);
    return k ? k->size : 0;
}

std::vector<std::string> RecordNames() {
    std::vector<std::string> names;
    for (const RecordKind& k : RecordKinds()) names.push_back(k.name);
    return names;
}

bool IsStoredRecord(const std::string& name) {
    const RecordKind* k = FindKind(name);
    return k != nullptr && k->build == nullptr;
}

// Creates the record on first use and keeps it. Calling this for a computed record freezes it:
// AnswerRecord then returns the kept copy and later state changes no longer show. An unknown name
// gets an empty record.
Bytes& Controller::Record(const std::string& name) {
    auto it = records.find(name);
    if (it != records.end()) return it->second;
    const RecordKind* k = FindKind(name);
    Bytes initial = k == nullptr ? Bytes() : k->build ? Built(*this, *k) : Bytes(k->size, 0);
    return records.emplace(name, std::move(initial)).first->second;
}

// A computed record is returned without being kept, so the next answer follows the state again.
Bytes AnswerRecord(Controller& c, const std::string& name) {
    auto it = c.records.find(name);
    if (it != c.records.end()) return it->second;
    const RecordKind* k = FindKind(name);
    if (k == nullptr) return Bytes();
    return k->build ? Built(c, *k) : c.Record(name);
}

}  // namespace Sim
