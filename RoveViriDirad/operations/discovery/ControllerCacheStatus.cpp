/*
 * Turns a cache configuration record into controller attributes and messages, and keeps the
 * reading and writing of its accelerator fields in one place. ApplyCacheStatus publishes the
 * accelerator list first, then evaluates the state flags and reports their reasons, and last sets
 * the sizes, ratio and battery values, or removes them when no board is present. AcceleratorOf and
 * IsPlausibleCacheRecord work from attributes published that way, so their answers depend on the
 * last ApplyCacheStatus on that controller.
 */
#include "operations/discovery/ControllerCacheStatus.h"

#include "core/StringList.h"
#include "operations/discovery/ReadAttributes.h"

#include <cmath>
#include <map>

namespace Operations {

namespace {

struct Reason {
    const char* word;
    // True makes Report disable the controller with the word; false only adds the word as a
    // message.
    bool disable;
};

// A code without an entry, such as 4 or 7, falls back to a general message that does not disable
// the controller.
Reason ReasonFor(uint16_t code) {
    static const std::map<uint16_t, Reason> reasons = {
        {0, {"WrongCacheBoardAttached", true}},
        {1, {"CacheDisabledLowBatteries", false}},
        {2, {"RequiresRebootToEnableCache", false}},
        {3, {"CacheDisabledLowResources", false}},
        {5, {"CacheDisabledExpandInProgress", false}},
        {6, {"CacheDisabledSnapshotInProgress", false}},
        {8, {"RedundantControllerCacheSizeMismatch", false}},
        {17, {"ErrorReadingCacheBoard", true}},
        {18, {"ErrorWritingCacheBoard", true}},
    };
    auto it = reasons.find(code);
    return it == reasons.end() ? Reason{"CacheDisabledRunRDX", false} : it->second;
}

void Report(Schema::ArrayController& c, const Reason& reason) {
    if (reason.disable)
        Schema::ArrayController::DisableController(c, reason.word);
    else
        Schema::ArrayController::AddControllerMessage(c, reason.word);
}

// Each size is a unit count shifted left by the record's own shift: 64 units with a shift of 4
// become 1024. The published total is read again by CacheSizeFirmwareCheck, which multiplies it by
// 1024 to get bytes.
void Sizes(Schema::ArrayController& c, const _CACHE_CONFIG_STATUS& r) {
    const unsigned shift = r.UnitShift();
    const uint32_t read = static_cast<uint32_t>(r.ReadUnits()) << shift;
    const uint32_t write = static_cast<uint32_t>(r.WriteUnits()) << shift;
    const uint32_t total = static_cast<uint32_t>(r.TotalUnits()) << shift;
    const uint32_t unbacked = static_cast<uint32_t>(r.UnbackedUnits()) << shift;
    // A backed part larger than the whole would wrap: it is none.
    const uint32_t backed = unbacked > total ? 0 : total - unbacked;
    c.SetAttribute("CacheSizeRead", std::to_string(read));
    c.SetAttribute("CacheSizeWrite", std::to_string(write));
    c.SetAttribute("CacheSizeTotal", std::to_string(total));
    c.SetAttribute("CacheSizeTotalNonBBWC", std::to_string(unbacked));
    c.SetAttribute("CacheSizeTotalBBWC", std::to_string(backed));
    // ReadExpansionAbility sets this same attribute from its own command on the controllers its
    // filter accepts.
    c.SetAttribute("TransformationCacheSize", std::to_string(backed));
    c.SetAttribute("CacheHasBBWC", backed != 0 ? "True" : "False");

    const uint8_t readShare = r.ReadShare();
    const uint8_t writeShare = r.WriteShare();
    std::string ratio;
    // The record's own shares are used only when they add up to 100, as 25 and 75 do. The sum is
    // formed as int, so 200 and 156 give 356 and not a wrapped 100.
    if (readShare + writeShare == 100) {
        ratio = std::to_string(readShare) + "/" + std::to_string(writeShare);
    } else if (read == 0 && write == 0) {
        ratio = "100/0";
    } else {
        // A total of 0 beside a read or write size: share out what is there instead.
        const uint64_t whole = total != 0 ? total : static_cast<uint64_t>(read) + write;
        if (c.getValueFor("Location") == "remote") {
            // Remote controllers get steps of ten, with read rounded down and write rounded up so
            // that the two still add up to 100 when the sizes fill the whole. Sizes of 1 and 2 in
            // a total of 3 give 30/70.
            const auto r10 = static_cast<uint64_t>(std::floor(static_cast<double>(read) * 10 / static_cast<double>(whole))) * 10;
            const auto w10 = static_cast<uint64_t>(std::ceil(static_cast<double>(write) * 10 / static_cast<double>(whole))) * 10;
            ratio = std::to_string(r10) + "/" + std::to_string(w10);
        } else {
            // Other controllers get whole percents, cut off and then rounded to steps of five: 1
            // and 2 of 3 are 33 and 66, published as 35/65.
            const auto rp = static_cast<uint8_t>((static_cast<uint64_t>(read) * 100 / whole) % 256);
            const auto wp = static_cast<uint8_t>((static_cast<uint64_t>(write) * 100 / whole) % 256);
            ratio = std::to_string(RoundToNearestFive(rp)) + "/" + std::to_string(RoundToNearestFive(wp));
        }
    }
    c.SetAttribute("CacheRatio", ratio);
}

}  // namespace

// Remainders 1 and 2 go down, 3 and 4 go up: 12 becomes 10 and 13 becomes 15. The result stays
// within a byte, since 253 and 254 both end at 255.
uint8_t RoundToNearestFive(uint8_t x) {
    switch (x % 5) {
        case 1: return static_cast<uint8_t>(x - 1);
        case 2: return static_cast<uint8_t>(x - 2);
        case 3: return static_cast<uint8_t>(x + 2);
        case 4: return static_cast<uint8_t>(x + 1);
        default: return x;
    }
}

StringList AcceleratedLogicalDrives(const _CACHE_CONFIG_STATUS& r) {
    if (r.AcceleratorOff() != 0) return StringList(false);
    // A set bit means off, so the mask is inverted first: 0xFFFFFFFC becomes 0x3, which leaves two
    // drives on.
    return StringList::FromMask32(~r.AcceleratorOffMask());
}

std::string AcceleratedLogicalDriveList(const _CACHE_CONFIG_STATUS& r) {
    if (r.AcceleratorOff() != 0) return std::string();
    return StringList::JoinedMask32(~r.AcceleratorOffMask());
}

// Both fields are written on either path. Were the off byte left from an earlier record, the
// readers above would report no drives whatever the mask says. The rest of the record stays as it
// was.
void SetAcceleratedLogicalDrives(_CACHE_CONFIG_STATUS& r, const StringList& drives) {
    if (drives.empty()) {
        r.SetAcceleratorOff(1);
        r.SetAcceleratorOffMask(0xFFFFFFFFu);
    } else {
        r.SetAcceleratorOff(0);
        r.SetAcceleratorOffMask(~StringList::ToMask32(drives));
    }
}

bool IsPlausibleCacheRecord(const Core::Device& controller, const _CACHE_CONFIG_STATUS& r) {
    if (!controller.hasAttributeValue("CacheBoardPresent", "True")) return true;
    for (std::size_t i = 0; i < r.Size(); ++i)
        if (r.Data()[i] != 0) return true;
    return false;
}

std::string AcceleratorOf(const Core::Device& controller, uint32_t logicalDrive) {
    // Comes first because a controller with no accelerated drive is published as Disabled with an
    // empty list, and the answer must then be Disabled and not the empty text for an unknown
    // state.
    if (controller.hasAttributeValue("ArrayAccelerator", "Disabled")) return "Disabled";
    const std::string enabled = controller.getValueFor("EnabledAcceleratorList");
    if (enabled.empty() && !controller.hasAttribute("EnabledAcceleratorList")) return std::string();
    return StringList::TextContains(enabled, std::to_string(logicalDrive)) ? "Enabled" : "Disabled";
}

void ApplyCacheStatus(Schema::ArrayController& c, const _CACHE_CONFIG_STATUS& r) {
    // With no drive on, the controller's accelerator is off, however the record says it.
    const std::string enabled = AcceleratedLogicalDriveList(r);
    c.SetAttribute("ArrayAccelerator", enabled.empty() ? "Disabled" : "Enabled");
    SetOrRemove(c, "EnabledAcceleratorList", enabled);

    // The tests below run one after another, and each may override the state and add its own
    // message. Flags of 0x1 leave Ok, 0x0 gives NotConfigured without a message, and 0x9 gives
    // Disabled with ValidDataInCacheBoard.
    std::string state = "Ok";
    const uint32_t flags = r.StateFlags();
    const bool unconfigured = (flags & 0x1) == 0;
    // Gathers in advance the conditions of every branch below that reports something. A new
    // reporting branch needs its term here too, or the old CacheStatus would still be in place
    // during its report.
    const bool reported = (unconfigured && (flags & 0x6)) || (flags & 0x8) || (flags & 0x10) || (flags & ~0x1Fu);
    // A message that disables the controller rebuilds its operations, which must not see the
    // cache status of the last read.
    if (reported) c.RemoveAttribute("CacheStatus");
    if (unconfigured) {
        state = "NotConfigured";
        if (flags & 0x6) {
            state = "Disabled";
            Report(c, ReasonFor(r.DisabledReason()));
        }
    }
    if (flags & 0x8) {
        state = "Disabled";
        Schema::ArrayController::AddControllerMessage(c, "ValidDataInCacheBoard");
    }
    if (flags & 0x10) {
        state = "Disabled";
        Schema::ArrayController::DisableController(c, "CacheDisabledLowBatteries");
    }
    // Any bit above the lowest five ends in the same general message as an unlisted reason code.
    if (flags & ~0x1Fu) {
        state = "Disabled";
        Schema::ArrayController::AddControllerMessage(c, "CacheDisabledRunRDX");
    }

    if (r.BoardPresent()) {
        c.SetAttribute("CacheStatus", state);
        Sizes(c, r);
        c.SetAttribute("CacheBoardPresent", "True");
        const uint16_t packs = r.BatteryPacks();
        c.SetAttribute("BatteryPackCount", std::to_string(packs));
        // Without a battery pack the failure bit says nothing, so an empty value is passed in
        // place of Ok or Failed.
        SetOrRemove(c, "BatteryStatus", packs == 0 ? std::string() : r.BatteryFailed() ? "Failed" : "Ok");
    } else {
        // Values whose source has gone since the last read are dropped with the others.
        for (const char* name : {"CacheSizeRead", "CacheSizeWrite", "CacheSizeTotal", "CacheSizeTotalBBWC",
                                 "CacheSizeTotalNonBBWC", "CacheRatio", "BatteryPackCount", "BatteryStatus",
                                 "CacheHasBBWC", "TransformationCacheSize", "CacheStatus"})
            c.RemoveAttribute(name);
        // IsPlausibleCacheRecord tests this attribute: once it is False, a record of all zeros is
        // accepted.
        c.SetAttribute("CacheBoardPresent", "False");
    }
}

}  // namespace Operations
