// Snapshots walk the simulated library's object tree.
#include "access/ObjectSnapshot.h"
#include "core/Settings.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Access;

namespace {

// The simulator's state is static and shared by the tests, so it is reset on both sides of each
// one. A swapped host or a fault without a times limit would otherwise still be active in the next
// test.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override { Sim::Control::Reset(); }
    void TearDown() override { Sim::Control::Reset(); }

    // Looks the handle up by id in the simulator itself, without a library call. The id must
    // exist, since the result is dereferenced directly.
    static uint32_t ControllerHandle(const char* id) {
        uint32_t h = 0;
        Sim::Control::WithHost([&](Sim::Host& host) { h = host.FindController(id)->handle; });
        return h;
    }
    // Takes the first child of the adapter root. at() throws if the relation or the child is
    // absent, so a changed default host fails here and not later.
    static uint32_t AdapterHandle() {
        uint32_t h = 0;
        Sim::Control::WithHost([&](Sim::Host& host) {
            const Sim::HostObject* root = host.Find(host.RootHandle(Sim::kRootHostBusAdapters));
            h = root->children.at(Sim::kRelationObjects).at(0);
        });
        return h;
    }
    // Counts calls since the last reset or log clear, so the order of snapshots and counts within
    // a test matters.
    static std::size_t Count(Sim::Call call) {
        const auto log = Sim::Control::RequestLog();
        return std::count_if(log.begin(), log.end(), [&](const Sim::RequestLogEntry& e) { return e.call == call; });
    }
};

}  // namespace

TEST_F(Snapshots, ListTheDefaultHostInEnumerationOrderWithRecords) {
    const ObjectSnapshot internal = SnapshotInternalControllerObjects();
    ASSERT_EQ(internal.handles, (std::vector<uint32_t>{ControllerHandle("embedded-0"), ControllerHandle("adapter-scsi-0"),
                                                       ControllerHandle("array-4")}));
    EXPECT_EQ(internal.controllers.at(internal.handles[0]).BusType(), ControllerInformation::Pci);
    EXPECT_EQ(internal.controllers.at(internal.handles[0]).Slot(), 3);
    EXPECT_EQ(internal.controllers.at(internal.handles[0]).PciSubsystemId(), 0x3D1A4053u);
    EXPECT_EQ(internal.controllers.at(internal.handles[1]).PciSubsystemId(), 0x5A3C4010u);
    EXPECT_EQ(internal.controllers.at(internal.handles[2]).PciSubsystemId(), 0x3D1A4061u);
    // Has to come before the next snapshot, which would add its own calls to the same log.
    EXPECT_EQ(Count(Sim::Call::CloseObject), 1u) << "the root is closed after the walk";

    const ObjectSnapshot adapters = SnapshotHostBusAdapterObjects();
    ASSERT_EQ(adapters.handles.size(), 2u);
    const uint32_t adapter = adapters.handles[0];
    EXPECT_EQ(adapters.ports.at(adapter).Wwn(), (std::array<uint8_t, 8>{0x50, 0x06, 0x0B, 0, 0, 0xA1, 0xB2, 0}));
    EXPECT_EQ(adapters.controllers.at(adapter).Slot(), 6);

    const ObjectSnapshot targets = SnapshotExternalTargetObjects(adapter);
    ASSERT_EQ(targets.handles, std::vector<uint32_t>{ControllerHandle("enclosure-0")});
    const TargetInformation& t = targets.targets.at(targets.handles[0]);
    EXPECT_EQ(t.Type(), 12);
    EXPECT_EQ(t.VendorId(), "ACMEDISK");
    EXPECT_EQ(t.ProductId(), "ARRAY SHELF 4   ");  // blank-padded, as devices report it
    EXPECT_EQ(t.Wwn()[0], 0x50);

    const ObjectSnapshot switches = SnapshotFibreSwitchObjects(adapter);
    ASSERT_EQ(switches.handles.size(), 1u);
    EXPECT_EQ(switches.targets.at(switches.handles[0]).Type(), 13);
    EXPECT_EQ(switches.targets.at(switches.handles[0]).ProductId(), "FABRIC SWITCH 8 ");
    // Switch and enclosure hang below the same adapter. Type 13 against type 12 tells them apart,
    // and neither snapshot may pick up the other's object.
    EXPECT_FALSE(switches.targets.count(targets.handles[0]));

    // Only the adapter lies at or above the bound (0x5A3C4000); the array controllers' ids
    // (0x3D1A4053, 0x3D1A4061) lie below it and are not probed.
    const ObjectSnapshot nonFibre = SnapshotNonFibreHostBusAdapters();
    ASSERT_EQ(nonFibre.handles, std::vector<uint32_t>{ControllerHandle("adapter-scsi-0")});
    EXPECT_EQ(nonFibre.names.at(ControllerHandle("adapter-scsi-0")), "Wide SCSI Adapter");
}

TEST_F(Snapshots, NonFibreProbeHonoursTheSubsystemBoundAndNeedsAName) {
    // Read from the settings so that the ids below stay on the two sides of the bound when its
    // value changes.
    const uint32_t minimum = Core::Settings::Get().NonFibreAdapterMinimumSubsystemId();
    auto host = std::make_unique<Sim::Host>();
    const uint32_t root = host->AddRoot(Sim::kRootArrayControllers);
    Sim::ControllerInfo below;
    below.pciSubsystemId = minimum - 1;
    Sim::Controller& low = host->AddController(root, Sim::kRelationObjects, "below", below);
    // The name is read from offset 140 of this record. This controller gets one, so that its id,
    // one below the minimum, is what keeps it out.
    low.Record("ControllerParameters")[140] = 'x';
    Sim::ControllerInfo at;
    at.pciSubsystemId = minimum;
    // The bound is inclusive: an id equal to the minimum is probed. With no name written, the
    // controller is then left out of the result.
    host->AddController(root, Sim::kRelationObjects, "unnamed", at);
    Sim::Controller& named = host->AddController(root, Sim::kRelationObjects, "named", at);
    named.Record("ControllerParameters")[140] = 'N';
    Sim::ControllerInfo eisa = at;
    // Same id as the probed controllers but another bus value. The count of two probes at the end
    // shows that this one is passed over.
    eisa.bus = 1;
    host->AddController(root, Sim::kRelationObjects, "eisa", eisa);
    // Copied while the host is still owned here, because the move below hands it to the simulator.
    const uint32_t lowHandle = low.handle, namedHandle = named.handle;
    Sim::Control::UseHost(std::move(host));

    const ObjectSnapshot s = SnapshotNonFibreHostBusAdapters();
    EXPECT_EQ(s.handles, std::vector<uint32_t>{namedHandle});
    EXPECT_EQ(s.names.at(namedHandle), "N");
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog()) {
        if (e.call == Sim::Call::ControlObject) {
            EXPECT_NE(e.handle, lowHandle) << "below the bound is not probed";
        }
    }
    EXPECT_EQ(Count(Sim::Call::ControlObject), 2u) << "the unnamed and the named controller are probed";
}

TEST_F(Snapshots, ObjectWhoseRecordReadFailsIsLeftOut) {
    const uint32_t adapter = AdapterHandle();
    Sim::Fault fault = Sim::Fault::Code(Sim::Call::GetObjectInfo, 5);
    fault.handle = adapter;
    fault.code = 1;  // kind 1 fails, kind 2 would succeed
    Sim::Control::InjectFault(fault);
    const std::vector<uint32_t> handles = SnapshotHostBusAdapterObjects().handles;
    EXPECT_EQ(handles.size(), 1u) << "the other adapter stays";
    // The size alone would also fit if the wrong adapter had been dropped, so the faulted handle
    // is looked for by value.
    EXPECT_EQ(std::count(handles.begin(), handles.end(), adapter), 0);
}

TEST_F(Snapshots, LogicalDrivesComeOrderedByNumber) {
    auto host = std::make_unique<Sim::Host>();
    const uint32_t root = host->AddRoot(Sim::kRootArrayControllers);
    Sim::Controller& c = host->AddController(root, Sim::kRelationObjects, "c", Sim::ControllerInfo());
    // Created in the order 2, 0, 1, so that neither creation order nor handle order matches the
    // order by number.
    const uint32_t h2 = host->AddLogicalDrive(c, 2, 100).handle;
    const uint32_t h0 = host->AddLogicalDrive(c, 0, 100).handle;
    const uint32_t h1 = host->AddLogicalDrive(c, 1, 100).handle;
    // A second object for number 1 with a larger handle comes first among the two.
    Sim::HostObject& again = host->AddObject(c.handle, Sim::kRelationLogicalDrives, Sim::ObjectRole::LogicalDrive, "dup");
    again.info[Sim::kInfoLogicalDrive] = {0, 1, 0};
    const uint32_t h1b = again.handle, controller = c.handle;
    Sim::Control::UseHost(std::move(host));

    const ObjectSnapshot s = EnumerateLogicalDriveObjects(controller);
    // The numbers run 0, 1, 1, 2. Two objects with the same number are both kept, and the handle
    // decides between them.
    EXPECT_EQ(s.handles, (std::vector<uint32_t>{h0, h1b, h1, h2}));
    EXPECT_EQ(s.logicalDrives.at(h2), 2);

    uint32_t found = 0;
    EXPECT_TRUE(FindLogicalDriveObject(controller, 2, found));
    EXPECT_EQ(found, h2);
    // No drive has number 5, which is reported through the return value.
    EXPECT_FALSE(FindLogicalDriveObject(controller, 5, found));
}

TEST_F(Snapshots, LibraryNotReadyGivesEmptySnapshotsAndNoOtherCalls) {
    Sim::Control::InjectFault(Sim::Fault::Code(Sim::Call::InitStatus, 1));
    const uint32_t adapter = AdapterHandle();
    // Cleared last before the snapshots, so that the total below covers their calls and nothing
    // from the setup.
    Sim::Control::ClearRequestLog();
    EXPECT_TRUE(SnapshotHostBusAdapterObjects().handles.empty());
    EXPECT_TRUE(SnapshotNonFibreHostBusAdapters().handles.empty());
    EXPECT_TRUE(SnapshotInternalControllerObjects().handles.empty());
    EXPECT_TRUE(SnapshotFibreSwitchObjects(adapter).handles.empty());
    EXPECT_TRUE(SnapshotExternalTargetObjects(adapter).handles.empty());
    // The total equals the number of InitStatus calls, so no other call was made. How often the
    // status is asked for is left open.
    EXPECT_EQ(Sim::Control::RequestLog().size(), Count(Sim::Call::InitStatus));
}

TEST_F(Snapshots, RootThatDoesNotOpenIsAbsent) {
    // Both codes must give the same empty result. The reset in each round drops the previous fault
    // and the logged calls.
    for (uint32_t code : {3u, 7u}) {
        SCOPED_TRACE(code);
        Sim::Control::Reset();
        Sim::Fault fault = Sim::Fault::Code(Sim::Call::OpenObject, code);
        Sim::Control::InjectFault(fault);
        EXPECT_TRUE(SnapshotInternalControllerObjects().handles.empty());
        EXPECT_EQ(Count(Sim::Call::EnumObject), 0u) << "no walk over an unset handle";
        EXPECT_EQ(Count(Sim::Call::CloseObject), 0u);
    }
    // A host without adapters has no adapter root.
    auto host = std::make_unique<Sim::Host>();
    // Only the array controller root exists here, so the adapter root is missing without any fault
    // being injected.
    host->AddRoot(Sim::kRootArrayControllers);
    Sim::Control::UseHost(std::move(host));
    EXPECT_TRUE(SnapshotHostBusAdapterObjects().handles.empty());
}

TEST_F(Snapshots, EnumerationThatNeverEndsStopsAtABound) {
    // Every index fails with a code other than 3.
    Sim::Control::InjectFault(Sim::Fault::Code(Sim::Call::EnumObject, 9));
    EXPECT_TRUE(SnapshotInternalControllerObjects().handles.empty());
    // The fault has no times limit and hits each index, so the run of failures is what ends the
    // walk.
    EXPECT_EQ(Count(Sim::Call::EnumObject), kMaxConsecutiveEnumFailures);

    // Every index answers 0 with the same child: kept once, walk bounded.
    Sim::Control::Reset();
    const uint32_t embedded = ControllerHandle("embedded-0");
    Sim::Control::WithHost([](Sim::Host& h) {
        Sim::HostObject* root = h.Find(h.RootHandle(Sim::kRootArrayControllers));
        auto& list = root->children[Sim::kRelationObjects];
        list.assign(5000, list.front());
    });
    const ObjectSnapshot s = SnapshotInternalControllerObjects();
    EXPECT_EQ(s.handles, std::vector<uint32_t>{embedded});
    // The bound counts indexes, not distinct handles: repeated successes use it up too, even
    // though they add one object in total.
    EXPECT_EQ(Count(Sim::Call::EnumObject), kMaxEnumIndex);
}

TEST_F(Snapshots, OtherEnumerationCodesSkipTheIndex) {
    Sim::Fault once = Sim::Fault::Code(Sim::Call::EnumObject, 4);
    // Limited to one use, so it hits index 0, which is embedded-0. The walk goes on and still
    // finds the other two controllers.
    once.times = 1;
    Sim::Control::InjectFault(once);
    const ObjectSnapshot s = SnapshotInternalControllerObjects();
    EXPECT_EQ(s.handles, (std::vector<uint32_t>{ControllerHandle("adapter-scsi-0"), ControllerHandle("array-4")}));
}
