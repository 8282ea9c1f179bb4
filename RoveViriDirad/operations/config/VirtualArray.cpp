/*
 * Plans geometry changes for the logical drives of one array and sends them to the controller
 * drive by drive. VirtualArray::Build reads the array into a plan whose planned and current
 * geometry are equal; Expand, Migrate and Extend edit the planned side and let Repack assign the
 * offsets. Validity is judged later: Commit runs IsValid, asks ChangedLogicalDrives for an order
 * in which no drive lands on a neighbour, then senses, fills and sends each record.
 * VirtualArrayCache keeps plans between calls and hands a stored one out only while its
 * fingerprint still matches the array.
 */
#include "operations/config/VirtualArray.h"

#include "access/BmicCatalogue.h"
#include "access/DriveMaps.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/TextFormat.h"
#include "operations/config/ConfigSupport.h"
#include "operations/config/LogicalDriveConfig.h"
#include "schema/Array.h"

#include <algorithm>
#include <limits>

namespace Operations {

namespace {

// A code of 0 can't tell raid0 from a level that has no code, so raid0 is tested by name.
bool KnownLevel(const std::string& level) { return level == "raid0" || FaultToleranceCode(level) != 0; }

// The cap stops a long list from wrapping, as 256 would become 0. IsValid refuses lists of more
// than 255 drives.
uint8_t CountOf(const StringList& drives) { return static_cast<uint8_t>(std::min<std::size_t>(drives.size(), 255)); }

DriveGeometry ReadGeometry(const Core::Device& drive, const StringList& dataDrives) {
    DriveGeometry g;
    g.blockSize = FromString<uint16_t>(drive.getValueFor("BlockSize"));
    g.blocksPerDrive = ReadU64(drive, "BlocksPerDrive");
    g.dataOffset = ReadU64(drive, "DataOffset");
    g.faultToleranceDrives = FromString<uint8_t>(drive.getValueFor("DrivesForFaultTolerance"));
    g.stripeSize = FromString<uint16_t>(drive.getValueFor("StripeSize"));
    g.usableBlocks = ReadU64(drive, "UseableBlocks");
    g.raidLevel = drive.getValueFor("RaidLevel");
    g.dataDrives = dataDrives;
    return g;
}

bool SameGeometry(const DriveGeometry& a, const DriveGeometry& b) {
    return a.blockSize == b.blockSize && a.blocksPerDrive == b.blocksPerDrive && a.dataOffset == b.dataOffset &&
           a.faultToleranceDrives == b.faultToleranceDrives && a.stripeSize == b.stripeSize &&
           a.usableBlocks == b.usableBlocks && a.raidLevel == b.raidLevel &&
           a.dataDrives.Join() == b.dataDrives.Join();
}

// Neighbours in this list are neighbours on the disks, which Repack and ChangedLogicalDrives rely
// on. Drives with equal offsets keep the order the finder gave.
Core::DeviceList LogicalDrivesByOffset(const Core::DevicePtr& array) {
    DeviceFinder finder(array);
    finder.Add(Core::Attribute("Type", "logicaldrive"));
    Core::DeviceList drives;
    finder.findAll(drives);
    std::stable_sort(drives.begin(), drives.end(), [](const Core::DevicePtr& a, const Core::DevicePtr& b) {
        return ReadU64(*a, "DataOffset") < ReadU64(*b, "DataOffset");
    });
    return drives;
}

// The data drives are part of the key, so an array whose drive list changed is looked up under a
// new key.
std::string KeyOf(const Core::Device& array) {
    std::string place = array.getValueFor("UniqueID");
    if (place.empty()) place = array.toString();
    return place + "|" + array.getValueFor("DataDriveList");
}

Core::StatusPtr NotValid() { return Core::MakeStatus(Core::Status::Failure, "Not a valid configuration."); }

}  // namespace

bool VirtualLogicalDrive::IsChanged() const { return !SameGeometry(planned, current); }

// Compares two inclusive block ranges. Empty ones are ruled out first, because LastBlock would
// fall below the offset, or wrap at offset 0. Planned 1500 to 2499 and current 1000 to 1999
// overlap, since 1500 <= 1999 and 1000 <= 2499.
bool VirtualLogicalDrive::ExtentsOverlap() const {
    if (planned.blocksPerDrive == 0 || current.blocksPerDrive == 0) return false;
    return planned.dataOffset <= current.LastBlock() && current.dataOffset <= planned.LastBlock();
}

// Refuses one case: a move to a higher offset that overlaps the old extent while the data drives
// grow in number. With 1000 blocks per drive, a move from 1000 to 1200 is refused when 3 data
// drives become 4 and accepted when they stay 3.
bool VirtualLogicalDrive::IsMoveSafe() const {
    const uint8_t before = DataDriveCount(current.raidLevel, CountOf(current.dataDrives));
    const uint8_t after = DataDriveCount(planned.raidLevel, CountOf(planned.dataDrives));
    return !(current.dataOffset < planned.dataOffset && ExtentsOverlap() && before < after);
}

// An unchanged stripe size needs no common buffer, so only the move itself is judged.
bool VirtualLogicalDrive::IsTransformationPossible() const {
    if (planned.stripeSize == current.stripeSize) return IsMoveSafe();
    const uint64_t a = uint64_t(DataDriveCount(planned.raidLevel, CountOf(planned.dataDrives))) * planned.stripeSize;
    const uint64_t b = uint64_t(DataDriveCount(current.raidLevel, CountOf(current.dataDrives))) * current.stripeSize;
    if (a == 0 || b == 0) return false;
    // The buffer must hold a whole number of old and of new full stripes. 4 data drives with
    // stripes of 128 give 512 blocks, 3 with stripes of 64 give 192; their least common multiple
    // is 1536 blocks, or 786432 bytes at 512 bytes a block. The product saturates, so a huge need
    // can't wrap to a small one.
    const uint64_t need = SaturatingProduct(LeastCommonMultiple(a, b), planned.blockSize);
    return need <= transformationCacheBytes && need <= kMaxTransformationBufferBytes && IsMoveSafe();
}

void VirtualLogicalDrive::FillConfig(_LOGICAL_DRIVE_CONFIG& record, const StringList& spares) const {
    using R = _LOGICAL_DRIVE_CONFIG;
    // A raid0 drive has no redundancy to rebuild a spare from, so its spare map is written from an
    // empty list.
    const StringList spareList = planned.raidLevel != "raid0" ? spares : StringList(false);
    const bool bigMaps = !planned.dataDrives.empty() && FromString<uint32_t>(planned.dataDrives[0]) >= 128;
    Access::WriteDriveMap(record, planned.dataDrives, bigMaps, R::kDataMask, R::kDataBitmap);
    Access::WriteDriveMap(record, spareList, bigMaps, R::kSpareMask, R::kSpareBitmap);
    record.SetDataDriveCount(static_cast<uint16_t>(planned.dataDrives.size()));
    record.SetStripeSize(planned.stripeSize);
    // IsValid holds the offset within 32 bits before Commit gets here, so the cast loses nothing.
    record.SetDataOffset(static_cast<uint32_t>(planned.dataOffset));
    record.SetAttachedDrives(controllerDriveCount);
    record.SetFaultToleranceDrives(planned.faultToleranceDrives);
    // For a level without a known code the record keeps the fault tolerance it was sensed with.
    if (KnownLevel(planned.raidLevel)) record.SetFaultTolerance(FaultToleranceCode(planned.raidLevel));

    // With 255 heads and 32 sectors a cylinder has 8160 blocks, so 81600000 usable blocks make
    // 10000 cylinders. Zero sectors give zero cylinders instead of a division by zero.
    const uint64_t cylinder = uint64_t(heads) * sectors;
    const uint64_t cylinders = cylinder == 0 ? 0 : planned.usableBlocks / cylinder;
    // A big drive stays big: cut back to whole cylinders it would lose blocks.
    if (cylinders > kMaxCylinders || record.BigBlockCount() != 0 || record.HasBigFlag()) {
        // The block count carries the true size here, because the parameter table stops at
        // kMaxCylinders.
        record.SetBigBlockCount(planned.usableBlocks);
        record.SetBigFlag();
        BuildDriveParameterTable(record, heads, kMaxCylinders, sectors);
    } else {
        record.SetBigBlockCount(0);
        BuildDriveParameterTable(record, heads, static_cast<uint16_t>(cylinders), sectors);
    }
    SetLogicalDriveConfigMode(record);
}

// The device must be its own nearest array and have a controller above it; otherwise the result is
// null and no plan exists.
VirtualArrayPtr VirtualArray::Build(Core::Device& arrayDevice) {
    if (dynamic_cast<Schema::Array*>(&arrayDevice) == nullptr) return VirtualArrayPtr();
    Core::DevicePtr array = Core::NearestOfType(arrayDevice, "array");
    Core::DevicePtr controller = Core::NearestOfType(arrayDevice, "arraycontroller");
    if (!array || array.get() != &arrayDevice || !controller) return VirtualArrayPtr();

    auto plan = boost::make_shared<VirtualArray>();
    plan->array_ = array;
    plan->key_ = KeyOf(*array);
    // Taken from the same attributes as the geometry below, so that Describes can later tell
    // whether the plan still rests on current values.
    plan->fingerprint_ = DrivesFingerprint(*array);

    const LevelTable table = ControllerLevelTable(*controller);
    plan->xdpSupported_ = table.Offers("xdp");
    if (plan->xdpSupported_) plan->xdpDefaultStripe_ = FromString<uint16_t>(table.DefaultStripeFor("xdp"));
    plan->raid5DefaultStripe_ = FromString<uint16_t>(table.DefaultStripeFor("raid5"));
    plan->bigSupported_ = controller->hasAttributeValue("SupportBigLogicalDrive", "True");

    plan->driveBlockSize_ = FromString<uint16_t>(array->getValueFor("CommonPhysicalDriveBlockSize"));
    plan->reservedBlocks_ = FromString<uint32_t>(array->getValueFor("CommonPhysicalDriveRISBlocks"));
    plan->driveTotalBlocks_ = ReadU64(*array, "CommonPhysicalDriveTotalBlocks");
    plan->plannedDrives_ = StringList(array->getValueFor("DataDriveList"), false);
    plan->currentDrives_ = plan->plannedDrives_;
    if (array->hasAttribute("SpareDriveList")) plan->spareDrives_ = StringList(array->getValueFor("SpareDriveList"), false);

    const uint16_t attached = FromString<uint16_t>(controller->getValueFor("PhysicalDriveCount"));
    // The attribute is scaled by 1024 to bytes. Saturation keeps a very large value from wrapping
    // to a small buffer.
    const uint64_t cache = SaturatingProduct(ReadU64(*controller, "TransformationCacheSize"), 1024);
    for (const Core::DevicePtr& d : LogicalDrivesByOffset(array)) {
        VirtualLogicalDrive v;
        v.device = d;
        v.number = FromString<uint8_t>(d->getValueFor("DriveNumber"));
        v.controllerDriveCount = attached;
        v.sectors = FromString<uint8_t>(d->getValueFor("Sectors"));
        v.transformationCacheBytes = cache;
        v.current = ReadGeometry(*d, plan->currentDrives_);
        // Both sides start equal, so IsChanged stays false until an operation stages something.
        v.planned = v.current;
        plan->drives_.push_back(v);
    }
    return plan;
}

// Joins the values in offset order, so a drive that was added, removed, moved or resized alters
// the text. An array without a shared owner in the tree gives an empty text.
std::string VirtualArray::DrivesFingerprint(const Core::Device& arrayDevice) {
    Core::DevicePtr array = Core::NearestOfType(arrayDevice, "array");
    if (!array) return std::string();
    std::string print = array->getValueFor("DataDriveList") + ";" + array->getValueFor("SpareDriveList");
    for (const Core::DevicePtr& d : LogicalDrivesByOffset(array))
        for (const char* name : {"DriveNumber", "DataOffset", "BlocksPerDrive", "UseableBlocks", "RaidLevel",
                                 "StripeSize", "DrivesForFaultTolerance", "Sectors", "BlockSize"})
            print += ";" + d->getValueFor(name);
    return print;
}

// The same device object is required, not just equal values, and a stale one no longer counts.
bool VirtualArray::Describes(const Core::Device& array) const {
    const Core::DevicePtr mine = array_.lock();
    return mine && mine.get() == &array && !mine->IsStale() && fingerprint_ == DrivesFingerprint(array);
}

bool VirtualArray::ArrayGone() const {
    const Core::DevicePtr mine = array_.lock();
    return !mine || mine->IsStale();
}

const VirtualLogicalDrive* VirtualArray::Find(uint8_t number) const {
    for (const VirtualLogicalDrive& v : drives_)
        if (v.number == number) return &v;
    return nullptr;
}

VirtualLogicalDrive* VirtualArray::FindDrive(uint8_t number) {
    return const_cast<VirtualLogicalDrive*>(static_cast<const VirtualArray*>(this)->Find(number));
}

uint8_t VirtualArray::DriveCount() const { return CountOf(plannedDrives_); }

// Lays the drives end to end from block 0 in their list order, closing gaps. Extents of 1000 and
// 500 blocks get offsets 0 and 1000. It must run after each change of blocksPerDrive, or the
// offsets no longer fit the sizes.
void VirtualArray::Repack() {
    uint64_t next = 0;
    for (VirtualLogicalDrive& v : drives_) {
        v.planned.dataOffset = next;
        next += v.planned.blocksPerDrive;
    }
}

// Spreads every logical drive over the longer drive list, since all of them share the array's data
// drives.
void VirtualArray::Expand(const StringList& drives) {
    for (const std::string& d : drives) plannedDrives_.Add(d);
    const uint8_t n = DriveCount();
    for (VirtualLogicalDrive& v : drives_) {
        DriveGeometry& p = v.planned;
        p.dataDrives = plannedDrives_;
        // Mirroring needs an even number of drives, so an odd count forces another level. 2 drives
        // plus 1 become raid5; 4 plus 1 become xdp where the controller offers it. The new level
        // brings its own default stripe size.
        if (p.raidLevel == "raid1" && n % 2 == 1) {
            if (n >= 4 && xdpSupported_) {
                p.raidLevel = "xdp";
                p.stripeSize = xdpDefaultStripe_;
            } else {
                p.raidLevel = "raid5";
                p.stripeSize = raid5DefaultStripe_;
            }
            p.faultToleranceDrives = ParityDriveCount(p.raidLevel, n);
        }
        const uint8_t d = DataDriveCount(p.raidLevel, n);
        BlocksPerDrive(p.usableBlocks, p.stripeSize, d, p.blocksPerDrive);
        // The usable size grows to fill the rounded extent: 1000 blocks in stripes of 128 over 3
        // data drives take 384 per drive, which gives 1152.
        p.usableBlocks = p.blocksPerDrive * d;
    }
    Repack();
}

// The usable size stays as it was; only its layout over the same drives changes. A number the plan
// doesn't hold changes nothing.
void VirtualArray::Migrate(uint8_t number, const std::string& level, uint16_t stripe) {
    VirtualLogicalDrive* v = FindDrive(number);
    if (v == nullptr) return;
    const uint8_t n = DriveCount();
    DriveGeometry& p = v->planned;
    p.stripeSize = stripe;
    p.raidLevel = level;
    p.faultToleranceDrives = ParityDriveCount(level, n);
    BlocksPerDrive(p.usableBlocks, stripe, DataDriveCount(level, n), p.blocksPerDrive);
    Repack();
}

// Rounds up to whole stripes unless the full stripes divide evenly. For stripe 128 and 3 data
// drives, 1000 blocks hold 7 full stripes, so each drive gets (2 + 1) * 128 = 384; 800 blocks hold
// 6, so each gets 2 * 128 plus the remaining 32, or 288.
bool VirtualArray::BlocksPerDrive(uint64_t usable, uint16_t stripe, uint8_t dataDrives, uint64_t& perDrive) {
    perDrive = 0;
    if (stripe == 0 || dataDrives == 0) return false;
    const uint64_t stripes = usable / stripe;
    if (stripes % dataDrives == 0)
        perDrive = (usable / (uint64_t(dataDrives) * stripe)) * stripe + usable % stripe;
    else
        perDrive = (usable / (uint64_t(dataDrives) * stripe) + 1) * stripe;
    return true;
}

uint64_t VirtualArray::ExtendedSize(uint8_t sectors, uint64_t size) {
    if ((sectors == 32 && size < kMaxBlocks32Sectors) || (sectors == 63 && size < kMaxBlocks63Sectors)) {
        // At 32 sectors and below the limit, 100000 blocks are cut to 12 cylinders of 8160, which
        // is 97920.
        const uint64_t cylinder = 255ull * sectors;
        return size / cylinder * cylinder;
    }
    return size;
}

// Takes the new total size, not an increment. A size below the current one is staged as given and
// refused later by IsValid.
void VirtualArray::Extend(uint8_t number, uint64_t size) {
    VirtualLogicalDrive* v = FindDrive(number);
    if (v == nullptr) return;
    DriveGeometry& p = v->planned;
    p.usableBlocks = ExtendedSize(v->sectors, size);
    BlocksPerDrive(p.usableBlocks, p.stripeSize, DataDriveCount(p.raidLevel, DriveCount()), p.blocksPerDrive);
    Repack();
}

// Judges the plan as a whole and changes nothing, so it can be called between staged operations.
bool VirtualArray::IsValid() const {
    const uint8_t n = DriveCount();
    if (plannedDrives_.empty() || plannedDrives_.size() > 255 || drives_.empty()) return false;
    // Without this check the unsigned subtraction at the end would wrap and let a plan of nearly
    // any size pass.
    if (driveTotalBlocks_ < reservedBlocks_) return false;
    const VirtualLogicalDrive* last = nullptr;
    for (const VirtualLogicalDrive& v : drives_) {
        const DriveGeometry& p = v.planned;
        uint8_t d = 0;
        // Undefined sizes are refused here, never divided by.
        if (!DataDrivesForRaidLevel(n, p.raidLevel, d) || d == 0 || p.stripeSize == 0 || v.sectors == 0) return false;
        // The record fields are 32 bits wide, so larger offsets are refused before FillConfig
        // narrows them.
        if (p.blocksPerDrive == 0 || p.blocksPerDrive > 0xFFFFFFFFu || p.dataOffset > 0xFFFFFFFFu) return false;
        // A live logical drive never shrinks.
        if (p.usableBlocks < v.current.usableBlocks) return false;
        if (!bigSupported_ && p.usableBlocks / (255ull * v.sectors) > kMaxCylinders) return false;
        if (!v.IsTransformationPossible()) return false;
        if (!last || p.dataOffset >= last->planned.dataOffset) last = &v;
    }
    // The drive with the highest offset decides whether the array fits; last is set because
    // drives_ isn't empty. With 10000 blocks and 100 reserved, a drive at 6000 may take up to 3900
    // blocks.
    return last->planned.dataOffset + last->planned.blocksPerDrive <= driveTotalBlocks_ - reservedBlocks_;
}

// Finds the order by playing the moves through on a copy, so the plan's own current geometry stays
// untouched. If two drives of 1000 blocks at 0 and 1000 both grow to 1500, the first would end at
// 1499, inside the second. The second goes first, to 1500, and then the first fits.
bool VirtualArray::ChangedLogicalDrives(std::vector<VirtualLogicalDrive>& order) {
    order.clear();
    std::vector<uint8_t> pending;
    for (const VirtualLogicalDrive& v : drives_)
        if (v.IsChanged()) pending.push_back(v.number);
    std::vector<VirtualLogicalDrive> list = drives_;
    // Each pass places one drive or gives up, so the loop ends.
    while (!pending.empty()) {
        bool placed = false;
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            std::size_t at = 0;
            while (list[at].number != *it) ++at;
            VirtualLogicalDrive& v = list[at];
            // A planned extent is held against where the neighbours are at this point of the
            // sequence, not where they will end up.
            const bool afterPrevious = at == 0 || v.planned.dataOffset > list[at - 1].current.LastBlock();
            const bool beforeNext = at + 1 == list.size() || v.planned.LastBlock() < list[at + 1].current.dataOffset;
            if (!afterPrevious || !beforeNext) continue;
            // The copy now shows the drive in its new place, which can free room for a neighbour
            // in the next pass.
            v.current.dataOffset = v.planned.dataOffset;
            v.current.blocksPerDrive = v.planned.blocksPerDrive;
            order.push_back(v);
            // Erasing invalidates the iterator, so the search leaves the loop and starts again
            // from the front.
            pending.erase(it);
            placed = true;
            break;
        }
        // No drive can move without overlapping a neighbour: the plan cannot be committed.
        if (!placed) return false;
    }
    return true;
}

// Checks the plan and finds the full order before the first command is sent, so a plan that can't
// be ordered leaves the controller unchanged.
Core::StatusPtr VirtualArray::Commit() {
    const Core::DevicePtr device = array_.lock();
    auto* array = dynamic_cast<Schema::Array*>(device.get());
    if (array == nullptr || !IsValid()) return NotValid();
    std::vector<VirtualLogicalDrive> order;
    if (!ChangedLogicalDrives(order)) return NotValid();
    // The first failed exchange ends the commit, because the later moves were ordered on the
    // assumption that the earlier ones took place.
    for (const VirtualLogicalDrive& v : order) {
        SenseLogicalDriveCommand<SenseLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> sense(0, v.number, 0);
        // A change is built only on the record the controller gave for a configured drive.
        if (!sense.Execute(*array)->isGood() || !sense.GetPayload().IsConfigured())
            return Core::MakeStatus(Core::Status::Failure, "Failed to save configuration.");
        // Starting from the sensed record keeps the fields that FillConfig doesn't write as the
        // controller reported them.
        _LOGICAL_DRIVE_CONFIG record = sense.GetPayload();
        v.FillConfig(record, spareDrives_);
        SetLogicalDriveCommand<ChangeLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> change(record, v.number);
        if (!change.Execute(*array)->isGood())
            return Core::MakeStatus(Core::Status::Failure, "Failed to save configuration.");
    }
    return Core::MakeStatus(Core::Status::Good, "");
}

VirtualArrayCache& VirtualArrayCache::Instance() {
    static VirtualArrayCache cache;
    return cache;
}

// Gone arrays are purged on each call, so the map needs no other housekeeping. The lock covers the
// map and not later edits of the plan handed out.
VirtualArrayPtr VirtualArrayCache::Get(Core::Device& array) {
    std::lock_guard<std::mutex> guard(mutex_);
    PurgeLocked();
    const std::string key = KeyOf(array);
    auto it = plans_.find(key);
    // A plan of another device under the same name, or one whose drives changed since it was
    // made, is replaced: its staged changes were planned on an array that is no longer there.
    if (it != plans_.end() && it->second->Describes(array)) return it->second;
    VirtualArrayPtr plan = VirtualArray::Build(array);
    if (!plan) return plan;
    plans_[plan->Key()] = plan;
    return plan;
}

// Matches the plan itself rather than its key, so a newer plan stored under the same key stays.
void VirtualArrayCache::Erase(const VirtualArrayPtr& plan) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = plans_.begin(); it != plans_.end(); ++it)
        if (it->second == plan) {
            plans_.erase(it);
            return;
        }
}

void VirtualArrayCache::Purge() {
    std::lock_guard<std::mutex> guard(mutex_);
    PurgeLocked();
}

// The caller must hold mutex_. It isn't recursive, so Get calls this and not Purge, which would
// lock it again.
void VirtualArrayCache::PurgeLocked() {
    for (auto it = plans_.begin(); it != plans_.end();)
        it = it->second->ArrayGone() ? plans_.erase(it) : std::next(it);
}

std::size_t VirtualArrayCache::Size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return plans_.size();
}

}  // namespace Operations
