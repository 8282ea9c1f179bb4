// Host bus adapters, enclosures, external controllers and fibre switches, discovered and read
// against the simulated library, also through two adapters.
#include "core/Settings.h"
#include "operations/config/FibreSwitchSettings.h"
#include "operations/discovery/ReadRedundancyInfo.h"
#include "platform/Clock.h"
#include "schema/ArrayController.h"
#include "schema/ExternalDevices.h"
#include "ExternalHost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tests take model names from the settings tables through this accessor, so their expectations
// follow the configured names instead of repeating them.
const Core::ControllerModels& M() { return Core::Settings::Get().Models(); }

// The product identification of a box model, without its padding.
std::string ProductOf(const std::map<std::string, std::string>& table, const std::string& model) {
    // A reverse lookup: the table maps a padded product identification to a model name, and the
    // first row in key order whose value matches wins. The cut after the last non-blank character
    // removes trailing spaces and keeps inner ones. A model that is not in the table gives an
    // empty string, not an error.
    for (const auto& row : table)
        if (row.second == model) return row.first.substr(0, row.first.find_last_not_of(' ') + 1);
    return std::string();
}

using External = ExternalTest::ExternalHostTest;

TEST_F(External, AdaptersAreNamedLocatedAndKept) {
    // Array controllers, the shared-slot model among them, lie below the adapter bound.
    const uint32_t shared = M().PciIdOf(M().sharedSlotControllerModel);
    // Both SCSI adapters get an ID 0x10 above the configured minimum, so they stay adapters if the
    // setting moves. The third controller uses the shared-slot model's own ID to land below it.
    const uint32_t bound = Core::Settings::Get().NonFibreAdapterMinimumSubsystemId() + 0x10;
    char json[2048];
    // The text is a printf format: the three %u take bound, bound and shared in that order, and a
    // literal percent sign added to the JSON would have to be doubled. Output beyond the 2048
    // bytes is cut off, so enlarge the buffer when adding entries.
    std::snprintf(json, sizeof json, R"({
      "controllers": [
        {"id": "scsi-hba", "bus": "PCI", "slot": 4, "pciSubsystemId": %u, "name": "Shelf Adapter",
         "firmware": "3.02"},
        {"id": "scsi-hba-unknown", "bus": "PCI", "pciSubsystemId": %u, "name": "Other Adapter"},
        {"id": "below-bound", "bus": "PCI", "slot": 4, "pciSubsystemId": %u, "name": "Not An Adapter"}],
      "adapters": [
        {"id": "fc", "bus": "PCI", "pciSubsystemId": "0x5A3C5020", "wwn": "50060B0000A1B2C3"},
        {"id": "isa", "bus": "ISA", "slot": 2, "wwn": "0000000000000001"}]})",
                  bound, bound, shared);
    Load(json);
    Read();
    const Core::DeviceList adapters = OfType("hostbusadapter");
    // Five entries give four adapters, because the controller below the bound is left out. The
    // indexes used below rely on the fibre adapters coming first, although the description lists
    // the SCSI controllers before them.
    ASSERT_EQ(adapters.size(), 4u);
    const Core::DevicePtr& fc = adapters[0];
    EXPECT_EQ(fc->getValueFor("WWN"), "50060B0000A1B2C3");
    EXPECT_EQ(fc->Name(), "50060B0000A1B2C3");
    EXPECT_EQ(fc->getValueFor("BusType"), "pci");
    EXPECT_EQ(fc->getValueFor("Slot"), "Unknown");
    // The description gives the ID as hexadecimal text, while the attribute holds it in decimal:
    // 0x5A3C5020 is published as 1513902112.
    EXPECT_EQ(fc->getValueFor("SubsystemID"), std::to_string(0x5A3C5020u));
    EXPECT_EQ(adapters[1]->getValueFor("BusType"), "isa");
    // The ISA entry has no PCI subsystem ID, and that is published as 0; a missing slot, in
    // contrast, reads "Unknown".
    EXPECT_EQ(adapters[1]->getValueFor("SubsystemID"), "0");
    EXPECT_EQ(adapters[1]->getValueFor("Slot"), "2");
    const Core::DevicePtr& scsi = adapters[2];
    EXPECT_FALSE(scsi->hasAttribute("WWN"));
    EXPECT_EQ(scsi->getValueFor("AccessID"), "Shelf Adapter");
    EXPECT_EQ(scsi->Name(), "Shelf Adapter");
    EXPECT_EQ(scsi->getValueFor("Slot"), "4");
    EXPECT_EQ(scsi->getValueFor("BusType"), "pci");
    EXPECT_EQ(scsi->getValueFor("SubsystemID"), std::to_string(bound));
    EXPECT_EQ(scsi->getValueFor("FirmwareVersion"), "3.02");
    EXPECT_EQ(adapters[3]->getValueFor("Slot"), "Unknown");

    // A failed identify leaves out only the firmware revision; a second pass keeps every adapter.
    Sim::Fault fault = Sim::Fault::Check(1, 2, 5, 0x20, 0);
    fault.command = 0x11;
    Sim::Control::InjectFault(fault);
    system->Reenumerate(1);
    const Core::DeviceList again = OfType("hostbusadapter");
    ASSERT_EQ(again.size(), 4u);
    // The shared pointers are compared, not the attributes, so this proves that the same objects
    // survive the second enumeration in the same order.
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i], adapters[i]);
    EXPECT_EQ(Schema::HostBusAdapter(1).Name(), "") << "neither WWN nor AccessID";
}

// One fibre adapter with the given targets: (id, chassis serial, product, WWN last byte).
std::string OneAdapter(const std::string& targets) {
    // The targets are pasted in as they are, so the caller supplies JSON objects already separated
    // by commas.
    return R"({"adapters": [{"id": "fc", "wwn": "50060B0000A1B200", "targets": [)" + targets + "]}]}";
}
std::string Target(const std::string& id, const std::string& chassis, const std::string& model,
                   const std::string& wwn, const std::string& more = "") {
    // The extra text goes inside the controller object, right after its serial number, so it has
    // to begin with a comma. The serial is "S-" plus the id, for example "S-t1", which gives
    // controllers with different ids different identities. Nothing is escaped, so arguments must
    // not contain quotes.
    return R"({"id": ")" + id + R"(", "wwn": ")" + wwn + R"(", "controller": {"model": ")" + model +
           R"(", "chassisSerialNumber": ")" + chassis + R"(", "serialNumber": "S-)" + id + "\"" + more + "}}";
}

TEST_F(External, TargetsAreGroupedIntoEnclosuresInSerialOrder) {
    const std::string model = M().hostModeControllerModel;
    // The targets are listed out of chassis order, B, A, B and then two without a serial, so that
    // a result in serial order cannot come from the order of the description.
    Load(OneAdapter(Target("t1", "CH-B", model, "50060B0000000010") + "," +
                    Target("t2", "CH-A", model, "50060B0000000020") + "," +
                    Target("t3", "CH-B", model, "50060B0000000030") + "," +
                    Target("t4", "", model, "50060B0000000040") + "," +
                    Target("t5", "", model, "50060B0000000050")));
    Read();
    const Core::DeviceList subsystems = OfType("subsystem");
    // Five targets make four enclosures: t1 and t3 share CH-B and are merged, while t4 and t5 are
    // not, since an empty serial does not identify a common chassis.
    ASSERT_EQ(subsystems.size(), 4u);
    // The enclosures without a serial number come first and stay apart.
    EXPECT_EQ(subsystems[0]->getValueFor("ChassisSerialNumber"), "");
    EXPECT_EQ(subsystems[1]->getValueFor("ChassisSerialNumber"), "");
    EXPECT_EQ(subsystems[2]->getValueFor("ChassisSerialNumber"), "CH-A");
    EXPECT_EQ(subsystems[3]->getValueFor("ChassisSerialNumber"), "CH-B");
    auto b = boost::dynamic_pointer_cast<Schema::Subsystem>(subsystems[3]);
    ASSERT_EQ(b->Targets().size(), 2u);
    const Core::DeviceList controllers = OfType("arraycontroller", b);
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0]->getValueFor("WWN"), "50060B0000000010") << "ascending handle order";
    EXPECT_EQ(controllers[1]->getValueFor("WWN"), "50060B0000000030");
    EXPECT_EQ(controllers[0]->getValueFor("Location"), "remote");
    EXPECT_EQ(controllers[0]->getValueFor("BusType"), "fibre");
    EXPECT_EQ(controllers[0]->getValueFor("ControllerName"), model);
    // ProductID keeps the blanks of the 16-character identification field. ProductOf strips them,
    // so the expected value is padded back to 16.
    EXPECT_EQ(controllers[0]->getValueFor("ProductID"), ProductOf(M().fibreBoxModels, model) + std::string(16 - ProductOf(M().fibreBoxModels, model).size(), ' '));
    EXPECT_EQ(subsystems[3]->getValueFor("SubsystemStatus"), "Ok");
    EXPECT_EQ(subsystems[3]->getValueFor("Boxname"), "CH-B");
    EXPECT_EQ(subsystems[0]->getValueFor("Boxname"), "");
    // An absent attribute also reads as an empty string, so hasAttribute is needed to show that
    // Boxname is set even when there is neither a name nor a chassis serial to put in it.
    EXPECT_TRUE(subsystems[0]->hasAttribute("Boxname"));

    // Rediscovery keeps every enclosure and controller object.
    const Core::DeviceList allBefore = OfType("arraycontroller");
    Read();
    // Comparing the lists compares pointers and order, so an enclosure that was replaced by an
    // equal new object would fail here.
    EXPECT_EQ(OfType("subsystem"), subsystems);
    EXPECT_EQ(OfType("arraycontroller"), allBefore);
}

TEST_F(External, AMergedEnclosureTakesItsTwinsTargetsAndFirstTarget) {
    const std::string model = M().hostModeControllerModel;
    Load(OneAdapter(Target("t1", "CH-A", model, "50060B0000000010") + "," +
                    Target("t2", "CH-A", model, "50060B0000000020")));
    Read();
    auto subsystem = boost::dynamic_pointer_cast<Schema::Subsystem>(OfType("subsystem").at(0));
    const uint32_t first = subsystem->Handle();
    uint32_t t1 = 0, t2 = 0;
    Sim::Control::WithHost([&](Sim::Host& h) {
        t1 = h.FindController("t1")->handle;
        t2 = h.FindController("t2")->handle;
    });
    EXPECT_EQ(first, t1);
    // The first target stops answering as an external target: the enclosure is found on t2 only.
    Sim::Fault gone = Sim::Fault::Code(Sim::Call::GetObjectInfo, 5);
    // With the handle set, the fault hits queries about t1 alone. t2 still answers with chassis
    // serial CH-A, so the next enumeration finds the enclosure again, but with one target.
    gone.handle = t1;
    gone.code = 6;
    Sim::Control::InjectFault(gone);
    system->Reenumerate(1);
    ASSERT_EQ(OfType("subsystem").size(), 1u);
    // The object found earlier is kept and takes over the target list of the newly found one. Its
    // handle has to move to t2 as well, otherwise later commands would still go to the target that
    // is gone.
    EXPECT_EQ(OfType("subsystem")[0], subsystem);
    EXPECT_EQ(subsystem->Targets().size(), 1u);
    EXPECT_EQ(subsystem->Handle(), t2);
    Sim::Control::ClearRequestLog();
    subsystem->Refresh(Core::Device::RefreshRead);
    // Entries of other calls are skipped, because the handle under test is the one that controller
    // commands are sent to.
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (e.call == Sim::Call::ControlObject) {
            EXPECT_EQ(e.handle, t2) << "commands follow the new first target";
        }
}

TEST_F(External, TheSubsystemReadSetsAndRemovesWhatItOwns) {
    const std::string model = M().hostModeControllerModel;
    // Two serial numbers are placed in the SubsystemInfo record at offsets 180 and 404, each in a
    // 32-byte field. The fan module's serial is left blank, and the read then leaves that
    // attribute out instead of publishing an empty one.
    Load(OneAdapter(Target("t1", "CH-A", model, "50060B0000000010",
                           R"(, "hardwareName": "Lab Shelf", "records": {"SubsystemInfo": [{"at": 180, "text": "BOARD-1", "width": 32}, {"at": 404, "text": "FIBRE-9", "width": 32}]})")));
    Read();
    Core::DevicePtr s = OfType("subsystem").at(0);
    EXPECT_EQ(s->getValueFor("SubsystemBoardSerialNumber"), "BOARD-1");
    EXPECT_EQ(s->getValueFor("FibreDaughterBoardSerialNumber"), "FIBRE-9");
    EXPECT_FALSE(s->hasAttribute("FanModuleSerialNumber"));
    EXPECT_EQ(s->getValueFor("HardwareName"), "Lab Shelf");
    // Boxname prefers the hardware name and falls back to the chassis serial; the end of this test
    // sees it return to CH-A once the name is blank.
    EXPECT_EQ(s->getValueFor("Boxname"), "Lab Shelf");

    // A failed read: "Failed", and the serial numbers and name of the last read stay.
    Sim::Fault fault = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    fault.command = 0x66;
    fault.times = 1;
    Sim::Control::InjectFault(fault);
    // The name and the serial numbers come from different commands, so both have to fail to show
    // that neither is lost. The copy keeps times = 1 and differs only in its command.
    Sim::Fault parameters = fault;
    parameters.command = 0x64;
    Sim::Control::InjectFault(parameters);
    s->Refresh(Core::Device::RefreshRead);
    EXPECT_EQ(s->getValueFor("SubsystemStatus"), "Failed");
    EXPECT_EQ(s->getValueFor("SubsystemBoardSerialNumber"), "BOARD-1");
    EXPECT_EQ(s->getValueFor("HardwareName"), "Lab Shelf");

    // The enclosure loses its name and a serial number: a clean read removes both.
    Sim::Control::ClearFaults();
    Sim::Control::WithHost([](Sim::Host& h) {
        Sim::Controller* c = h.FindController("t1");
        // This blanks the 32-byte name field at offset 82 of the stored parameters. Clearing the
        // SubsystemInfo patches on the next line takes away both board serials. Unlike the failed
        // read above, a successful read that finds a field blank must remove the old attribute.
        Sim::PutText(c->Record("ControllerParameters"), 82, 32, "");
        c->patches["SubsystemInfo"].clear();
    });
    s->Refresh(Core::Device::RefreshRead);
    EXPECT_EQ(s->getValueFor("SubsystemStatus"), "Ok");
    EXPECT_FALSE(s->hasAttribute("HardwareName"));
    EXPECT_FALSE(s->hasAttribute("SubsystemBoardSerialNumber"));
    EXPECT_EQ(s->getValueFor("Boxname"), "CH-A");
}

TEST_F(External, ControllerModelsComeFromTheTargetAndTheEnclosure) {
    const std::string refined = M().refinedFibreBoxModel;
    const std::string other = M().hostModeControllerModel;
    const std::string otherProduct = ProductOf(M().fibreBoxModels, other);
    const std::string scsi = M().wideStripeBoxModel;
    // The first target names one model but sits in an enclosure whose product belongs to another,
    // and the second sits in an enclosure whose product no table row has. The two SCSI targets
    // differ in whether the target itself reports a serial: the first does, the last has just a
    // cache serial on its controller.
    Load(R"({"adapters": [{"id": "fc", "wwn": "50060B0000A1B200", "targets": [
        {"id": "refined", "wwn": "50060B0000000010", "controller": {"model": ")" + refined + R"(",
         "chassisSerialNumber": "CH-1", "boxProduct": ")" + otherProduct + R"("}},
        {"id": "unlisted", "wwn": "50060B0000000020", "controller": {"model": ")" + refined + R"(",
         "chassisSerialNumber": "CH-2", "boxProduct": "NO SUCH SHELF"}},
        {"id": "scsi-serial", "transport": "scsi", "serial": "TGT-SER", "controller": {"model": ")" + scsi + R"(",
         "chassisSerialNumber": "CH-4", "serialNumber": "TGT-SER"}},
        {"id": "scsi-bare", "transport": "scsi", "controller": {"model": ")" + scsi + R"(",
         "chassisSerialNumber": "CH-5", "cacheSerialNumber": "CACHE-5"}}]}]})");
    // Enumeration is run without the refresh that Read() adds, so the attributes checked here are
    // those already present after discovery.
    system->Reenumerate(1);
    // The tree is searched again on each call, so the same lambda serves before and after a new
    // enumeration. An empty list can mean either no such enclosure or an enclosure without
    // controllers.
    auto in = [&](const std::string& chassis) {
        for (const Core::DevicePtr& s : OfType("subsystem"))
            if (s->getValueFor("ChassisSerialNumber") == chassis) return OfType("arraycontroller", s);
        return Core::DeviceList();
    };
    ASSERT_EQ(in("CH-1").size(), 1u);
    EXPECT_EQ(in("CH-1")[0]->getValueFor("ControllerName"), other) << "refined by the enclosure's own identification";
    EXPECT_TRUE(in("CH-2").empty()) << "an enclosure identification missing from the table";
    ASSERT_EQ(in("CH-4").size(), 1u);
    const Core::DevicePtr withSerial = in("CH-4")[0];
    EXPECT_EQ(withSerial->getValueFor("BusType"), "scsi");
    EXPECT_EQ(withSerial->getValueFor("SerialNumber"), "TGT-SER");
    EXPECT_FALSE(withSerial->hasAttribute("WWN"));
    ASSERT_EQ(in("CH-5").size(), 1u);
    EXPECT_FALSE(in("CH-5")[0]->hasAttribute("SerialNumber"));
    EXPECT_EQ(in("CH-5")[0]->getValueFor("CacheSerialNumber"), "CACHE-5");

    // An enclosure model the allowed-controller setting excludes is passed over.
    Schema::ArrayController::SetAllowedControllers("Disable", scsi);
    system->Reenumerate(1);
    EXPECT_TRUE(in("CH-4").empty());
    // The setting is static and outlives the fixture, so the exclusion is replaced before other
    // tests run. The check above is an EXPECT, which lets this line run even when it fails.
    Schema::ArrayController::SetAllowedControllers("Disable", "");
}

TEST_F(External, AControllerWithoutAKnownIdentityIsNeverTakenForOneBehindAnotherTarget) {
    // The first constructor argument is the target handle. These controllers are built by hand
    // without discovery, so each attribute that IsSame may compare is set explicitly.
    Schema::ArrayController a(10, Schema::ArrayController::External), b(11, Schema::ArrayController::External);
    for (auto* c : {&a, &b}) c->SetAttribute("Location", "remote");
    EXPECT_FALSE(a.IsSame(b)) << "no serial, no WWN, different targets";
    Schema::ArrayController again(10, Schema::ArrayController::External);
    EXPECT_TRUE(a.IsSame(again)) << "found again on its own target";
    a.SetAttribute("SerialNumber", "S1");
    b.SetAttribute("SerialNumber", "S1");
    EXPECT_TRUE(a.IsSame(b));
    // Now a has a cache serial and b has none. Across targets 10 and 11 that difference is enough
    // to keep them apart, although their serial numbers agree.
    a.SetAttribute("CacheSerialNumber", "C1");
    EXPECT_FALSE(a.IsSame(b)) << "through another target every identity attribute must agree";
    // The object on target 10 gets the serial S1 but no cache serial. The same gap that separated
    // a from b is tolerated here because the target is the same, so a controller found again
    // before its full read still matches.
    again.SetAttribute("SerialNumber", "S1");
    EXPECT_TRUE(a.IsSame(again)) << "rediscovery on the same target merges without the cache serial";
}

TEST_F(External, TwinsThroughTwoAdaptersAreReadAndTheSecondIsTheShadow) {
    LoadFile("redundant-pair.json");
    Read();
    const Core::DeviceList adapters = OfType("hostbusadapter");
    ASSERT_EQ(adapters.size(), 2u);
    // Searching below one adapter at a time separates the two views of the same pair. Index 0 is
    // the active half and index 1 the standby half on either side, so first[i] and second[i] are
    // the same hardware.
    const Core::DeviceList first = OfType("arraycontroller", adapters[0]);
    const Core::DeviceList second = OfType("arraycontroller", adapters[1]);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    for (const Core::DeviceList* side : {&first, &second})
        for (const Core::DevicePtr& c : *side) {
            EXPECT_EQ(c->getValueFor("HardwareName"), "Pair Shelf");
            EXPECT_EQ(c->getValueFor("Boxname"), "Pair Shelf");
            // FullName is made from the model name, " at " and the box name, which is why both
            // halves on both paths share it and it cannot serve as an identity.
            EXPECT_EQ(c->getValueFor("FullName"), M().refinedFibreBoxModel + " at Pair Shelf");
        }
    EXPECT_EQ(first[0]->getValueFor("SerialNumber"), "EB8000S0101");
    EXPECT_EQ(first[0]->getValueFor("ControllerStatus"), "Ok");
    EXPECT_NE(first[0]->getValueFor("ControllerStatus"), "Shadow");
    // The pair's other half is not the shadow of the first: they share a name, not an identity.
    EXPECT_NE(first[1]->getValueFor("ControllerStatus"), "Shadow");
    EXPECT_EQ(second[0]->getValueFor("ControllerStatus"), "Shadow");
    EXPECT_NE(second[0]->getValueFor("ControllerMessages").find("ControllerIsAShadow"), std::string::npos);
    // The standby half is disabled on both paths; a disabled twin makes no shadow.
    EXPECT_EQ(first[1]->getValueFor("ControllerStatus"), "Disabled");
    EXPECT_EQ(second[1]->getValueFor("ControllerStatus"), "Disabled");
    // Every later refresh keeps the same roles.
    system->Refresh(Core::Device::RefreshSubtree);
    EXPECT_EQ(first[0]->getValueFor("ControllerStatus"), "Ok");
    EXPECT_EQ(second[0]->getValueFor("ControllerStatus"), "Shadow");
    EXPECT_EQ(OfType("logicaldrive", first[0]).size(), 1u);
}

TEST_F(External, ATwinWhoseSerialReadFailedIsNoShadow) {
    LoadFile("redundant-pair.json");
    uint32_t secondPath = 0;
    Sim::Control::WithHost([&](Sim::Host& h) {
        // The walk goes from the adapter root to the second adapter and on to the first object
        // behind it, which is the active half's handle on the second path. The fault then spoils
        // that path alone and leaves its twin readable.
        const Sim::HostObject* root = h.Find(h.RootHandle(Sim::kRootHostBusAdapters));
        const uint32_t adapterB = root->children.at(Sim::kRelationObjects).at(1);
        secondPath = h.Find(adapterB)->children.at(Sim::kRelationBehindAdapter).at(0);
    });
    Sim::Fault fault = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    fault.command = 0x66;
    fault.handle = secondPath;
    Sim::Control::InjectFault(fault);
    Read();
    // The affected controller is recognised by its missing serial. Without a serial it cannot be
    // shown to be the same controller as its twin, so it must not be marked as the shadow.
    for (const Core::DevicePtr& c : OfType("arraycontroller"))
        if (!c->hasAttribute("SerialNumber")) {
            EXPECT_NE(c->getValueFor("ControllerStatus"), "Shadow");
        }
}

TEST_F(External, FibreControllersListTheSwitchesOfTheirAdapter) {
    Read();  // the default host
    const Core::DeviceList switches = OfType("fibreswitch");
    ASSERT_EQ(switches.size(), 2u);
    Core::DevicePtr managed;
    for (const Core::DevicePtr& s : switches)
        if (s->getValueFor("FibreSwitchName") == M().managedSwitchModel) managed = s;
    ASSERT_TRUE(managed);
    Core::DeviceList controllers;
    for (const Core::DevicePtr& c : OfType("arraycontroller"))
        if (c->getValueFor("Location") == "remote") controllers.push_back(c);
    ASSERT_EQ(controllers.size(), 1u);
    // The expected list is exactly one ID. The second switch, whose name reads "Unknown", is
    // therefore shown not to be listed.
    EXPECT_EQ(controllers[0]->getValueFor("FibreSwitchList"), managed->getValueFor("UniqueID"));
    EXPECT_EQ(controllers[0]->getValueFor("FullName"), M().hostModeControllerModel + " at Rack 2 Shelf");
    for (const Core::DevicePtr& s : switches)
        if (s != managed) {
            EXPECT_EQ(s->getValueFor("FibreSwitchName"), "Unknown");
        }
}

// Returns the first switch that carries the managed model's name, or a null pointer when there is
// none, so callers assert the result before using it.
Core::DevicePtr Managed(const Core::DeviceList& switches) {
    for (const Core::DevicePtr& s : switches)
        if (s->getValueFor("FibreSwitchName") == M().managedSwitchModel) return s;
    return Core::DevicePtr();
}

TEST_F(External, TheSwitchReadPublishesItsNetworkSettingsButNoCommunity) {
    Read();
    Core::DevicePtr s = Managed(OfType("fibreswitch"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getValueFor("IPLinkActive"), "True");
    // The parts of an address are joined with "*-*", the same separator that stands between the
    // entries of ControllerMessages. Arguments for an update use this form too.
    EXPECT_EQ(s->getValueFor("IPAddress"), "10*-*20*-*30*-*40");
    EXPECT_EQ(s->getValueFor("IPGatewayAddress"), "10*-*20*-*30*-*1");
    EXPECT_EQ(s->getValueFor("IPSubnetMask"), "255*-*255*-*255*-*0");
    EXPECT_EQ(s->getValueFor("FibreSwitchDescription"), "Fabric switch, rack 2");
    EXPECT_FALSE(s->hasAttribute("ReadCommunityString"));
    EXPECT_FALSE(s->hasAttribute("WriteCommunityString"));
    // The whole tree is searched as text, so a community string would be found under whatever
    // attribute or device it leaked into, not just under the two names checked above.
    const std::string xml = system->toXML();
    EXPECT_EQ(xml.find("fabric-admin"), std::string::npos);
    EXPECT_EQ(xml.find("fabric-view"), std::string::npos);
    EXPECT_TRUE(s->hasOperation("OperationUpdateFibreSwitchSettings"));
    EXPECT_TRUE(s->hasOperation("OperationSpawnFibreSwitchConfiguration"));
    for (const Core::DevicePtr& other : OfType("fibreswitch"))
        if (other != s) {
            EXPECT_FALSE(other->hasOperation("OperationUpdateFibreSwitchSettings"));
        }
}

TEST_F(External, AnUpdateWritesTheGivenFieldsAndKeepsTheOthers) {
    Read();
    Core::DevicePtr s = Managed(OfType("fibreswitch"));
    ASSERT_TRUE(s);
    Core::OperationPtr update = s->getOperation("OperationUpdateFibreSwitchSettings");
    ASSERT_TRUE(update);
    update->SetArgument("IPAddress", "10*-*0*-*0*-*254");
    // The third part, 300, is stored as 300 - 256 = 44, the 0x2C in the expected bytes below.
    update->SetArgument("IPGatewayAddress", "10*-*0*-*300*-*1");  // 300 is taken modulo 256
    update->SetArgument("IPSubnetMask", "255*-*255");              // too short: kept
    // Forty characters are given for a field of 32. The first 32 fill it completely, with no zero
    // at the end, so whoever reads the field has to stop at its length.
    update->SetArgument("ReadCommunityString", std::string(40, 'r'));
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(s->perform(update)->getValue(), 1);
    Sim::Bytes stored;
    Sim::Control::WithHost([&](Sim::Host& h) { stored = h.FindSwitch("switch-1")->settings; });
    const Sim::Bytes address(stored.begin() + 4, stored.begin() + 16);
    EXPECT_EQ(address, (Sim::Bytes{0x0A, 0, 0, 0xFE, 0x0A, 0, 0x2C, 1, 255, 255, 255, 0}));
    EXPECT_EQ(std::string(stored.begin() + 288, stored.begin() + 320), std::string(32, 'r'));
    const char admin[] = "fabric-admin";
    // The array's size counts its closing zero, hence the -1: twelve characters are compared here,
    // and the byte after them is checked separately to show that the text ends there.
    EXPECT_EQ(std::string(stored.begin() + 320, stored.begin() + 320 + sizeof admin - 1), admin)
        << "a community left out keeps the switch's";
    EXPECT_EQ(stored[320 + sizeof admin - 1], 0);
    EXPECT_EQ(s->getValueFor("IPAddress"), "10*-*0*-*0*-*254") << "re-read after the write";

    // A short community text is followed by zeros to the end of its field.
    Core::OperationPtr again = s->getOperation("OperationUpdateFibreSwitchSettings");
    // Only the write community is given, so the update has to take the addresses and the read
    // community from the block it reads first. The 32 stored r's must come through unchanged.
    again->SetArgument("WriteCommunityString", "abc");
    EXPECT_EQ(s->perform(again)->getValue(), 1);
    Sim::Control::WithHost([&](Sim::Host& h) { stored = h.FindSwitch("switch-1")->settings; });
    Sim::Bytes expected(32, 0);
    expected[0] = 'a', expected[1] = 'b', expected[2] = 'c';
    EXPECT_EQ(Sim::Bytes(stored.begin() + 320, stored.begin() + 352), expected);
    EXPECT_EQ(std::string(stored.begin() + 288, stored.begin() + 320), std::string(32, 'r')) << "kept";

    // A failed read of the block writes nothing.
    Sim::Fault fault = Sim::Fault::Check(0, 2, 5, 0x24, 0);
    // 0x3C is the opcode that reads the settings block and 0x3B the one that writes it. An update
    // rewrites the block it has read, so without that read it has no values for the fields left
    // out, and a write would destroy them.
    fault.command = 0x3C;
    Sim::Control::InjectFault(fault);
    Sim::Control::ClearRequestLog();
    update->SetArgument("IPAddress", "1*-*2*-*3*-*4");
    s->perform(update);
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (!e.commandBlock.empty()) {
            EXPECT_NE(e.commandBlock[0], 0x3B) << "nothing written";
        }
}

// Counts the waits instead of sleeping.
class CountingClock : public Platform::ClockHooks {
public:
    Platform::LocalTime Now() override { return Platform::LocalTime{2004, 7, 3, 9, 7, 5}; }
    // The monotonic time is the total slept so far, so it moves forward through Sleep and nothing
    // else. A wait that measures its own elapsed time therefore sees a consistent clock without
    // the test taking that long.
    uint64_t Monotonic() override { return slept; }
    void Sleep(uint32_t milliseconds) override {
        slept += milliseconds;
        ++sleeps;
    }
    std::atomic<uint64_t> slept{0};
    std::atomic<int> sleeps{0};
};

TEST_F(External, AnUpdateWaitsForTheSwitchToBeReadyAgain) {
    Read();
    Core::DevicePtr s = Managed(OfType("fibreswitch"));
    ASSERT_TRUE(s);
    // The switch answers "not ready" to the next three readiness tests, which forces the update to
    // poll.
    Sim::Control::WithHost([](Sim::Host& h) { h.FindSwitch("switch-1")->readyDelay = 3; });
    CountingClock clock;
    // The hook is installed after the first read, so that waits during discovery are not counted.
    // It points to a local object and must be taken out again before that object is destroyed.
    Platform::SetClockHooks(&clock);
    Core::OperationPtr update = s->getOperation("OperationUpdateFibreSwitchSettings");
    update->SetArgument("IPAddress", "10*-*1*-*2*-*3");
    Sim::Control::ClearRequestLog();
    EXPECT_EQ(s->perform(update)->getValue(), 1);
    Platform::SetClockHooks(nullptr);
    EXPECT_EQ(clock.sleeps.load(), 3) << "not ready for three polls";
    // Three waits of 2000 ms make 6000.
    EXPECT_EQ(clock.slept.load(), 6000u);
    int readyTests = 0;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        if (!e.commandBlock.empty() && e.commandBlock[0] == 0x00) ++readyTests;
    // Three tests are refused and the fourth succeeds. A wait follows each refusal and none
    // follows the success, so there is one more test than there are sleeps.
    EXPECT_EQ(readyTests, 4);
    EXPECT_EQ(s->getValueFor("IPAddress"), "10*-*1*-*2*-*3");
}

TEST_F(External, TheWebPageOpensAtTheParsedAddressWithoutAShell) {
    EXPECT_EQ(Operations::SpawnFibreSwitchConfiguration::PageAddress("192*-*168*-*1*-*1"), "http://192.168.1.1/");
    // Three parts instead of four give no address, and so does any text after the fourth number.
    // An empty result means there is no page to open.
    EXPECT_EQ(Operations::SpawnFibreSwitchConfiguration::PageAddress("10*-*0*-*0"), "");
    EXPECT_EQ(Operations::SpawnFibreSwitchConfiguration::PageAddress("1*-*2*-*3*-*4;touch x"), "");
    // A stand-in opener first on the search path records what it was given.
    char folder[] = "/tmp/kiln-opener-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why the template is a writable array
    // and not a string literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    {
        // The inner block closes the stream before the script is used. That writes out its
        // contents, and Linux refuses to execute a file that is still open for writing.
        std::ofstream script(dir + "/xdg-open");
        // The script records its argument count and its first argument, separated by a bar. The
        // leading 1 in the expected text shows that the address arrived as a single argument.
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << dir << "/opened\"\n";
    }
    ASSERT_EQ(chmod((dir + "/xdg-open").c_str(), 0700), 0);
    // The value is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir + ":" + path).c_str(), 1);
    Read();
    Core::DevicePtr s = Managed(OfType("fibreswitch"));
    ASSERT_TRUE(s);
    Core::OperationPtr spawn = s->getOperation("OperationSpawnFibreSwitchConfiguration");
    ASSERT_TRUE(spawn);
    EXPECT_EQ(s->perform(spawn)->getValue(), 1);
    setenv("PATH", path.c_str(), 1);
    // The record is read as soon as perform has returned, so this check depends on the operation
    // waiting until the opener has finished.
    std::ifstream opened(dir + "/opened");
    std::stringstream text;
    text << opened.rdbuf();
    EXPECT_EQ(text.str(), "1|http://10.20.30.40/");
    std::remove((dir + "/opened").c_str());
    std::remove((dir + "/xdg-open").c_str());
    // rmdir removes only an empty folder, so both files are deleted first.
    rmdir(dir.c_str());
}

TEST_F(External, TheRedundantPairReportsItsRolesAndTheLockIsSharedWithAnotherHost) {
    LoadFile("redundant-pair.json");
    Read();
    const Core::DevicePtr adapter = OfType("hostbusadapter").at(0);
    const Core::DeviceList pair = OfType("arraycontroller", adapter);
    ASSERT_EQ(pair.size(), 2u);
    const Core::DevicePtr active = pair[0], standby = pair[1];
    EXPECT_EQ(active->getValueFor("RedundantState"), "Active");
    EXPECT_EQ(active->getValueFor("RedundancyStatus"), "Ok");
    EXPECT_EQ(active->getValueFor("ControllerStatus"), "Ok");
    EXPECT_EQ(standby->getValueFor("RedundantState"), "StandBy");
    EXPECT_EQ(standby->getValueFor("ControllerStatus"), "Disabled");
    EXPECT_NE(standby->getValueFor("ControllerMessages").find("RedundantSecondaryStandby"), std::string::npos);

    // The standby half is locked by the other side without a command.
    Sim::Control::ClearRequestLog();
    // The standby half reports its lock as held by the other side from its role alone. The log
    // check below confirms that opcode 0xD4, the lock command, was not sent.
    Core::StatusPtr st = standby->perform(standby->getOperation("OperationLockController"));
    EXPECT_EQ(st->getValue(), 0) << "a lock that was not obtained is a failure";
    EXPECT_EQ(standby->getValueFor("ControllerLockState"), "LockedByOther");
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog()) EXPECT_NE(e.opcode, 0xD4);

    // Unlock is offered just while this host holds the lock, so the operation's presence is
    // checked together with the lock state before and after each step.
    ASSERT_FALSE(active->hasOperation("OperationUnlockController"));
    st = active->perform(active->getOperation("OperationLockController"));
    EXPECT_EQ(st->getValue(), 1);
    EXPECT_EQ(active->getValueFor("ControllerLockState"), "LockedByThis");
    EXPECT_TRUE(active->hasOperation("OperationUnlockController"));

    // Another host that shares the enclosure finds it locked and leaves it alone.
    Sim::Control::WithHost([](Sim::Host& h) { h.name = "host-b"; });
    const Core::DevicePtr otherView = OfType("arraycontroller", OfType("hostbusadapter").at(1)).at(0);
    // On the second path this controller was found as the shadow. Its status is set to Ok by hand
    // so that the change to Disabled can be attributed to the refused lock.
    otherView->SetAttribute("ControllerStatus", "Ok");
    st = otherView->perform(otherView->getOperation("OperationLockController"));
    EXPECT_EQ(st->getValue(), 0);
    EXPECT_EQ(otherView->getValueFor("ControllerLockState"), "LockedByOther");
    EXPECT_EQ(otherView->getValueFor("ControllerStatus"), "Disabled");

    Sim::Control::WithHost([](Sim::Host& h) { h.name = "host-a"; });
    st = active->perform(active->getOperation("OperationUnlockController"));
    EXPECT_EQ(st->getValue(), 1);
    EXPECT_EQ(active->getValueFor("ControllerLockState"), "LockedByNone");
    EXPECT_FALSE(active->hasOperation("OperationUnlockController"));

    // A failed lock command changes nothing and fails; so does a failed unlock.
    Sim::Fault fault = Sim::Fault::Check(1, 2, 5, 0x24, 0);
    fault.command = 0xD4;
    // The fault is used up by one command. The next lock therefore succeeds, and the same fault
    // has to be injected again to make the unlock fail, since both operations use opcode 0xD4.
    fault.times = 1;
    Sim::Control::InjectFault(fault);
    st = active->perform(active->getOperation("OperationLockController"));
    EXPECT_EQ(st->getValue(), 0);
    EXPECT_EQ(active->getValueFor("ControllerLockState"), "LockedByNone");
    ASSERT_EQ(active->perform(active->getOperation("OperationLockController"))->getValue(), 1);
    Sim::Control::InjectFault(fault);
    st = active->perform(active->getOperation("OperationUnlockController"));
    EXPECT_EQ(st->getValue(), 0);
    EXPECT_EQ(active->getValueFor("ControllerLockState"), "LockedByThis");
    EXPECT_TRUE(active->hasOperation("OperationUnlockController"));
    // Locking again while this host holds the lock answers "already held".
    st = active->perform(active->getOperation("OperationLockController"));
    EXPECT_EQ(st->getValue(), 1);
    EXPECT_EQ(active->getValueFor("ControllerLockState"), "LockedByThis");
}

TEST_F(External, TheRedundantRecordGivesRoleStatusAndMessages) {
    LoadFile("redundant-pair.json");
    Read();
    const Core::DevicePtr controller = OfType("arraycontroller", OfType("hostbusadapter").at(0)).at(0);
    uint32_t handle = 0;
    Sim::Control::WithHost([&](Sim::Host& h) { handle = h.FindController("pair-active")->handle; });
    // Each row gives three bytes of the controller's redundancy record and the attributes expected
    // from them. With role 0x04 the half is Active in mode 1 and Primary in mode 2; with role 0 it
    // is StandBy or Secondary. In mode 0 there is no redundancy, so the failure byte 3 of the last
    // row leaves no state, health or message.
    struct Row {
        uint8_t mode, role, failure;
        const char* state;    // "" for none
        const char* health;   // "" for none
        const char* status;
        const char* message;  // first message, "" for none
        const char* also;     // a later message, "" for none
    } rows[] = {
        {1, 0x04, 0, "Active", "Ok", "Ok", "", ""},
        {2, 0x04, 0, "Primary", "Ok", "Ok", "", ""},
        {2, 0x00, 0, "Secondary", "Ok", "Disabled", "RedundantSecondaryStandby", ""},
        {1, 0x04, 8, "Active", "Failed", "Disabled", "RedundantDriveDisparity", ""},
        // The standby half of a failed pair: the failure word, added last, stands first.
        {1, 0x00, 200, "StandBy", "Failed", "Disabled", "UnknownRedundantFailureReason", "RedundantSecondaryStandby"},
        {0, 0x04, 3, "", "", "Ok", "", ""},
    };
    for (const Row& r : rows) {
        // The previous row's prepared answer has to go first, or it could still be served in place
        // of the new one.
        Sim::Control::ClearFaults();
        Sim::Bytes record(512, 0);
        record[1] = r.mode;
        record[2] = r.role;
        record[3] = r.failure;
        // This kind of fault replaces the answer's data instead of making the command fail. It is
        // limited to command 0x82 on this one controller, so the rest of the refresh reads the
        // simulated host as usual.
        Sim::Fault answer = Sim::Fault::Answering(Sim::Call::ControlObject, record);
        answer.command = 0x82;
        answer.handle = handle;
        Sim::Control::InjectFault(answer);
        controller->Refresh(Core::Device::RefreshRead | Core::Device::RefreshRebuild);
        const std::string what = std::to_string(r.mode) + "/" + std::to_string(r.role) + "/" + std::to_string(r.failure);
        EXPECT_EQ(controller->getValueFor("RedundantState"), r.state) << what;
        // An empty expected state means that the attribute must be absent, which comparing values
        // cannot show, as an absent attribute reads as empty too.
        EXPECT_EQ(controller->hasAttribute("RedundantState"), *r.state != '\0') << what;
        EXPECT_EQ(controller->getValueFor("RedundancyStatus"), r.health) << what;
        EXPECT_EQ(controller->getValueFor("ControllerStatus"), r.status) << what;
        const std::string messages = controller->getValueFor("ControllerMessages");
        // Only the beginning of the list is compared. For rows with an empty message the substring
        // has length 0 and matches whatever the list holds, so these rows check no message.
        EXPECT_EQ(messages.substr(0, std::string(r.message).size()), r.message) << what << ": " << messages;
        if (*r.also) {
            // The separator in front of the word proves that it stands later in the list and is
            // not its first entry.
            EXPECT_NE(messages.find(std::string("*-*") + r.also), std::string::npos) << what << ": " << messages;
        }
    }
}

TEST_F(External, TheLinkStateIsBit15OfTheStatusWord) {
    Read();
    Core::DevicePtr s = Managed(OfType("fibreswitch"));
    ASSERT_TRUE(s);
    // The two values isolate the bit: 0x8001 has bit 15 set, while 0x7FFF has each lower bit set
    // and bit 15 clear, so a test of the wrong bit or of a nonzero word would fail. The row with
    // the link down comes last because the check after the loop needs that state.
    for (const auto& row : {std::make_pair(0x8001, "True"), std::make_pair(0x7FFF, "False")}) {
        Sim::Control::WithHost([&](Sim::Host& h) {
            Sim::Bytes& block = h.FindSwitch("switch-1")->settings;
            block[2] = static_cast<uint8_t>(row.first >> 8);  // big-endian on the wire
            block[3] = static_cast<uint8_t>(row.first & 0xFF);
        });
        s->Refresh(Core::Device::RefreshRead | Core::Device::RefreshRebuild);
        EXPECT_EQ(s->getValueFor("IPLinkActive"), row.second) << row.first;
    }
    EXPECT_FALSE(s->hasOperation("OperationSpawnFibreSwitchConfiguration")) << "no web page while the link is down";
}

TEST_F(External, RedundancyFailureWordsAndTheModelFilter) {
    EXPECT_EQ(Operations::ReadRedundancyInfo::FailureWord(8), "RedundantDriveDisparity");
    EXPECT_EQ(Operations::ReadRedundancyInfo::FailureWord(10), "RedundantExpansionInProgress");
    // A code without a word of its own gets the general one, so an unlisted failure is still
    // reported.
    EXPECT_EQ(Operations::ReadRedundancyInfo::FailureWord(200), "UnknownRedundantFailureReason");
    Operations::ReadRedundancyInfo::ReadRedundancyInfoFilter filter;
    auto c = boost::make_shared<Schema::ArrayController>(5, Schema::ArrayController::External);
    c->SetAttribute("Type", "arraycontroller");
    // The same model is tried with two firmware versions: 2.16 is refused and 2.18 accepted. The
    // filter thus looks at the version as well as the model name, and the redundancy read is not
    // offered to this model on the older firmware.
    c->SetAttribute("ControllerName", M().legacyBoxModel);
    c->SetAttribute("FirmwareVersion", "2.16");
    EXPECT_FALSE(filter.Accept(*c));
    c->SetAttribute("FirmwareVersion", "2.18");
    EXPECT_TRUE(filter.Accept(*c));
}

}  // namespace
