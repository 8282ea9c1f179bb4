/*
 * Changes how a controller's cache is divided between reading and writing, and which logical
 * drives use its array accelerator. The ratio operation works in two stages: publishing computes
 * the offered ratios from the cache attributes, and the visit accepts just one of those, so
 * publishing has to come first. Both visits come down to an edit of one cache record, passed
 * through a shared helper that pairs the sense command with the set command.
 */
#include "operations/config/CacheSettings.h"

#include "access/BmicCatalogue.h"
#include "core/Filters.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/config/ControllerRecordChange.h"
#include "operations/discovery/ControllerCacheStatus.h"

#include <cstdint>
#include <functional>

namespace Operations {

namespace {

bool StatusAndConfigured(Core::Device& device) { return Core::FilterControllerStatusAndConfigured().Accept(device); }

// Callers hand in just the edit; the command pair, record type and plausibility check are fixed
// here so that the two operations cannot differ in them.
Core::StatusPtr ChangeCache(const Core::DeviceOperation& op, Schema::ArrayController& c,
                            const std::function<void(_CACHE_CONFIG_STATUS&)>& edit) {
    return ChangeControllerRecord<SenseCtrlCacheConfigStatus, SetCtrlCacheConfigStatus, _CACHE_CONFIG_STATUS>(
        op, c, "cache configuration", IsPlausibleCacheRecord, edit);
}

std::string Ratio(uint32_t read, uint32_t write) { return ToString(read) + "/" + ToString(write); }

}  // namespace

bool SetCacheRatio::SetCacheRatioFilter::Accept(Core::Device& device) {
    return device.hasAttributeValue("CacheBoardPresent", "True") && StatusAndConfigured(device);
}

bool ManageArrayAccelerator::ManageArrayAcceleratorFilter::Accept(Core::Device& device) {
    return StatusAndConfigured(device);
}

void SetCacheRatio::PublishCapabilities(Core::Device& device) {
    const std::string location = device.getValueFor("Location");
    // Distance between neighbouring ratios in percent; at 100 the loop below can yield nothing but
    // 0/100 and 100/0.
    const uint32_t step = location == "local" ? 25 : location == "remote" ? 10 : 100;
    const uint32_t total = FromString<uint32_t>(device.getValueFor("CacheSizeTotal"));
    const uint32_t unbacked = FromString<uint32_t>(device.getValueFor("CacheSizeTotalNonBBWC"));
    // No cache, or more unbacked than the whole, leaves no battery-backed share.
    const uint32_t backed = unbacked > total ? 0 : total - unbacked;
    const double share = total == 0 ? 0.0 : static_cast<double>(backed) / total * 100;

    StringList offered(false);
    // A partial share may fall between two steps, so its whole-percent ceiling is offered as well,
    // with and without read cache. With 512 in total and 128 unbacked the share is 75: this adds
    // 0/75 and 25/75, and the loop at step 25 adds 25/75, 50/50, 75/25 and 100/0.
    if (share > 0 && share < 100) {
        const auto w = static_cast<uint32_t>(share);
        offered.Add(Ratio(0, w));
        offered.Add(Ratio(100 - w, w));
    }
    for (uint32_t r = 0; r <= 100; r += step)
        if (100 - r <= share) offered.Add(Ratio(r, 100 - r));
    // The fallback is always on offer: each step divides 100, and 100/0 passes the loop's test
    // even for a share of 0.
    SetAttribute("CacheRatioDefault", offered.Contains("50/50") ? "50/50" : "100/0");
    for (const std::string& ratio : offered) Select({"CacheRatio", ratio});
}

Core::StatusPtr SetCacheRatio::Visit(Schema::ArrayController& c) {
    if (!hasArgument("CacheRatio")) SetArgument("CacheRatio", getValueFor("CacheRatioDefault"));
    const std::string ratio = getArgument("CacheRatio");
    // Only an offered ratio: it never writes more than the battery-backed share or over 100.
    if (!StringList(getValueFor("CacheRatio"), true).Contains(ratio))
        return Core::MakeStatus(Core::Status::Failure,
                                "CacheRatio \"" + ratio + "\" is not one of " + getValueFor("CacheRatio"));
    const std::size_t slash = ratio.find('/');
    const uint32_t readShare = FromString<uint32_t>(ratio.substr(0, slash));
    const uint32_t writeShare = FromString<uint32_t>(ratio.substr(slash + 1));
    const bool remote = c.getValueFor("Location") == "remote";
    return ChangeCache(*this, c, [&](_CACHE_CONFIG_STATUS& r) {
        const uint16_t units = r.TotalUnits();
        const unsigned shift = r.UnitShift();
        // In whole numbers, as the offered shares are: no rounding noise moves a ceiling.
        const uint64_t total = static_cast<uint32_t>(static_cast<uint64_t>(units) << shift);
        const uint64_t unit = uint64_t(1) << shift;
        const uint64_t part = total * writeShare;  // hundredths of the write size
        // A remote controller's write size is rounded down to whole units, any other's up. With 10
        // units, shift 4 and a write share of 25, total is 160 and part is 4000: remote gets 40 /
        // 16 = 2 units, the others 5599 / 1600 = 3.
        const uint64_t write = remote ? (part / 100) / unit : (part + 100 * unit - 1) / (100 * unit);
        r.SetWriteUnits(static_cast<uint16_t>(write));
        // Reading takes whatever units writing left, so rounding loses none. A read share of 0, as
        // in 0/75, gets no units and the remainder stays unassigned.
        r.SetReadUnits(readShare > 0 ? static_cast<uint16_t>(units - write) : 0);
    });
}

// ArrayAccelerator takes precedence over ManageList, and ManageList over the enable and disable
// lists; a lower-ranked argument is ignored when a higher one is present.
Core::StatusPtr ManageArrayAccelerator::Visit(Schema::ArrayController& c) {
    return ChangeCache(*this, c, [&](_CACHE_CONFIG_STATUS& r) {
        StringList on = AcceleratedLogicalDrives(r);
        if (hasArgument("ArrayAccelerator")) {
            on = StringList(false);
            if (getArgument("ArrayAccelerator") != "Disabled")
                for (uint32_t d = 0; d < 32; ++d) on.Add(ToString(d));
        } else if (hasArgument("ManageList")) {
            on = StringList(getArgument("ManageList"), false);
        } else {
            if (hasArgument("EnableList")) on.Merge(StringList(getArgument("EnableList"), false));
            // Removal follows the merge, so a drive named in both lists ends up off.
            if (hasArgument("DisableList"))
                for (const std::string& d : StringList(getArgument("DisableList"), true)) on.Remove(d);
        }
        if (!on.empty()) {
            SetAcceleratedLogicalDrives(r, on);
            return;
        }
        r.SetAcceleratorOffMask(0);  // off for the whole controller, no drive listed
        r.SetAcceleratorOff(1);
    });
}

}  // namespace Operations
