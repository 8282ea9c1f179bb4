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

// A level the logical drive can migrate to, with the stripe sizes it can take there.
struct LevelOffer {
    std::string level;
    std::string tableDefaultStripe;
    std::vector<std::string> stripes;  // never empty
};

// The levels and stripe sizes the drive's capability tree offers, in its order; a level without
// a stripe that fits is left out. `firstOnly` stops at the first fitting stripe: enough to tell
// whether anything is offered, without building the rest.
// Asked on every binding of a logical drive: made once, not per call.
const std::string kPhysicalDriveCount("PhysicalDriveCount");
const std::string kTransformationCacheSize("TransformationCacheSize");

std::vector<LevelOffer> Offers(Core::Device& device, const Core::Device& array, const Core::Device& controller,
                               bool firstOnly) {
    std::vector<LevelOffer> offers;
    const uint64_t free = ReadU64(array, "FreeBlocks");
    const uint64_t U = ReadU64(device, "UseableBlocks");
    const uint64_t total = ReadU64(device, "TotalBlocks");
    const uint64_t count = ReadU64(array, kPhysicalDriveCount);
    if (count == 0 || count > 255) return offers;
    const auto n = static_cast<uint8_t>(count);
    const uint64_t s = ReadU64(device, "StripeSize");
    const uint64_t old = DataDriveCount(device.getValueFor("RaidLevel"), n);
    const uint64_t cache = SaturatingProduct(ReadU64(controller, kTransformationCacheSize), 1024);

    const LevelTable table = ControllerLevelTable(controller);
    for (const ReadExtraControllerInfo::OfferedLevel& level : table.levels) {
        uint8_t fresh = 0;
        LevelOffer offer{level.name, level.defaultStripe, {}};
        // A level that carries no data on these drives is never offered (nor divided by).
        if (DataDrivesForRaidLevel(n, level.name, fresh) && fresh != 0) {
            const uint64_t need = U / fresh * n;
            for (const std::string& stripe : level.stripes) {
                const uint64_t S = FromString<uint16_t>(stripe);
                const bool sizeFits = need <= total + free;
                bool bufferFits = S == s;
                if (!bufferFits && s * old != 0 && S != 0) {
                    const uint64_t bytes = SaturatingProduct(LeastCommonMultiple(s * old, S * fresh), 512);
                    bufferFits = bytes <= cache && bytes <= kMaxTransformationBufferBytes;
                }
                if (!sizeFits || !bufferFits) continue;
                offer.stripes.push_back(stripe);
                if (firstOnly) break;
            }
        }
        if (!offer.stripes.empty()) offers.push_back(std::move(offer));
        if (firstOnly && !offers.empty()) break;
    }
    return offers;
}

std::vector<LevelOffer> Offers(Core::Device& device, bool firstOnly) {
    Core::DevicePtr array = Core::NearestArray(device);
    Core::DevicePtr controller = Core::NearestController(device);
    if (!array || !controller) return std::vector<LevelOffer>();
    return Offers(device, *array, *controller, firstOnly);
}

}  // namespace

bool MigrateLogicalDrive::MigrateLogicalDriveFilter::Accept(Core::Device& device) {
    GeometryParents found;
    if (!AcceptsGeometryChange(device, Core::Settings::Get().Models().transformationExcludedModels, found)) return false;
    return !Offers(device, *found.array, *found.controller, true).empty();
}

void MigrateLogicalDrive::PublishCapabilities(Core::Device& device) {
    for (const LevelOffer& level : Offers(device, false)) {
        const Core::Choice levelChoice("RaidLevel", level.level);
        Select(levelChoice);
        Push(levelChoice);
        for (const std::string& stripe : level.stripes) Select(Core::Choice("StripeSize", stripe));
        CloseLevelNode(*this, levelChoice, level.tableDefaultStripe);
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
    if (!hasArgument("StripeSize")) {
        const std::string stripe = getValueFor("DefaultStripeSize");
        if (stripe.empty()) return Refuse("No StripeSize can be offered for this logical drive");
        SetArgument("StripeSize", stripe);
    }
    const std::string stripe = getArgument("StripeSize");
    if (std::find(applied.begin(), applied.end(), Core::Choice("StripeSize", stripe)) == applied.end())
        return Refuse("StripeSize \"" + stripe + "\" is not offered for RaidLevel \"" + level + "\"");

    VirtualArrayPtr plan = VirtualArrayCache::Instance().Get(*array);
    if (!plan || !plan->Find(drive.DriveNumber())) return Refuse("Not a valid configuration.");
    plan->Migrate(drive.DriveNumber(), level, FromString<uint16_t>(stripe));
    return CommitOrStage(*this, plan, *controller);
}

}  // namespace Operations
