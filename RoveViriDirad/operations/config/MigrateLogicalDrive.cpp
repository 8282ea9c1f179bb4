/*
 * Works out which RAID levels and stripe sizes a logical drive can be moved to, and enters one
 * such move in the array's plan. WalkOffers holds the rules of capacity and buffer size; the
 * filter stops it at the first hit, while PublishCapabilities takes every hit and builds a tree
 * with the stripes below their level. Visit checks its arguments against Applied(), so the choices
 * must have been published before it runs. It enters the move in the cached plan and leaves the
 * rest to CommitOrStage.
 */
#include "operations/config/MigrateLogicalDrive.h"

#include "core/Filters.h"
#include "core/Settings.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/config/ConfigSupport.h"
#include "operations/config/GeometryOperation.h"
#include "operations/config/LogicalDriveConfig.h"
#include "operations/config/VirtualArray.h"

#include <algorithm>
#include <vector>

namespace Operations {

namespace {

using OfferedLevel = ReadExtraControllerInfo::OfferedLevel;

// Walks the levels and stripe sizes the drive's capability tree offers, in its order, calling
// `offer(level, stripe)` for each until it returns false; a level without a stripe that fits is
// never called for.
template <class Offer>
void WalkOffers(const LogicalDriveSizes& sizes, const Core::Device& controller, Offer&& offer) {
    const uint64_t free = sizes.freeBlocks;
    const uint64_t U = sizes.useableBlocks;
    const uint64_t total = sizes.totalBlocks;
    const uint64_t count = sizes.physicalDriveCount;
    // The count is narrowed to a byte next, and 256 would turn into 0 there, so a count outside 1
    // to 255 offers nothing.
    if (count == 0 || count > 255) return;
    const auto n = static_cast<uint8_t>(count);
    const uint64_t s = sizes.stripeSize;
    const uint64_t old = DataDriveCount(sizes.raidLevel, n);
    const uint64_t cache = SaturatingProduct(sizes.transformationCacheSize, 1024);

    const LevelTable table = ControllerLevelTable(controller, sizes.controllerName);
    for (const OfferedLevel& level : table.levels) {
        uint8_t fresh = 0;
        // A level that carries no data on these drives is never offered (nor divided by).
        if (!DataDrivesForRaidLevel(n, level.name, fresh) || fresh == 0) continue;
        // Blocks the level takes across all drives, redundancy included: with U 3000, n 4 and
        // fresh 3 it is 3000 / 3 * 4 = 4000, which just fits a total of 3500 plus 500 free. With
        // fresh 2 it is 6000 and the level is passed over.
        const uint64_t need = U / fresh * n;
        if (need > total + free) continue;
        for (const std::string& stripe : level.stripes) {
            const uint64_t S = FromString<uint16_t>(stripe);
            // An unchanged stripe size passes without the buffer test, even when the level
            // differs.
            bool bufferFits = S == s;
            if (!bufferFits && s * old != 0 && S != 0) {
                // Old and new rows line up again after the least common multiple of their lengths,
                // and that many 512-byte blocks must fit the buffer. Stripe 128 on 3 data drives
                // gives 384, stripe 256 on 2 gives 512; their multiple 1536 is 786432 bytes, so
                // transformationCacheSize must be at least 768.
                const uint64_t bytes = SaturatingProduct(LeastCommonMultiple(s * old, S * fresh), 512);
                bufferFits = bytes <= cache && bytes <= kMaxTransformationBufferBytes;
            }
            if (bufferFits && !offer(level, stripe)) return;
        }
    }
}

// A level the logical drive can migrate to, with the stripe sizes it can take there.
struct LevelOffer {
    const OfferedLevel* level;
    std::vector<std::string> stripes;  // never empty
};

std::vector<LevelOffer> Offers(Core::Device& device) {
    std::vector<LevelOffer> offers;
    Core::DevicePtr array = Core::NearestArray(device);
    Core::DevicePtr controller = Core::NearestController(device);
    if (!array || !controller) return offers;
    WalkOffers(ReadLogicalDriveSizes(device, *array, *controller), *controller,
               [&offers](const OfferedLevel& level, const std::string& stripe) {
                   // Stripes of one level arrive one after another, so comparing with the last
                   // offer is enough to group them.
                   if (offers.empty() || offers.back().level != &level) offers.push_back(LevelOffer{&level, {}});
                   offers.back().stripes.push_back(stripe);
                   return true;
               });
    return offers;
}

}  // namespace

bool MigrateLogicalDrive::MigrateLogicalDriveFilter::Accept(Core::Device& device) {
    const std::shared_ptr<const TransformationGeometry> geometry = TransformationGeometryOf(device);
    // Tested first, since the controller of the geometry is dereferenced below.
    if (!geometry->accepted) return false;
    bool offered = false;
    WalkOffers(geometry->sizes, *geometry->found.controller, [&offered](const OfferedLevel&, const std::string&) {
        offered = true;
        return false;
    });
    return offered;
}

void MigrateLogicalDrive::PublishCapabilities(Core::Device& device) {
    for (const LevelOffer& offer : Offers(device)) {
        const Core::Choice levelChoice("RaidLevel", offer.level->name);
        Select(levelChoice);
        Push(levelChoice);
        for (const std::string& stripe : offer.stripes) Select(Core::Choice("StripeSize", stripe));
        CloseLevelNode(*this, levelChoice, offer.level->defaultStripe);
    }
}

Core::StatusPtr MigrateLogicalDrive::Visit(Schema::LogicalDrive& drive) {
    Core::Device& device = drive;
    Core::DevicePtr array = Core::NearestOfType(device, "array");
    Core::DevicePtr controller = Core::NearestOfType(device, "arraycontroller");
    if (!array || !controller) return Refuse("The logical drive has no array");
    // A migration names its level, one the tree offers, and a stripe offered below it.
    if (!hasArgument("RaidLevel")) return Refuse("No RaidLevel given for the migration");
    const std::string level = getArgument("RaidLevel");
    const auto& applied = Applied();
    if (std::find(applied.begin(), applied.end(), Core::Choice("RaidLevel", level)) == applied.end())
        return Refuse("RaidLevel \"" + level + "\" is not offered for this logical drive");
    // Without a stripe the published default is taken, and it must pass the same check as a given
    // one.
    if (!hasArgument("StripeSize")) {
        const std::string stripe = getValueFor("DefaultStripeSize");
        if (stripe.empty()) return Refuse("No StripeSize can be offered for this logical drive");
        SetArgument("StripeSize", stripe);
    }
    const std::string stripe = getArgument("StripeSize");
    if (std::find(applied.begin(), applied.end(), Core::Choice("StripeSize", stripe)) == applied.end())
        return Refuse("StripeSize \"" + stripe + "\" is not offered for RaidLevel \"" + level + "\"");

    VirtualArrayPtr plan = VirtualArrayCache::Instance().Get(*array);
    // Migrate is reached only with a plan that knows this drive number.
    if (!plan || !plan->Find(drive.DriveNumber())) return Refuse("Not a valid configuration.");
    plan->Migrate(drive.DriveNumber(), level, FromString<uint16_t>(stripe));
    return CommitOrStage(*this, plan, *controller);
}

}  // namespace Operations
