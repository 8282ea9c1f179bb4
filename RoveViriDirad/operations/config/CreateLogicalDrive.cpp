/*
 * Adds one logical drive to an array, from working out what can be offered to writing the
 * controller's record. One walk over levels, stripe sizes and sector counts feeds both the filter,
 * which stops at the first offer, and the capability tree, which takes them all. Visit does not
 * compute sizes again but checks its arguments against that tree, so capabilities must have been
 * published on the same object first; with none, a missing level is refused. It then edits the
 * sensed record of a free number, writes it, and touches the cache record only once that write has
 * succeeded.
 */
#include "operations/config/CreateLogicalDrive.h"

#include "access/BmicCatalogue.h"
#include "access/DriveMaps.h"
#include "core/DeviceFinder.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/config/ConfigSupport.h"
#include "operations/config/LogicalDriveConfig.h"
#include "operations/discovery/ControllerCacheStatus.h"

#include <algorithm>
#include <vector>

namespace Operations {

namespace {

// Numbers run from 0 to 31, so 32 also serves as the answer that no number is free.
constexpr uint8_t kMaxLogicalDrives = 32;

Core::StatusPtr Refused(const std::string& why) { return Core::MakeStatus(Core::Status::Failure, why); }

// Setting an argument does not prove that the tree took it, so the exact pair of name and value
// must be found among the applied choices.
bool IsOffered(const std::vector<Core::Choice>& applied, const std::string& name, const std::string& value) {
    return std::find(applied.begin(), applied.end(), Core::Choice(name, value)) != applied.end();
}

// The lowest number no logical drive of the controller uses; kMaxLogicalDrives when none is free.
uint32_t FreeLogicalDriveNumber(const Core::DevicePtr& controller) {
    DeviceFinder finder(controller);
    finder.Add(Core::Attribute("Type", "logicaldrive"));
    Core::DeviceList drives;
    finder.findAll(drives);
    // The search below needs ascending order: with 0, 1 and 3 in use it counts up to 2, meets 3
    // and stops, giving 2. A repeated number is below the count by then and changes nothing.
    std::sort(drives.begin(), drives.end(), Core::CompareDevicesByAttribute("DriveNumber", 0));
    uint32_t number = 0;
    for (const Core::DevicePtr& d : drives) {
        const uint32_t used = FromString<uint32_t>(d->getValueFor("DriveNumber"));
        if (used == number)
            ++number;
        else if (used > number)
            break;
    }
    return std::min<uint32_t>(number, kMaxLogicalDrives);
}

}  // namespace

void CreateLogicalDrive::SwitchAccelerator(_CACHE_CONFIG_STATUS& cache, uint32_t number, bool on) {
    // The list of all accelerated drives is read, changed by one number and written back whole, so
    // the other drives keep their setting.
    StringList enabled = AcceleratedLogicalDrives(cache);
    if (on)
        enabled.Add(std::to_string(number));
    else
        enabled.Remove(std::to_string(number));
    SetAcceleratedLogicalDrives(cache, enabled);
}

namespace {

// What a new logical drive on an array can be, in the order its capability tree offers it.
struct SizeOffer {
    // Sectors per track, 63 or 32; with 255 heads it fixes how many blocks make a cylinder.
    uint8_t sectors;
    // The largest size in blocks, also published as the default size.
    uint64_t size;
    // The walk offers a size only when it is above this, while a request may equal it.
    uint64_t minimum;
};
struct StripeOffer {
    const std::string* stripe;  // of the table
    std::vector<SizeOffer> sizes;  // never empty
};
struct LevelOffer {
    const ReadExtraControllerInfo::OfferedLevel* level;  // of the table
    std::vector<StripeOffer> stripes;                   // never empty
};

// Walks each level the controller's table and the array's drives allow, each of its stripe
// sizes, each sectors choice whose size passes its minimum, in the tree's order, calling
// `offer(level, stripe, size)` for each until it returns false.
template <class Offer>
void WalkOffers(Core::Device& device, Offer&& offer) {
    Core::DevicePtr controller = Core::NearestOfType(device, "arraycontroller");
    // An array whose free space is unknown offers nothing.
    if (!controller || !device.hasAttribute("FreeBlocks")) return;
    const StringList dataDrives(device.getValueFor("DataDriveList"), true);
    // The counts below are 8 bits wide; 256 drives would wrap to 0, so such an array offers
    // nothing.
    if (dataDrives.size() > 255) return;
    const auto n = static_cast<uint8_t>(dataDrives.size());
    const uint64_t space = ReadU64(device, "FreeBlocks");
    const bool big = controller->hasAttributeValue("SupportBigLogicalDrive", "True");
    const std::string model = controller->getValueFor("ControllerName");
    const bool wideBox = model == Core::Settings::Get().Models().wideStripeBoxModel;

    const LevelTable table = ControllerLevelTable(*controller, model);
    for (const ReadExtraControllerInfo::OfferedLevel& level : table.levels) {
        uint8_t d = 0;
        // The call fills d with the level's data drive count for these n drives; a level it turns
        // down is passed over with all its stripe sizes.
        if (!DataDrivesForRaidLevel(n, level.name, d)) continue;
        for (const std::string& stripe : level.stripes) {
            // On the wide-stripe model the size is computed with a unit of 512 whatever stripe is
            // being offered; the offer itself keeps the table's stripe text.
            const uint16_t unit = wideBox ? 512 : FromString<uint16_t>(stripe);
            // The minimums are whole cylinders: 32130 is two of 255 x 63 = 16065 blocks, and 32640
            // is four of 255 x 32 = 8160.
            for (const SizeOffer& o : {SizeOffer{63, 0, 32130}, SizeOffer{32, 0, 32640}}) {
                const uint64_t size = ComputeLogicalDriveBlocks(space, big, o.sectors, unit, n, d);
                // A false from the callback ends the whole walk, not just the current level or
                // stripe size.
                if (size > o.minimum && !offer(level, stripe, SizeOffer{o.sectors, size, o.minimum})) return;
            }
        }
    }
}

std::vector<LevelOffer> Offers(Core::Device& device) {
    std::vector<LevelOffer> offers;
    WalkOffers(device, [&offers](const ReadExtraControllerInfo::OfferedLevel& level, const std::string& stripe,
                                 const SizeOffer& size) {
        // The walk finishes one level before the next and one stripe size before the next, so
        // comparing addresses with the last entry is enough to tell when a new group starts.
        // Groups are created only when a size arrives, which is why none is empty.
        if (offers.empty() || offers.back().level != &level) offers.push_back(LevelOffer{&level, {}});
        std::vector<StripeOffer>& stripes = offers.back().stripes;
        if (stripes.empty() || stripes.back().stripe != &stripe) stripes.push_back(StripeOffer{&stripe, {}});
        stripes.back().sizes.push_back(size);
        return true;
    });
    return offers;
}

}  // namespace

bool CreateLogicalDrive::CreateableLogicalDriveFilter::Accept(Core::Device& device) {
    Core::DevicePtr controller = Core::NearestController(device);
    if (!controller || !Core::ControllerStatusOk(*controller)) return false;
    if (FromString<uint16_t>(controller->getValueFor("LogicalDriveCount")) >= kMaxLogicalDrives) return false;
    // Without a known next offset there is no place for a new drive.
    if (!device.hasAttribute("NextDataOffset") || ReadU64(device, "NextDataOffset") > 0xFFFFFFFFu) return false;
    // The tree has a default level exactly when it offers any level at all.
    bool offered = false;
    // One offer settles the question, so the callback returns false and no further sizes are
    // computed.
    WalkOffers(device, [&offered](const ReadExtraControllerInfo::OfferedLevel&, const std::string&, const SizeOffer&) {
        offered = true;
        return false;
    });
    return offered;
}

void CreateLogicalDrive::PublishCapabilities(Core::Device& device) {
    for (const LevelOffer& level : Offers(device)) {
        const Core::Choice levelChoice("RaidLevel", level.level->name);
        Select(levelChoice);
        Push(levelChoice);
        for (const StripeOffer& stripe : level.stripes) {
            const Core::Choice stripeChoice("StripeSize", *stripe.stripe);
            Select(stripeChoice);
            Push(stripeChoice);
            // 32 wins whenever it is offered, and 63 stays only when it is the sole choice, so the
            // default is always a choice that exists below this stripe size.
            std::string defaultSectors = "63";
            for (const SizeOffer& o : stripe.sizes) {
                if (o.sectors == 32) defaultSectors = "32";
                const Core::Choice sectorsChoice("Sectors", std::to_string(o.sectors));
                Select(sectorsChoice);
                Push(sectorsChoice);
                SetAttribute("BlockSize", "512");
                SetAttribute("DefaultSizeBlocks", ToString(o.size));
                SetAttribute("MaxSizeBlocks", ToString(o.size));
                SetAttribute("MinSizeBlocks", ToString(o.minimum));
                Pop();
            }
            SetAttribute("DefaultSectors", defaultSectors);
            Pop();
        }
        // Unlike the stripe and sectors nodes, the level's node has no Pop here; CloseLevelNode
        // gets the stack, the level and its default stripe to finish it.
        CloseLevelNode(*this, levelChoice, level.level->defaultStripe);
    }
    if (!hasAttribute("RaidLevel")) return;
    const StringList offered(getValueFor("RaidLevel"), false);
    // The first match wins, so with raid0, raid1 and raid5 offered the default is raid5; raid0 is
    // chosen only when none of the others is offered.
    for (const char* level : {"xdp", "raid5", "raid4", "raid1", "raid0"})
        if (offered.Contains(level)) {
            SetAttribute("DefaultRaidLevel", level);
            break;
        }
}

std::string CreateLogicalDrive::CheckArguments(const Core::Device& controller, uint64_t& blocks) {
    // Each choice, given or taken from the default at its level, must be on the offered path;
    // a default is read only below choices that are.
    const struct {
        // The argument a caller may set; the order of the entries is the order of descent through
        // the tree.
        const char* argument;
        // The attribute that holds the default for it at the node reached so far.
        const char* capability;
    } path[] = {{"RaidLevel", "DefaultRaidLevel"}, {"StripeSize", "DefaultStripeSize"}, {"Sectors", "DefaultSectors"},
                {"UseableBlocks", "DefaultSizeBlocks"}};
    for (const auto& step : path) {
        if (!hasArgument(step.argument)) {
            const std::string value = getValueFor(step.capability);
            // No default is no logical drive, never one without redundancy by accident.
            if (value.empty()) return std::string("No ") + step.argument + " can be offered for this array";
            // Setting the default also selects it in the tree, through OnSetArgument, so the next
            // step reads its own default from the node below.
            SetArgument(step.argument, value);
        }
        // A size is a number within bounds, not a choice in the tree, so it skips the offered test
        // and is checked after the loop.
        if (std::string(step.argument) == "UseableBlocks") break;
        if (!IsOffered(Applied(), step.argument, getArgument(step.argument)))
            return std::string(step.argument) + " \"" + getArgument(step.argument) + "\" is not offered for this array";
    }
    const std::string text = getArgument("UseableBlocks");
    if (!ParseBlocks(text, blocks)) return "UseableBlocks \"" + text + "\" is not a number of blocks";
    // At the chosen sectors' node now.
    const uint64_t max = ReadU64(*this, "MaxSizeBlocks");
    const uint64_t min = ReadU64(*this, "MinSizeBlocks");
    // This has to come before the range check because it can lower a request as well as raise it.
    // With a maximum of 1000000 blocks, which is unit 488, both 999500 and 1001000 become 1000000,
    // while 999000 lies in unit 487 and stays as asked.
    if ((blocks >> 11) == (max >> 11)) blocks = max;  // the same 1 MiB unit as the largest size
    if (blocks < min || blocks > max)
        return "UseableBlocks " + text + " is outside " + ToString(min) + " to " + ToString(max) + " blocks";
    // Sectors has passed the offered test by now, so it is 63 or 32 and the divisor is not zero.
    const uint64_t cylinders = blocks / (255ull * FromString<uint8_t>(getArgument("Sectors")));
    if (cylinders > kMaxCylinders && !controller.hasAttributeValue("SupportBigLogicalDrive", "True"))
        return "UseableBlocks " + text + " needs big logical drives, which the controller does not support";
    return std::string();
}

Core::StatusPtr CreateLogicalDrive::Visit(Schema::Array& array) {
    Core::DevicePtr controller = Core::NearestOfType(array, "arraycontroller");
    if (!controller) return Refused("The array has no controller");
    uint64_t blocks = 0;
    // All arguments are settled before the first command goes out, so a refusal here leaves the
    // controller unchanged.
    const std::string wrong = CheckArguments(*controller, blocks);
    if (!wrong.empty()) return Refused(wrong);
    if (!hasArgument("ArrayAccelerator")) SetArgument("ArrayAccelerator", "Enabled");
    if (!array.hasAttribute("NextDataOffset") || ReadU64(array, "NextDataOffset") > 0xFFFFFFFFu)
        return Refused("The array has no known place for a new logical drive");

    const uint32_t number = FreeLogicalDriveNumber(controller);
    if (number >= kMaxLogicalDrives) return Refused("The controller has no free logical drive number");
    const auto unit = static_cast<uint8_t>(number);

    SenseLogicalDriveCommand<SenseLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> sense(0, unit, 0);
    if (!sense.Execute(array)->isGood())
        return Refused("The configuration of logical drive " + std::to_string(number) + " could not be read");
    // The new record starts from what the controller returned for this number, so fields not set
    // below keep the sensed values.
    _LOGICAL_DRIVE_CONFIG record = sense.GetPayload();
    // The number was free in the device tree, but the controller has the last word; without this
    // test a drive the tree does not show would be overwritten.
    if (record.IsConfigured()) return Refused("Logical Drive Already Exists");

    const std::string level = getArgument("RaidLevel");
    const uint16_t code = FaultToleranceCode(level);
    record.SetU16(_LOGICAL_DRIVE_CONFIG::kFormatWord, 2);
    record.SetU8(_LOGICAL_DRIVE_CONFIG::kFormatByte, 2);
    record.SetU8(_LOGICAL_DRIVE_CONFIG::kFormatTail, 4);
    record.SetSignature(MakeConfigurationSignature());
    record.SetAttachedDrives(FromString<uint16_t>(controller->getValueFor("PhysicalDriveCount")));
    record.SetBlockSize(512);
    record.SetStripeSize(FromString<uint16_t>(getArgument("StripeSize")));
    record.SetFaultTolerance(code);
    if (level == "xdp") record.SetFaultToleranceDrives(2);
    const StringList data(array.getValueFor("DataDriveList"), true);
    // CreateArray refuses to mix drives below 128 with drives from 128 up, so the first drive can
    // speak for the rest: 130 and 131 give the big form. The spares are written with the same
    // flag.
    const bool bigMaps = !data.empty() && FromString<uint32_t>(data[0]) >= 128;
    Access::WriteDriveMap(record, data, bigMaps, _LOGICAL_DRIVE_CONFIG::kDataMask, _LOGICAL_DRIVE_CONFIG::kDataBitmap);
    record.SetDataDriveCount(static_cast<uint16_t>(data.size()));
    // A level whose code is 0 gets no spares, even when the array lists some.
    if (code != 0 && array.hasAttribute("SpareDriveList"))
        Access::WriteDriveMap(record, StringList(array.getValueFor("SpareDriveList"), true), bigMaps,
                              _LOGICAL_DRIVE_CONFIG::kSpareMask, _LOGICAL_DRIVE_CONFIG::kSpareBitmap);
    // The cast loses nothing, since offsets above 32 bits were refused earlier.
    record.SetDataOffset(static_cast<uint32_t>(ReadU64(array, "NextDataOffset")));

    const uint8_t sectors = FromString<uint8_t>(getArgument("Sectors"));
    record.SetTrackMarker(sectors == 32 ? 0xFD00 : 0xFE00);
    uint64_t cylinders = blocks / (255ull * sectors);
    // Past the limit the exact size goes into the big block count and the cylinders are capped.
    // The cap must come before the cast to 16 bits below, which would turn 70000 cylinders into
    // 4464.
    if (cylinders > kMaxCylinders) {
        record.SetBigFlag();
        record.SetBigBlockCount(blocks);
        cylinders = kMaxCylinders;
    }
    BuildDriveParameterTable(record, 255, static_cast<uint16_t>(cylinders), sectors);
    SetLogicalDriveConfigMode(record);

    SetLogicalDriveCommand<SetLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> write(record, unit);
    Core::StatusPtr status = write.Execute(array);
    // A refused write returns here, before the cache record is touched and without a re-read of
    // the controller.
    if (!status->isGood()) return status;

    // A cache record that was not read, or came back empty, is never written back.
    SenseControllerCommand<SenseCtrlCacheConfigStatus, _CACHE_CONFIG_STATUS> cacheSense;
    if (cacheSense.Execute(array)->isGood() && IsPlausibleCacheRecord(*controller, cacheSense.GetPayload())) {
        _CACHE_CONFIG_STATUS cache = cacheSense.GetPayload();
        // Any value other than Disabled turns the accelerator on.
        SwitchAccelerator(cache, number, getArgument("ArrayAccelerator") != "Disabled");
        SetControllerCommand<SetCtrlCacheConfigStatus, _CACHE_CONFIG_STATUS> cacheSet(cache);
        // The drive exists by now, so the result of the cache write is not looked at and the
        // caller gets the status of the configuration write.
        cacheSet.Execute(array);
    }
    if (!hasArgument("SupressReenumerate")) {
        array.Rescan();
        controller->Reenumerate(Core::Device::ReenumerateFull);
    }
    return status;
}

}  // namespace Operations
