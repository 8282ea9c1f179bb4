/*
 * Checks the device filters, the lookups of a device's nearest ancestor by type, the numeric
 * ordering of devices, and the consistency of the controller model settings. Most filter cases
 * build a small tree of controller, array and logical drive, put attributes on one level and ask
 * the filter about a device on the same or a lower level, so a right answer also proves the climb
 * to the right ancestor. The last two tests move devices between trees and check which answers
 * follow the move and which are held by a scope.
 */
#include "core/Filters.h"
#include "core/GenericDevice.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace Core;

namespace {

// The device is created under a shared pointer because the nearest-device lookups answer with a
// shared pointer to the device itself. A device on the stack gets an empty answer from them, as a
// later test shows.
DevicePtr Make(const std::string& type, AttributeMap attributes = {}) {
    auto d = boost::make_shared<Schema::GenericDevice>(type);
    for (auto& a : attributes) d->SetAttribute(a);
    return d;
}

// controller -> array -> logical drive
struct Chain {
    // All three levels are held here so that the ancestors stay alive while a filter climbs. A
    // temporary Chain lives to the end of its full expression, so in Passes<F>(Chain(...).drive)
    // the controller still exists when the filter runs.
    DevicePtr controller, array, drive;
    explicit Chain(AttributeMap controllerAttributes, AttributeMap arrayAttributes = {}) {
        controller = Make("arraycontroller", controllerAttributes);
        array = Make("array", arrayAttributes);
        drive = Make("logicaldrive");
        controller->AddChild(array);
        array->AddChild(drive);
    }
};

// Builds a fresh filter for each question, so no state can carry over from one expectation to the
// next. F must be default constructible.
template <class F>
bool Passes(const DevicePtr& d) {
    return F().Accept(*d);
}

// Reached through a call rather than a global copy, so the settings are read while a test runs and
// not during static initialisation.
const ControllerModels& M() { return Settings::Get().Models(); }

}  // namespace

// The status must equal "Ok" exactly: another case or a trailing space is refused. The attribute
// counts only on a controller, so a drive that carries it itself but has no controller above it is
// refused too.
TEST(Filters, ControllerStatusCacheAndConfiguration) {
    EXPECT_TRUE(Passes<FilterControllerStatus>(Chain(AttributeMap{{"ControllerStatus", "Ok"}}).drive));
    EXPECT_FALSE(Passes<FilterControllerStatus>(Chain(AttributeMap{{"ControllerStatus", "ok"}}).drive));
    EXPECT_FALSE(Passes<FilterControllerStatus>(Chain(AttributeMap{{"ControllerStatus", "Ok "}}).drive));
    EXPECT_FALSE(Passes<FilterControllerStatus>(Make("logicaldrive", {{"ControllerStatus", "Ok"}})));  // no controller
    EXPECT_TRUE(Passes<FilterCacheStatus>(Chain(AttributeMap{{"CacheStatus", "Ok"}}).array));
    // A count that is not a number is treated like zero, so "abc" means not configured. Only the
    // first element spells out the pair type, and the list takes its element type from it.
    for (auto [count, configured] : {std::pair<const char*, bool>{"0", false}, {"abc", false}, {"3", true}})
        EXPECT_EQ(Passes<FilterConfiguredController>(Chain(AttributeMap{{"LogicalDriveCount", count}}).controller), configured) << count;
    // Both conditions are needed: here the status is right, but without a LogicalDriveCount the
    // controller is not taken as configured.
    EXPECT_FALSE(Passes<FilterControllerStatusAndConfigured>(Chain(AttributeMap{{"ControllerStatus", "Ok"}}).drive));
    EXPECT_TRUE(Passes<FilterControllerStatusAndConfigured>(
        Chain(AttributeMap{{"ControllerStatus", "Ok"}, {"LogicalDriveCount", "2"}}).drive));
}

// The answer hangs on the nearest array, whether the question is asked of the drive or of the
// array itself. A missing IsArrayTransforming counts as not transforming.
TEST(Filters, TransformationCapable) {
    EXPECT_TRUE(Passes<FilterTransformationCapable>(Chain(AttributeMap{}).drive));
    EXPECT_FALSE(Passes<FilterTransformationCapable>(Chain(AttributeMap{}, {{"IsArrayTransforming", "True"}}).drive));
    EXPECT_FALSE(Passes<FilterTransformationCapable>(Chain(AttributeMap{}, {{"IsArrayTransforming", "True"}}).array));
    EXPECT_TRUE(Passes<FilterTransformationCapable>(Chain(AttributeMap{}, {{"IsArrayTransforming", "False"}}).array));
    // A controller has no array at or above it, and that is a refusal rather than a pass by
    // default.
    EXPECT_FALSE(Passes<FilterTransformationCapable>(Chain(AttributeMap{}).controller));
}

TEST(Filters, AccessControlAndHostModeModels) {
    struct Row {
        std::string model;
        // A null leaves the attribute off the controller altogether, which the filters must tell
        // apart from a version of "0.0".
        const char* firmware;  // null: no "FirmwareVersion"
        bool lmk1, lmk2, hostMode;
    };
    // The rows sit on both sides of each firmware limit. The legacy box model passes LMK1 at 2.5
    // and at 4 but not at 2.49 or 4.01, so both ends are included. The refined fibre box model
    // gains host mode between 2.14 and 2.15, and the gated model gains LMK2 between 1.50 and 1.51.
    // The host mode model passes at "0.0" but fails with no version, so a missing version is not
    // read as zero.
    const Row rows[] = {
        {M().legacyBoxModel, "2.5", true, false, false},
        {M().legacyBoxModel, "3.00", true, false, false},
        {M().legacyBoxModel, "4", true, false, false},
        {M().legacyBoxModel, "2.49", false, false, false},
        {M().legacyBoxModel, "4.01", false, false, false},
        {M().legacyBoxModel, nullptr, false, false, false},
        {M().refinedFibreBoxModel, "0.0", false, true, false},
        {M().refinedFibreBoxModel, "2.14", false, true, false},
        {M().refinedFibreBoxModel, "2.15", false, true, true},
        {M().wideStripeXdpBoxModel, "0.0", false, true, false},
        {M().hostModeControllerModel, "0.0", false, true, true},
        {M().lmk2FirmwareGatedModel, "1.50", false, false, false},
        {M().lmk2FirmwareGatedModel, "1.51", false, true, false},
        {M().lmk2FirmwareGatedModel, "2.0", false, true, false},
        {M().hostModeControllerModel, nullptr, false, false, false},
        {"NoSuchModel", "3.0", false, false, false},
    };
    for (const Row& r : rows) {
        AttributeMap a{{"ControllerName", r.model}};
        if (r.firmware) a["FirmwareVersion"] = r.firmware;
        Chain chain(a);
        const std::string what = r.model + " " + (r.firmware ? r.firmware : "(none)");
        // The two LMK filters are asked about the drive and so must climb to the controller's
        // attributes, while host mode is asked about the controller directly.
        EXPECT_EQ(Passes<FilterIsLMK1Controller>(chain.drive), r.lmk1) << what;
        EXPECT_EQ(Passes<FilterIsLMK2Controller>(chain.drive), r.lmk2) << what;
        EXPECT_EQ(Passes<FilterIsHostModeController>(chain.controller), r.hostMode) << what;
    }
    // Without a controller name no model can match, and each of the three filters must refuse even
    // though a firmware version is present.
    Chain nameless(AttributeMap{{"FirmwareVersion", "3.0"}});
    EXPECT_FALSE(Passes<FilterIsLMK1Controller>(nameless.drive));
    EXPECT_FALSE(Passes<FilterIsLMK2Controller>(nameless.drive));
    EXPECT_FALSE(Passes<FilterIsHostModeController>(nameless.drive));
}

TEST(Filters, OrderingByNumber) {
    std::vector<DevicePtr> drives = {Make("logicaldrive", {{"DataOffset", "10"}}),
                                     Make("logicaldrive", {{"DataOffset", "2000"}}),
                                     Make("logicaldrive", {{"DataOffset", "300"}}), Make("logicaldrive")};
    // Captures the vector by reference, so each call shows its current order. A drive without the
    // attribute appears as an empty entry before its comma.
    auto offsets = [&] {
        std::string t;
        for (auto& d : drives) t += d->getValueFor("DataOffset") + ",";
        return t;
    };
    // The second argument 1 sorts from high to low and 0 from low to high. The values tell numbers
    // from text: as text "300" would come before "2000" in the falling order. The drive without an
    // offset ranks below 10 in both directions.
    std::sort(drives.begin(), drives.end(), CompareDevicesByAttribute("DataOffset", 1));
    EXPECT_EQ(offsets(), "2000,300,10,,");
    std::sort(drives.begin(), drives.end(), CompareDevicesByAttribute("DataOffset", 0));
    EXPECT_EQ(offsets(), ",10,300,2000,");
}

TEST(Settings, ModelRolesSatisfyTheirMembershipRules) {
    const ControllerModels& m = M();
    // The sizes are pinned, so adding or dropping a model in the settings needs a matching change
    // here.
    EXPECT_EQ(m.pciControllerModels.size(), 24u);
    EXPECT_EQ(m.eisaControllerModels.size(), 1u);
    EXPECT_EQ(m.raid4Models.size(), 11u);
    EXPECT_EQ(m.noBigLogicalDriveModels.size(), 12u);
    EXPECT_EQ(m.wideStripeControllerModels.size(), 2u);
    EXPECT_EQ(m.expansionAbilityModels.size(), 9u);
    // Each RAID 4 model must also be in the list without big logical drives; the reverse is not
    // required, as that list has 12 names against 11.
    for (const std::string& name : m.raid4Models) EXPECT_TRUE(ControllerModels::IsIn(m.noBigLogicalDriveModels, name));
    for (const std::string& role : {m.legacyBoxModel, m.sharedPciIdModel, m.sharedPciIdVariantModel, m.eisaControllerModel,
                                    m.redundancyFirmwareModel, m.integratedControllerModel})
        EXPECT_TRUE(ControllerModels::IsIn(m.raid4Models, role)) << role;
    EXPECT_TRUE(ControllerModels::IsIn(m.wideStripeControllerModels, m.sharedSlotControllerModel));
    EXPECT_TRUE(ControllerModels::IsIn(m.expansionAbilityModels, m.sharedSlotControllerModel));
    EXPECT_EQ(m.expansionExcludedModels.size(), 2u);
    EXPECT_EQ(m.transformationExcludedModels.size(), 5u);
    // The expansion exclusions must be a subset of the transformation exclusions, so a model
    // excluded from the first is excluded from the second as well.
    for (const std::string& name : m.expansionExcludedModels)
        EXPECT_TRUE(ControllerModels::IsIn(m.transformationExcludedModels, name)) << name;
    for (const std::string& role : {m.eisaControllerModel, m.sharedPciIdModel, m.sharedPciIdVariantModel})
        EXPECT_TRUE(ControllerModels::IsIn(m.transformationExcludedModels, role)) << role;
    // PciIdOf answers 0 for a name that is not in the table, which is why the shared model must
    // give something else.
    EXPECT_NE(m.PciIdOf(m.sharedPciIdModel), 0u);
    EXPECT_EQ(m.PciIdOf(m.sharedPciIdVariantModel), 0u);  // named by the revision rule, not the table
    EXPECT_EQ(m.eisaControllerModels.begin()->second, m.eisaControllerModel);
    EXPECT_EQ(ControllerModels::Key(0x7A1C4022u), "0x7A1C4022");
    // array controllers are never taken for non-fibre adapters
    for (const auto& row : m.pciControllerModels)
        EXPECT_LT(m.PciIdOf(row.second), Settings::Get().NonFibreAdapterMinimumSubsystemId()) << row.second;
    // the first- and second-generation access-control models never overlap
    EXPECT_NE(m.legacyBoxModel, m.refinedFibreBoxModel);
    EXPECT_NE(m.legacyBoxModel, m.lmk2FirmwareGatedModel);
}

TEST(Filters, NearestOfTypeIsTheDeviceOrItsNearestAncestorOfThatType) {
    Chain chain(AttributeMap{});
    // With arrays both above and below the drive, the lookups must pick by distance: from the
    // inner array the answer is that array itself, from the drive it is the upper one.
    auto inner = Make("array");  // an array below the drive, as a second array of the chain
    chain.drive->AddChild(inner);
    EXPECT_EQ(NearestOfType(*chain.drive, "logicaldrive"), chain.drive);
    EXPECT_EQ(NearestArray(*chain.drive), chain.array);
    EXPECT_EQ(NearestArray(*inner), inner);
    EXPECT_EQ(NearestController(*inner), chain.controller);
    EXPECT_EQ(NearestController(*chain.controller), chain.controller);
    EXPECT_FALSE(NearestOfType(*chain.drive, "system"));
    // A device no shared pointer holds has no pointer to give, even of the type asked.
    Schema::GenericDevice loose("array");
    EXPECT_FALSE(NearestArray(loose));
    EXPECT_FALSE(NearestController(loose));
    // A device taken out of the tree climbs no more.
    chain.array->RemoveChild(chain.drive);
    EXPECT_FALSE(NearestController(*chain.drive));
    // The inner array still hangs below the drive, so its climb now ends at the removed drive and
    // finds no controller.
    EXPECT_EQ(NearestController(*inner), nullptr);
}

TEST(Filters, ANearestScopeAnswersForItsDeviceUntilItForgets) {
    Chain one(AttributeMap{}), two(AttributeMap{});
    {
        NearestScope scope(*one.drive);
        // Both answers are asked for before the move, so the scope has them in hand when the tree
        // changes.
        EXPECT_EQ(NearestController(*one.drive), one.controller);
        EXPECT_EQ(NearestArray(*one.drive), one.array);
        // The drive moves to the other chain: its scope keeps the answers, everyone else climbs.
        one.array->RemoveChild(one.drive);
        two.array->AddChild(one.drive);
        EXPECT_EQ(NearestController(*one.drive), one.controller);
        EXPECT_EQ(NearestArray(*one.drive), one.array);
        // NearestOfType does not use the scope's answers even for the same type, so it reports the
        // tree as it is now.
        EXPECT_EQ(NearestOfType(*one.drive, "arraycontroller"), two.controller);
        EXPECT_EQ(NearestController(*two.array), two.controller);  // another device
        DevicePtr elsewhere;
        // The scope belongs to the thread that opened it. The join comes before elsewhere is read,
        // so the two threads never touch it together.
        std::thread([&] { elsewhere = NearestController(*one.drive); }).join();
        EXPECT_EQ(elsewhere, two.controller);  // another thread
        {
            // Only the innermost scope answers. While it covers another device, questions about
            // the first drive climb the tree and find the new controller.
            NearestScope inner(*two.drive);  // an inner scope of another device
            EXPECT_EQ(NearestController(*one.drive), two.controller);
        }
        EXPECT_EQ(NearestController(*one.drive), one.controller);  // the outer one again
        // After Forget the scope is still open, but its old answers are gone and the next question
        // sees the tree as it now stands.
        scope.Forget();
        EXPECT_EQ(NearestController(*one.drive), two.controller);
        EXPECT_EQ(NearestArray(*one.drive), two.array);
    }
    two.array->RemoveChild(one.drive);
    EXPECT_FALSE(NearestController(*one.drive));  // no scope any more
}
