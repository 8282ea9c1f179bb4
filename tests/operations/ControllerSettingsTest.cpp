// The controller settings on the default simulated host: what each operation offers, the record
// the controller receives byte for byte, the re-read after it, what is refused with nothing
// written, and a fault at any request of a write leaving the old or the new record.
#include "core/CapabilityStack.h"
#include "core/Settings.h"
#include "module/Registration.h"
#include "schema/ArrayController.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "sim/hardware/Model.h"
#include "sim/quillon/SimControl.h"
#include "FaultSweep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Sim::Bytes;
using Arguments = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kFirst = "embedded-0";  // RC-5300, local, its whole cache battery-backed
// Parameter and cache changes go out as a pair: the sense opcode fetches the whole record, then
// the set opcode sends the changed copy back. The surface delay is written with no sense before
// it.
constexpr uint8_t kSenseParameters = 0x64, kSetParameters = 0x63, kSetSurfaceDelay = 0x60;
constexpr uint8_t kSenseCache = 0xC1, kSetCache = 0xC0, kIdentify = 0x11;

// Each test runs against a freshly reset simulated host and a newly enumerated object tree. The
// simulator's state is reached through static calls and so is shared between tests, which is why
// it is reset both before and after each one.
class ControllerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::InitializeModule();
        Schema::ArrayController::SetAllowedControllers("Disable", "");
        // The reset has to come before Build, whose enumeration takes in the simulated host as it
        // stands at that moment.
        Sim::Control::Reset();
        Build();
    }
    void TearDown() override { Sim::Control::Reset(); }

    // Replaces the object tree but does not reset the simulated host, so a test that wants default
    // records calls Sim::Control::Reset first. A controller pointer taken before Build belongs to
    // the old tree; fetch it again through First.
    void Build() {
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
        system->Reenumerate(Core::Device::ReenumerateFull);
    }
    // Finds the controller by serial number, so its position among the system's children does not
    // matter. Returns null when no child matches. Tests call it again after an operation, because
    // a full re-read may change what hangs below the system.
    boost::shared_ptr<Schema::ArrayController> First() {
        for (auto& d : system->Children())
            if (auto c = boost::dynamic_pointer_cast<Schema::ArrayController>(d))
                if (c->getValueFor("SerialNumber") == "RC5300S0001") return c;
        return nullptr;
    }
    // The id must exist on the simulated host, since the result of FindController is dereferenced
    // unchecked.
    static uint32_t Handle(const char* id) {
        uint32_t handle = 0;
        Sim::Control::WithHost([&](Sim::Host& host) { handle = host.FindController(id)->handle; });
        return handle;
    }
    // Asks the simulator itself for the record, bypassing the schema objects, so the result is
    // independent of what the controller object believes it read or wrote.
    static Bytes SimRecord(const char* name, const char* id = kFirst) {
        Bytes record;
        Sim::Control::WithHost([&](Sim::Host& host) { record = Sim::AnswerRecord(*host.FindController(id), name); });
        return record;
    }
    // Needs the Host that a WithHost callback receives, so use the returned reference inside that
    // callback.
    static Sim::Controller& Edit(Sim::Host& host) { return *host.FindController(kFirst); }

    // Returns null when the controller is not found or the operation is not bound, which callers
    // tell apart from a refusal by asserting the status first. In these tests a status value of 1
    // is success and 0 is an argument refused before anything is sent.
    Core::StatusPtr Perform(const std::string& name, const Arguments& arguments) {
        auto controller = First();
        Core::OperationPtr op = controller ? controller->getOperation(name) : nullptr;
        if (!op) return nullptr;
        for (const auto& a : arguments) op->SetArgument(a.first, a.second);
        return controller->perform(op);
    }
    // The controller commands sent to the first controller since the log was last cleared.
    static std::vector<Sim::RequestLogEntry> Commands() {
        std::vector<Sim::RequestLogEntry> out;
        const uint32_t handle = Handle(kFirst);
        // Entries carrying a command block, and those addressed to another handle, are left out,
        // so tests can compare the exact opcode sequence.
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && e.commandBlock.empty() && e.handle == handle) out.push_back(e);
        return out;
    }
    static std::vector<uint8_t> Opcodes() {
        std::vector<uint8_t> out;
        for (const auto& e : Commands()) out.push_back(e.opcode);
        return out;
    }
    // Gives the data of the last command with this opcode, or nullopt when none was sent. An empty
    // optional never equals a record, so comparing the result with the expected bytes also proves
    // that the write took place.
    static std::optional<Bytes> Written(uint8_t opcode) {
        std::optional<Bytes> data;
        for (const auto& e : Commands())
            if (e.opcode == opcode) data = e.dataOut;
        return data;
    }
    // Reads one published value of an operation. The marker text keeps an operation that is not
    // bound distinct from one that publishes an empty value.
    std::string Capability(const std::string& op, const std::string& name) {
        auto controller = First();
        Core::OperationPtr bound = controller ? controller->getOperation(op) : nullptr;
        // A dynamic_cast of a null pointer yields null, so an unbound operation needs no check of
        // its own. The local `bound` keeps the operation alive while `source` points into it.
        auto* source = dynamic_cast<Core::CapabilitySource*>(bound.get());
        return source ? source->getValueFor(name) : "<not bound>";
    }

    // Both are replaced together by Build; `system` is the child of `root` under which First
    // searches.
    boost::shared_ptr<Schema::ModRoot> root;
    boost::shared_ptr<Schema::System> system;
};

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }
// Writes consecutive bytes from `at` on. The checked at() throws if a test runs past the end of
// the record.
void Put(Bytes& b, std::size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) b.at(at++) = v;
}
// Copies the characters without a terminating zero and without a bounds check, so the caller must
// leave room. Bytes after the text keep their old value: over a zeroed field this pads with zeros,
// over a longer name it leaves the tail.
void PutText(Bytes& b, std::size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

// The parameter record the default host gives its first controller: rebuild high, expand medium,
// its host-side name at 140.
Bytes DefaultParameters() {
    Bytes b = Zeros(512);
    // Byte 14 becomes 0x76, the rebuild priority, and byte 15 becomes 0x40, the expand priority.
    // The same two codes mean high and medium in either byte, and 0x00 means low, as the write
    // cases show.
    Put(b, 14, {0x76, 0x40});
    PutText(b, 140, "Embedded Array 0");
    return b;
}

TEST_F(ControllerSettingsTest, EachOperationPublishesWhatItAccepts) {
    ASSERT_TRUE(First());
    // A list of choices is published as one string with "*-*" between the values.
    EXPECT_EQ(Capability("OperationSetRebuildPriority", "RebuildPriority"), "High*-*Medium*-*Low");
    EXPECT_EQ(Capability("OperationSetRebuildPriority", "RebuildPriorityDefault"), "Low");
    EXPECT_EQ(Capability("OperationSetExpandPriority", "ExpandPriority"), "High*-*Medium*-*Low");
    EXPECT_EQ(Capability("OperationSetExpandPriority", "ExpandPriorityDefault"), "Low");
    EXPECT_EQ(Capability("OperationSetSurfaceDelay", "SurfaceAnalysisDelayDefault"), "15");
    EXPECT_EQ(Capability("OperationSetSurfaceDelay", "SurfaceAnalysisDelayMax"), "30");
    EXPECT_EQ(Capability("OperationSetSurfaceDelay", "SurfaceAnalysisDelayMin"), "1");
    EXPECT_EQ(Capability("OperationSetCacheRatio", "CacheRatio"), "0/100*-*25/75*-*50/50*-*75/25*-*100/0");
    EXPECT_EQ(Capability("OperationSetCacheRatio", "CacheRatioDefault"), "50/50");
    // Each offered value has its node.
    Core::OperationPtr rebuild = First()->getOperation("OperationSetRebuildPriority");
    auto* stack = dynamic_cast<Core::CapabilityStack*>(rebuild.get());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->FindChild({"RebuildPriority", "Medium"}));
    // The hardware name is offered only on a controller with a box name.
    EXPECT_EQ(Capability("OperationSetHardwareName", "BoxNameMaximumLength"), "<not bound>");
    EXPECT_TRUE(First()->hasOperation("OperationManageArrayAccelerator"));
}

// The length and format published for the box name depend on the ControllerName attribute. A model
// with no special rule and a controller with no model name both get 20 printable characters.
TEST_F(ControllerSettingsTest, TheHardwareNameFollowsTheModel) {
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    struct Row {
        std::string model;
        const char* length;
        const char* format;
    };
    for (const Row& row : {Row{m.wideStripeBoxModel, "2", "Numeric"}, Row{m.legacyBoxModel, "24", "Printable"},
                           Row{"RC-5300", "20", "Printable"}, Row{"", "20", "Printable"}}) {
        SCOPED_TRACE(row.model);
        auto controller = First();
        // An empty model in the table stands for a controller without the attribute, not for one
        // whose name is empty.
        if (row.model.empty())
            controller->RemoveAttribute("ControllerName");
        else
            controller->SetAttribute("ControllerName", row.model);
        // The attribute only has to exist, even empty, for the hardware name operation to be
        // bound.
        controller->SetAttribute("Boxname", "");
        // The attributes are edited first and the operations rebuilt afterwards, so that what they
        // publish is worked out from the new values.
        controller->RebuildOperations();
        EXPECT_EQ(Capability("OperationSetHardwareName", "BoxNameMaximumLength"), row.length);
        EXPECT_EQ(Capability("OperationSetHardwareName", "BoxnameFormat"), row.format);
    }
}

// Ratios are read/write percentages, and the write part may not exceed the battery-backed share of
// the cache. With 1000 in total and 400 unbacked the share is 60, so the list opens with 0/60 and
// goes on with 40/60. Local controllers step by 25, remote ones by 10, and another location gets
// just the two ends. The default is 50/50 where that is offered, otherwise 100/0.
TEST_F(ControllerSettingsTest, TheOfferedRatiosFollowTheBatteryBackedShare) {
    struct Row {
        const char* location;
        const char* total;
        const char* unbacked;
        const char* ratios;
        const char* byDefault;
    };
    const Row rows[] = {
        {"local", "1000", "0", "0/100*-*25/75*-*50/50*-*75/25*-*100/0", "50/50"},
        {"local", "1000", "500", "0/50*-*50/50*-*75/25*-*100/0", "50/50"},
        {"remote", "1000", "400", "0/60*-*40/60*-*50/50*-*60/40*-*70/30*-*80/20*-*90/10*-*100/0", "50/50"},
        {"local", "1000", "1000", "100/0", "100/0"},
        {"local", "0", "0", "100/0", "100/0"},      // no cache total: no backed share
        {"local", "100", "200", "100/0", "100/0"},  // more unbacked than the whole
        {"elsewhere", "1000", "0", "0/100*-*100/0", "100/0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.location) + " " + row.total + " " + row.unbacked);
        auto controller = First();
        controller->SetAttribute("Location", row.location);
        controller->SetAttribute("CacheSizeTotal", row.total);
        controller->SetAttribute("CacheSizeTotalNonBBWC", row.unbacked);
        controller->RebuildOperations();
        EXPECT_EQ(Capability("OperationSetCacheRatio", "CacheRatio"), row.ratios);
        EXPECT_EQ(Capability("OperationSetCacheRatio", "CacheRatioDefault"), row.byDefault);
    }
}

// A write, the bytes the controller must receive and what its re-read shows.
struct WriteCase {
    const char* what;
    const char* operation;
    Arguments arguments;
    uint8_t opcode;
    std::function<void(Bytes&)> change;  // fixed bytes over the record the controller had
    // The attribute to look up after the re-read, and the value it must then have.
    const char* attribute;
    const char* shows;
};

std::vector<WriteCase> Writes() {
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    // Delays are sent as tenths of a second in little-endian order: 30 becomes 300, 0x012C, stored
    // as 2C 01. Cache ratios split 0x0400 between a read word at byte 4 and a write word at byte
    // 6, so 50/50 gives 0x0200 each. The accelerator mask in bytes 0 to 3 has a set bit for each
    // number that is off: FD FF FF FF leaves only number 1 on, while 01 00 00 00 turns off only
    // number 0. Byte 8 set to 1 disables the accelerator as a whole.
    return {
        {"rebuild low", "OperationSetRebuildPriority", {{"RebuildPriority", "Low"}}, kSetParameters,
         [](Bytes& b) { Put(b, 14, {0x00}); }, "RebuildPriority", "Low"},
        {"rebuild by default", "OperationSetRebuildPriority", {}, kSetParameters, [](Bytes& b) { Put(b, 14, {0x00}); },
         "RebuildPriority", "Low"},
        {"rebuild medium", "OperationSetRebuildPriority", {{"RebuildPriority", "Medium"}}, kSetParameters,
         [](Bytes& b) { Put(b, 14, {0x40}); }, "RebuildPriority", "Medium"},
        {"expand high", "OperationSetExpandPriority", {{"ExpandPriority", "High"}}, kSetParameters,
         [](Bytes& b) { Put(b, 15, {0x76}); }, "ExpandPriority", "High"},
        {"expand by default", "OperationSetExpandPriority", {}, kSetParameters, [](Bytes& b) { Put(b, 15, {0x00}); },
         "ExpandPriority", "Low"},
        {"delay 1", "OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", "1"}}, kSetSurfaceDelay,
         [](Bytes& b) { b.assign(512, 0), Put(b, 0, {10, 0}); }, "SurfaceAnalysisDelay", "1"},
        {"delay 30", "OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", "30"}}, kSetSurfaceDelay,
         [](Bytes& b) { b.assign(512, 0), Put(b, 0, {0x2C, 0x01}); }, "SurfaceAnalysisDelay", "30"},
        {"delay by default", "OperationSetSurfaceDelay", {}, kSetSurfaceDelay,
         [](Bytes& b) { b.assign(512, 0), Put(b, 0, {0x96, 0x00}); }, "SurfaceAnalysisDelay", "15"},
        {"ratio 0/100", "OperationSetCacheRatio", {{"CacheRatio", "0/100"}}, kSetCache,
         [](Bytes& b) { Put(b, 4, {0x00, 0x00, 0x00, 0x04}); }, "CacheSizeWrite", "524288"},
        {"ratio 50/50 by default", "OperationSetCacheRatio", {}, kSetCache,
         [](Bytes& b) { Put(b, 4, {0x00, 0x02, 0x00, 0x02}); }, "CacheRatio", "50/50"},
        {"ratio 100/0", "OperationSetCacheRatio", {{"CacheRatio", "100/0"}}, kSetCache,
         [](Bytes& b) { Put(b, 4, {0x00, 0x04, 0x00, 0x00}); }, "CacheSizeRead", "524288"},
        {"accelerator off", "OperationManageArrayAccelerator", {{"ArrayAccelerator", "Disabled"}}, kSetCache,
         [](Bytes& b) { Put(b, 0, {0, 0, 0, 0}), Put(b, 8, {1}); }, "ArrayAccelerator", "Disabled"},
        {"accelerator for 1 only", "OperationManageArrayAccelerator", {{"ManageList", "1"}, {"EnableList", "0"}},
         kSetCache, [](Bytes& b) { Put(b, 0, {0xFD, 0xFF, 0xFF, 0xFF}), Put(b, 8, {0}); }, "EnabledAcceleratorList",
         "1"},
        {"accelerator 0 off", "OperationManageArrayAccelerator", {{"DisableList", "0"}}, kSetCache,
         [](Bytes& b) { Put(b, 0, {0x01, 0x00, 0x00, 0x00}); }, "EnabledAcceleratorList", "1*-*2*-*3*-*4*-*5*-*6*-*7*-*8*-*9*-*10*-*11*-*12*-*13*-*14*-*15*-*16*-*17*-*18*-*19*-*20*-*21*-*22*-*23*-*24*-*25*-*26*-*27*-*28*-*29*-*30*-*31"},
    };
}

TEST_F(ControllerSettingsTest, TheControllerReceivesTheChangedRecordAndShowsItAfterTheReread) {
    for (const WriteCase& w : Writes()) {
        SCOPED_TRACE(w.what);
        // Every case starts from the default records, so no case depends on what an earlier one
        // wrote.
        Sim::Control::Reset();
        Build();
        const bool cache = w.opcode == kSetCache;
        // The expected record starts from what the controller holds before the write, so this has
        // to run before Perform. The surface delay is the exception: its record is built from
        // zeros.
        Bytes expected = w.opcode == kSetSurfaceDelay ? Zeros(512) : cache ? SimRecord("CacheConfigStatus") : DefaultParameters();
        if (w.opcode == kSetParameters) {
            // Checks that DefaultParameters still matches the simulated host, so that a changed
            // default shows up here and not as a wrong write below.
            ASSERT_EQ(SimRecord("ControllerParameters"), expected);
        }
        w.change(expected);
        // Cleared after Build, otherwise the commands of the enumeration would be counted as part
        // of the write.
        Sim::Control::ClearRequestLog();
        Core::StatusPtr status = Perform(w.operation, w.arguments);
        ASSERT_TRUE(status) << w.operation << " is not bound";
        EXPECT_EQ(status->getValue(), 1) << status->getDescription();
        const std::vector<uint8_t> sent = Opcodes();
        ASSERT_GE(sent.size(), 2u);
        if (w.opcode == kSetSurfaceDelay) {
            EXPECT_EQ(sent[0], kSetSurfaceDelay);  // nothing to sense first
        } else {
            EXPECT_EQ(sent[0], cache ? kSenseCache : kSenseParameters);
            EXPECT_EQ(sent[1], w.opcode);
        }
        // The whole record is compared, so a write that disturbs any byte outside its own field
        // fails too.
        EXPECT_EQ(Written(w.opcode), expected);
        // If the write were the last command, nothing would have been read after it.
        EXPECT_EQ(sent.back() != w.opcode, true) << "no re-read after the write";
        EXPECT_EQ(First()->getValueFor(w.attribute), w.shows);
    }
}

// A name that is too long is shortened, not refused: of 30 characters, 20 or 24 are written
// depending on the model, and "4711" becomes "47" on the two-digit model. An empty name clears the
// field.
TEST_F(ControllerSettingsTest, TheHardwareNameIsCutToTheModelsLength) {
    struct Row {
        std::string model;
        std::string name;
        const char* written;
    };
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    const Row rows[] = {
        {"RC-5300", "Shelf A", "Shelf A"},
        {"RC-5300", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRST"},
        {m.legacyBoxModel, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {m.wideStripeBoxModel, "4711", "47"},
        {"RC-5300", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model + " " + row.name);
        Sim::Control::Reset();
        Build();
        // The old name is put into the simulator's record so that leftovers can be seen. Writing
        // "47" over "OLD NAME" without clearing the field would leave "47D NAME", which the
        // expected record, built from zeros, does not match.
        Sim::Control::WithHost([](Sim::Host& host) { PutText(Edit(host).Record("ControllerParameters"), 82, "OLD NAME"); });
        // Only the attribute on the controller object changes; the simulated controller stays the
        // same model.
        First()->SetAttribute("ControllerName", row.model);
        First()->SetAttribute("Boxname", "OLD NAME");
        First()->RebuildOperations();
        Sim::Control::ClearRequestLog();
        Core::StatusPtr status = Perform("OperationSetHardwareName", {{"Boxname", row.name}, {"SupressReenumerate", ""}});
        ASSERT_TRUE(status);
        EXPECT_EQ(status->getValue(), 1) << status->getDescription();
        Bytes expected = DefaultParameters();
        PutText(expected, 82, row.written);  // and zeros to the end of the 32 bytes
        EXPECT_EQ(Written(kSetParameters), expected);
        EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{kSenseParameters, kSetParameters}));  // nothing re-read
    }
}

// An argument must match an offered value exactly, including case and spaces. Giving an empty
// value is refused, whereas leaving the argument out selects the default, as the "by default"
// write cases show. 60/40 is refused because this local controller offers steps of 25.
TEST_F(ControllerSettingsTest, WhatIsNotOfferedIsRefusedAndNothingIsSent) {
    struct Row {
        const char* operation;
        Arguments arguments;
    };
    const Row rows[] = {
        {"OperationSetRebuildPriority", {{"RebuildPriority", "high"}}},
        {"OperationSetRebuildPriority", {{"RebuildPriority", "Urgent"}}},
        {"OperationSetRebuildPriority", {{"RebuildPriority", ""}}},
        {"OperationSetExpandPriority", {{"ExpandPriority", "Low "}}},
        {"OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", "0"}}},
        {"OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", "31"}}},
        {"OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", "abc"}}},
        {"OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", "65546"}}},  // 10 in 16 bits
        {"OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", "-5"}}},
        {"OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", "5s"}}},
        {"OperationSetSurfaceDelay", {{"SurfaceAnalysisDelay", ""}}},
        {"OperationSetCacheRatio", {{"CacheRatio", "60/40"}}},
        {"OperationSetCacheRatio", {{"CacheRatio", "100/100"}}},
        {"OperationSetCacheRatio", {{"CacheRatio", "50"}}},
        {"OperationSetCacheRatio", {{"CacheRatio", ""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " " + row.arguments[0].second);
        Sim::Control::ClearRequestLog();
        Core::StatusPtr status = Perform(row.operation, row.arguments);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->getValue(), 0);
        // The message has to name the argument that was refused.
        EXPECT_NE(status->getDescription().find(row.arguments[0].first), std::string::npos) << status->getDescription();
        // Not even the sense command goes out, so the arguments are checked before the controller
        // is contacted.
        EXPECT_TRUE(Commands().empty());
    }
}

TEST_F(ControllerSettingsTest, ANameTheModelCannotHoldIsRefused) {
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    // Each of these is short enough for its model and is refused for its characters alone: a
    // control character, bytes beyond ASCII, an embedded zero, a letter and a space. The explicit
    // length of 3 keeps the zero and the B, where a plain C string would end after the A.
    const std::pair<std::string, std::string> rows[] = {
        {"RC-5300", std::string("Box\x01", 4)},
        {"RC-5300", "Caf\xC3\xA9"},
        {"RC-5300", std::string("A\0B", 3)},
        {m.wideStripeBoxModel, "4a"},
        {m.wideStripeBoxModel, " 4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first + " " + row.second);
        First()->SetAttribute("ControllerName", row.first);
        First()->SetAttribute("Boxname", "");
        First()->RebuildOperations();
        Sim::Control::ClearRequestLog();
        Core::StatusPtr status = Perform("OperationSetHardwareName", {{"Boxname", row.second}});
        ASSERT_TRUE(status);
        EXPECT_EQ(status->getValue(), 0);
        EXPECT_TRUE(Commands().empty());
    }
}

// These operations write back a whole record with a few bytes changed. If the sense brought no
// data, writing would replace the remaining settings with bytes that never came from the
// controller, so the operation has to stop after the sense.
TEST_F(ControllerSettingsTest, ARecordThatWasNotReadIsNeverWrittenBack) {
    struct Row {
        const char* operation;
        Arguments arguments;
        uint8_t sense;
        uint8_t set;
    };
    const Row rows[] = {
        {"OperationSetRebuildPriority", {{"RebuildPriority", "Low"}}, kSenseParameters, kSetParameters},
        {"OperationSetExpandPriority", {{"ExpandPriority", "Low"}}, kSenseParameters, kSetParameters},
        {"OperationSetCacheRatio", {{"CacheRatio", "50/50"}}, kSenseCache, kSetCache},
        {"OperationManageArrayAccelerator", {{"ArrayAccelerator", "Enabled"}}, kSenseCache, kSetCache},
    };
    for (const Row& row : rows) {
        for (const bool silent : {false, true}) {
            SCOPED_TRACE(std::string(row.operation) + (silent ? " silent" : " failing"));
            Sim::Fault f = Sim::Fault::Check(0x0E, 2, 5, 0x24, 0);
            // The silent variant reports success but delivers nothing, so checking the result of
            // the command is not enough to pass.
            if (silent) f.action = Sim::Fault::Action::Silent;
            // The fault is narrowed to one sense command on this controller, so it cannot strike
            // another request.
            f.command = row.sense;
            f.handle = Handle(kFirst);
            f.times = 1;
            Sim::Control::InjectFault(f);
            Sim::Control::ClearRequestLog();
            Core::StatusPtr status = Perform(row.operation, row.arguments);
            ASSERT_TRUE(status);
            EXPECT_NE(status->getValue(), 1);
            EXPECT_NE(status->getDescription().find("nothing was written"), std::string::npos) << status->getDescription();
            // The sense is the only command sent; no set command follows it.
            EXPECT_EQ(Opcodes(), std::vector<uint8_t>{row.sense});
            Sim::Control::ClearFaults();
        }
    }
}

TEST_F(ControllerSettingsTest, ARefusedWriteIsReportedAndNotReread) {
    Sim::Fault f = Sim::Fault::Check(0x0E, 2, 5, 0x24, 0);
    f.command = kSetParameters;
    f.handle = Handle(kFirst);
    Sim::Control::InjectFault(f);
    Sim::Control::ClearRequestLog();
    Core::StatusPtr status = Perform("OperationSetRebuildPriority", {{"RebuildPriority", "Low"}});
    ASSERT_TRUE(status);
    EXPECT_NE(status->getValue(), 1);
    // The sequence ends with the failed write: there is no second attempt and no re-read.
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{kSenseParameters, kSetParameters}));
    EXPECT_EQ(SimRecord("ControllerParameters"), DefaultParameters());
}

TEST_F(ControllerSettingsTest, SuppressedRereadSendsOnlyTheWrite) {
    Sim::Control::ClearRequestLog();
    Core::StatusPtr status = Perform("OperationSetRebuildPriority", {{"RebuildPriority", "Low"}, {"SupressReenumerate", ""}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->getValue(), 1);
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{kSenseParameters, kSetParameters}));
    // The attribute still holds the value from Build's enumeration, although the write succeeded.
    EXPECT_EQ(First()->getValueFor("RebuildPriority"), "High");  // not read again
}

TEST_F(ControllerSettingsTest, ExpandPriorityNeedsATransformationOrBackedCache) {
    auto controller = First();
    ASSERT_TRUE(controller->hasOperation("OperationSetExpandPriority"));
    // With no backed cache, the transformation cache size alone decides. An absent attribute and a
    // size of "0" both withhold the operation; "1024" brings it back while the backed size is
    // still 0.
    controller->SetAttribute("CacheSizeTotalBBWC", "0");
    controller->RemoveAttribute("TransformationCacheSize");
    controller->RebuildOperations();
    EXPECT_FALSE(controller->hasOperation("OperationSetExpandPriority"));
    controller->SetAttribute("TransformationCacheSize", "0");
    controller->RebuildOperations();
    EXPECT_FALSE(controller->hasOperation("OperationSetExpandPriority"));
    controller->SetAttribute("TransformationCacheSize", "1024");
    controller->RebuildOperations();
    EXPECT_TRUE(controller->hasOperation("OperationSetExpandPriority"));
}

// Every request of a write and its re-read fails once, or "succeeds" without doing anything:
// the controller then holds the record it had or the one the clean write gave it.
TEST_F(ControllerSettingsTest, AFaultAnywhereLeavesTheOldOrTheNewRecord) {
    std::vector<WriteCase> writes = Writes();
    // The sweep uses just the name, operation, arguments and opcode of a case, so the change
    // function may be null and the expected attribute empty.
    writes.push_back({"hardware name", "OperationSetHardwareName", {{"Boxname", "NEW"}}, kSetParameters, nullptr, "", ""});
    const auto failing = [](const Sim::RequestLogEntry&) -> std::optional<Sim::Fault> {
        return Sim::Fault::Check(0x0E, 2, 5, 0x24, 0);
    };
    for (const WriteCase& w : writes) {
        // Picks the simulator record that the opcode of the case modifies, which is the one
        // compared before and after.
        const char* record = w.opcode == kSetCache ? "CacheConfigStatus"
                             : w.opcode == kSetParameters ? "ControllerParameters" : "SurfaceStatus";
        SweepTest::FaultSweep sweep;
        sweep.start = [&] {
            Build();
            if (w.operation == std::string("OperationSetHardwareName")) {
                // Without the attribute the hardware name operation would not be bound, and
                // Perform would return null without sending anything.
                First()->SetAttribute("Boxname", "");
                First()->RebuildOperations();
            }
        };
        // The status is ignored on purpose: the verdict rests on the record left in the
        // controller, whatever the operation reported.
        sweep.work = [&] { Perform(w.operation, w.arguments); };
        sweep.settle = [] {};
        sweep.image = [&] {
            const Bytes bytes = SimRecord(record);
            return std::vector<std::string>{SweepTest::Printable(std::string(bytes.begin(), bytes.end()))};
        };
        // The starting image is taken once from a reset host, before any sweep runs, and serves as
        // the old record in every verdict.
        Sim::Control::Reset();
        sweep.start();
        const std::vector<std::string> before = sweep.image();
        sweep.judge = [&](const std::vector<std::string>& clean, const std::vector<std::string>& faulted) {
            // If the clean write left the record as it was, old and new could not be told apart
            // and the sweep would prove nothing. Each case must therefore really change the
            // default record.
            if (clean == before) return std::string("the clean write changed nothing\n");
            // An empty string accepts the run. A record that mixes old and new bytes matches
            // neither image and is reported.
            return faulted == clean || faulted == before ? std::string() : std::string("a record never read\n");
        };
        for (const bool silent : {false, true}) {
            SCOPED_TRACE(std::string(w.what) + (silent ? ", silent answers" : ", failing answers"));
            // The two arms have different types, so the lambda is converted to the type of
            // sweep.fault to give the conditional a common one.
            sweep.fault = silent ? SweepTest::SilentAnswer : decltype(sweep.fault)(failing);
            std::string failures;
            for (const std::string& f : sweep.Run()) failures += f;
            EXPECT_TRUE(failures.empty()) << failures;
        }
    }
}

}  // namespace
