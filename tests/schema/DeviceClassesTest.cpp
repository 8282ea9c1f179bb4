// The controller, array and drive classes: identity, names, merges, messages, the allowed
// controller test and request forwarding to a recording controller stand-in.
#include "access/BmicCatalogue.h"
#include "core/GenericDevice.h"
#include "module/Registration.h"
#include "schema/Array.h"
#include "schema/ArrayController.h"
#include "schema/Drives.h"
#include "schema/ExternalDevices.h"
#include "schema/ModRoot.h"
#include "schema/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

using namespace Schema;

namespace {

// A controller whose transport records requests and answers from a script.
class RecordingController : public ArrayController {
public:
    RecordingController() : ArrayController(7, Internal) { SetAttribute("Type", "arraycontroller"); }
    // The request is recorded before its completion code is set, so the copy shows what the caller
    // sent. An answer longer than the buffer is left out whole, and a shorter one leaves the rest
    // of the buffer untouched. The result is true even with an error in completion, which keeps a
    // delivered request apart from a successful command.
    bool Send(BmicRequest& r) override {
        requests.push_back(r);
        if (r.data && answer.size() <= r.dataLength) std::memcpy(r.data, answer.data(), answer.size());
        r.completionCode = completion;
        return true;
    }
    std::vector<BmicRequest> requests;
    std::vector<uint8_t> answer;
    // Zero lets a request succeed; a test sets another code to play a failed command.
    uint16_t completion = 0;
};

boost::shared_ptr<ArrayController> Controller(uint32_t handle, Core::AttributeMap attributes) {
    auto c = boost::make_shared<ArrayController>(handle, ArrayController::Internal);
    for (auto& a : attributes) c->SetAttribute(a);
    return c;
}

}  // namespace

TEST(ArrayClass, LettersNamesAndLists) {
    struct Row {
        uint16_t number;
        const char* letter;
    } rows[] = {{0, "A"}, {25, "Z"}, {26, "a"}, {31, "f"}, {51, "z"}};
    // Numbers 0 to 25 map to capitals and 26 to 51 to small letters, so 31 gives the sixth small
    // letter: 31 - 26 = 5, 'f'.
    for (auto& r : rows) {
        Array a(r.number, "1*-*2");
        EXPECT_EQ(a.Letter(), r.letter);
        EXPECT_EQ(a.getValueFor("ArrayLetter"), r.letter);
        EXPECT_EQ(a.Name(), std::string("ARRAY_") + r.letter);
        EXPECT_EQ(a.getValueFor("Type"), "array");
    }
    Array d(1, 3, "1*-*2", "2", false);
    // The flag adds the number to the failed list as well. Repeats are dropped, so three calls
    // with 3 leave a single "3" in each list.
    d.AddLogicalDrive(3, false);
    d.AddLogicalDrive(3, true);
    d.AddLogicalDrive(3, true);
    EXPECT_EQ(d.LogicalDriveList(), "3");
    EXPECT_EQ(d.FailedLogicalDriveList(), "3");
    d.AddSpareDrives("7*-*8");
    // Lists are joined item by item, and the shared 8 appears once.
    d.AddSpareDrives("8*-*9");
    EXPECT_EQ(d.SpareDriveList(), "7*-*8*-*9");
    // Identity goes by the drive list and not by the number: 1 and 5 match here, while the next
    // pair shares number 1 and still differs.
    EXPECT_TRUE(d.IsSame(Array(5, "1*-*2")));
    EXPECT_FALSE(d.IsSame(Array(1, "2*-*1")));  // order matters
}

TEST(ArrayClass, MergeTakesTheTwinsListsButKeepsTheLetter) {
    auto controller = Controller(1, {{"Slot", "1"}});
    auto first = boost::make_shared<Array>(0, 0, "1*-*2", "", false);
    first->AddSpareDrives("5");
    controller->AddChild(first);
    // The same drive list makes this the first array's twin, so adding it updates the first
    // instead of giving the controller a second child. Its number 3 would give the letter D.
    auto twin = boost::make_shared<Array>(3, 0, "1*-*2", "2", false);
    twin->AddSpareDrives("6");
    controller->AddChild(twin);
    ASSERT_EQ(controller->ChildCount(), 1u);
    // The twin's spare list replaces the old one: "5" becomes "6", not "5*-*6".
    EXPECT_EQ(first->SpareDriveList(), "6");
    EXPECT_EQ(first->FailedDriveList(), "2");
    EXPECT_EQ(first->Letter(), "A");
    EXPECT_EQ(first->getValueFor("ArrayLetter"), "A");
}

TEST(ControllerClass, IdentityRules) {
    struct Row {
        const char* what;
        Core::AttributeMap a, b;
        uint32_t handleA, handleB;
        bool same;
    };
    // In these rows the handle decides only where the slot is "Unknown"; two known equal slots
    // match despite handles 1 and 2. A serial number on one side only is tolerated when the slots
    // agree, because a read may add it later. A WWN, slot or cabinet on one side only makes the
    // controllers differ.
    const Row rows[] = {
        {"nothing to tell them apart", {}, {}, 1, 2, true},
        {"equal serials, one without WWN", {{"SerialNumber", "S"}, {"WWN", "W"}}, {{"SerialNumber", "S"}}, 1, 1, false},
        {"different serials", {{"SerialNumber", "S1"}}, {{"SerialNumber", "S2"}}, 1, 1, false},
        {"serial known on one side only (read added it)", {{"SerialNumber", "S"}, {"Slot", "3"}}, {{"Slot", "3"}}, 1, 1, true},
        {"same slot", {{"Slot", "3"}}, {{"Slot", "3"}}, 1, 2, true},
        {"other slot", {{"Slot", "3"}}, {{"Slot", "4"}}, 1, 1, false},
        {"slot presence", {{"Slot", "3"}}, {}, 1, 1, false},
        {"unknown slot, other handle", {{"Slot", "Unknown"}}, {{"Slot", "Unknown"}}, 1, 2, false},
        {"unknown slot, same handle", {{"Slot", "Unknown"}}, {{"Slot", "Unknown"}}, 5, 5, true},
        {"cabinet fields", {{"Cabinet", "1"}, {"Cell", "2"}}, {{"Cabinet", "1"}, {"Cell", "3"}}, 1, 1, false},
        {"cabinet presence", {{"Cabinet", "1"}}, {}, 1, 1, false},
    };
    for (const Row& r : rows) {
        auto a = Controller(r.handleA, r.a);
        auto b = Controller(r.handleB, r.b);
        EXPECT_EQ(a->IsSame(*b), r.same) << r.what;
    }
    // Carrying the controller's type string is not enough to be the same device. Initiators behave
    // otherwise: a generic device with the right attributes matches one.
    EXPECT_FALSE(Controller(1, {})->IsSame(GenericDevice("arraycontroller")));
}

TEST(ControllerClass, NamesAndValidity) {
    EXPECT_EQ(Controller(1, {{"Slot", "3"}})->Name(), "Slot3");
    // The WWN wins over the slot, and below the serial number wins over the cache's serial number.
    // With none of them the name is empty.
    EXPECT_EQ(Controller(1, {{"Slot", "3"}, {"WWN", "50060B"}})->Name(), "50060B");
    EXPECT_EQ(Controller(1, {{"SerialNumber", "S"}, {"CacheSerialNumber", "C"}})->Name(), "S");
    EXPECT_EQ(Controller(1, {{"CacheSerialNumber", "C"}})->Name(), "C");
    EXPECT_EQ(Controller(1, {})->Name(), "");
    EXPECT_TRUE(Controller(1, {})->IsEventNode());
    EXPECT_FALSE(ArrayController(1, ArrayController::Invalid).IsValid());
}

TEST(ControllerClass, MessagesStatusAndRebuild) {
    Core::InitializeModule();
    auto c = Controller(1, {{"ControllerMessages", "M2*-*M3"}, {"ControllerStatus", "Failed"}});
    auto array = boost::make_shared<Array>(0, "1");
    c->AddChild(array);
    ArrayController::AddControllerMessage(*c, "M1*-*M2");
    // New messages go in front and duplicates are dropped, so M2 appears once although both lists
    // have it.
    EXPECT_EQ(c->getValueFor("ControllerMessages"), "M1*-*M2*-*M3");
    ArrayController::DisableController(*c, "D");
    // Disabling does not weaken a failure: the status stays Failed, but the message is still
    // added.
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Failed");
    EXPECT_EQ(c->getValueFor("ControllerMessages"), "D*-*M1*-*M2*-*M3");
    EXPECT_FALSE(array->Operations().empty());  // the subtree's lists were rebuilt
    // From Ok the same call does take effect, and a later failure then overrides Disabled.
    c->SetAttribute("ControllerStatus", "Ok");
    ArrayController::DisableController(*c, "D");
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Disabled");
    ArrayController::FailController(*c, "F");
    EXPECT_EQ(c->getValueFor("ControllerStatus"), "Failed");
}

TEST(ControllerClass, AllowedControllerTest) {
    struct Row {
        const char* type;
        const char* list;
        const char* model;
        bool allowed;
    } rows[] = {
        {"Disable", "", "Any", true},
        {"Disable", "A*-*B", "B", false},
        {"Disable", "A*-*B", "b", true},
        {"Enable", "A*-*B", "A", true},
        {"Enable", "A*-*B", "C", false},
        {"enable", "A", "A", false},
    };
    // "Disable" makes the list one of refused models and "Enable" one of admitted models. Model
    // names compare by case, so "b" passes a list that refuses "B". The type's case counts too:
    // under "enable" the listed model A is refused, where "Enable" admits it.
    for (auto& r : rows) {
        ArrayController::SetAllowedControllers(r.type, r.list);
        EXPECT_EQ(ArrayController::IsControllerAllowed(r.model), r.allowed) << r.type << " " << r.list << " " << r.model;
    }
    // The setting is static and outlives the test, so it is put back to an empty refusal list,
    // which admits every model.
    ArrayController::SetAllowedControllers("Disable", "");
}

TEST(DriveClasses, IdentityNamesAndMerge) {
    EXPECT_TRUE(PhysicalDrive(0, 5).IsSame(PhysicalDrive(0, 5)));
    EXPECT_FALSE(PhysicalDrive(0, 5).IsSame(PhysicalDrive(1, 5)));
    // The name uses the second constructor argument, though the comparisons above show that the
    // first counts for identity.
    EXPECT_EQ(PhysicalDrive(2, 17).Name(), "PD17");
    EXPECT_TRUE(LogicalDrive(0, 3).IsSame(LogicalDrive(0, 3)));
    EXPECT_FALSE(LogicalDrive(9, 3).IsSame(LogicalDrive(0, 3)));
    EXPECT_EQ(LogicalDrive(0, 3).Name(), "LD3");
    EXPECT_EQ(TapeDrive(2).Name(), "TD2");
    Initiator empty("");
    // An empty identifier is left off altogether, not stored as an empty attribute.
    EXPECT_FALSE(empty.hasAttribute("InitiatorID"));
    EXPECT_EQ(empty.getValueFor("Type"), "initiator");
    GenericDevice lookalike("initiator");
    lookalike.SetAttribute("InitiatorID", "I1");
    // The match rests on type and identifier attributes, not on the C++ class.
    EXPECT_TRUE(Initiator("I1").IsSame(lookalike));
    EXPECT_FALSE(Initiator("I1").IsSame(empty));

    auto parent = boost::make_shared<Array>(0, "1");
    auto spare = boost::make_shared<PhysicalDrive>(1, 4);
    spare->SetAttribute("ActiveSpareFor", "2");
    parent->AddChild(spare);
    // An equal drive merges into the one already there. The new one has no ActiveSpareFor, so the
    // old value must go; otherwise a drive would still look like an active spare after a refresh.
    parent->AddChild(boost::make_shared<PhysicalDrive>(1, 4));
    EXPECT_FALSE(spare->hasAttribute("ActiveSpareFor"));

    EXPECT_EQ(DriveInterfaceName(7), "Parallel");
    EXPECT_EQ(DriveInterfaceName(255), "Unknown");
    EXPECT_EQ(DriveInterfaceName(2), "SAS");
}

TEST(DriveClasses, RequestsForwardToTheController) {
    auto controller = boost::make_shared<RecordingController>();
    auto array = boost::make_shared<Array>(0, "1*-*2");
    array->SetAttribute("FailedDriveList", "2");
    auto drive = boost::make_shared<PhysicalDrive>(0, 2);
    auto ld = boost::make_shared<LogicalDrive>(0, 4);
    controller->AddChild(array);
    array->AddChild(drive);
    array->AddChild(ld);

    uint8_t identity[512];
    controller->answer = {0xAB};
    // The false comes from the array's FailedDriveList, which names drive 2. The request is sent
    // all the same and its answer reaches the buffer, so callers can use the data of a failed
    // drive. Only byte 0 is checked because the scripted answer is one byte long.
    EXPECT_FALSE(IdentifyPhysicalDrive(*drive, 2, identity));  // listed as failed
    EXPECT_EQ(identity[0], 0xAB);                              // still filled
    ASSERT_EQ(controller->requests.size(), 1u);
    EXPECT_EQ(controller->requests[0].opcode, 0x15);
    // A local controller takes the drive number in the top byte, so 2 becomes 0x02000000. After
    // the switch to "remote" below, drive 1 is sent as plain 1. Here no Location is set yet, and
    // that counts as local.
    EXPECT_EQ(controller->requests[0].parameter, 2u << 24);  // local controller
    EXPECT_TRUE(IdentifyPhysicalDrive(*drive, 1, identity));
    controller->SetAttribute("Location", "remote");
    IdentifyPhysicalDrive(*drive, 1, identity);
    EXPECT_EQ(controller->requests.back().parameter, 1u);

    // One block serves both checks: the GPT signature fills bytes 0 to 7, and the MBR signature is
    // in the last two, 510 and 511.
    std::vector<uint8_t> block(512, 0);
    std::memcpy(block.data(), "EFI PART", 8);
    block[510] = 0x55;
    block[511] = 0xAA;
    controller->answer = block;
    controller->SetAttribute("Location", "local");
    EXPECT_TRUE(LogicalDriveHasGptHeaderAt(*ld, 1));
    EXPECT_EQ(controller->requests.back().opcode, 0x20);
    EXPECT_EQ(controller->requests.back().unit, 4);
    // The parameter carries the block number asked for, and the unit above carries the logical
    // drive's number.
    EXPECT_EQ(controller->requests.back().parameter, 1u);
    EXPECT_EQ(controller->requests.back().location, 1u);
    EXPECT_TRUE(LogicalDriveHasMbrSignature(*ld));
    // Only the last of the eight signature characters changes, so a comparison that stopped short
    // would still match.
    block[7] = 'X';
    controller->answer = block;
    EXPECT_FALSE(LogicalDriveHasGptHeaderAt(*ld, 1));
    // The block still ends in 0x55 0xAA, so the completion code alone must turn the answer to
    // false.
    controller->completion = 0x0E;  // a failed read never matches
    EXPECT_FALSE(LogicalDriveHasMbrSignature(*ld));

    // a device whose parent carries no transport answers false
    auto detached = boost::make_shared<Array>(1, "9");
    BmicRequest request;
    // The array has no parent here, so the request has nowhere to go.
    EXPECT_FALSE(detached->Send(request));
    GenericDevice notTransport("x");
}

// An array that records what passes through it on the way to its controller.
class RecordingArray : public Array {
public:
    RecordingArray() : Array(0, "1*-*2") {}
    // Recording comes first, then the base class sends the request on, so the controller still
    // gets it and its result comes back unchanged.
    bool Send(BmicRequest& r) override {
        requests.push_back(r);
        return Array::Send(r);
    }
    std::vector<BmicRequest> requests;
};

// A search over a logical drive's blocks sends each block to the controller once, with the
// bytes the drive's own transport gives it, whatever lies between the two; what lies between
// sees each request as it would otherwise.
TEST(DriveClasses, BlocksOfASearchReachTheControllerAsTheDriveSendsThem) {
    enum Shape { UnderAnArray, UnderTheController, UnderARecordingArray, UnderTwoArrays, Detached };
    // The tree is built anew for each shape, so the recorded requests belong to one shape only.
    for (Shape shape : {UnderAnArray, UnderTheController, UnderARecordingArray, UnderTwoArrays, Detached}) {
        SCOPED_TRACE(shape);
        auto controller = boost::make_shared<RecordingController>();
        controller->SetAttribute("Location", "remote");
        auto array = boost::make_shared<Array>(0, "1*-*2");
        auto recording = boost::make_shared<RecordingArray>();
        auto inner = boost::make_shared<Array>(1, "3");
        auto ld = boost::make_shared<LogicalDrive>(0, 6);
        switch (shape) {
        case UnderAnArray:
            controller->AddChild(array);
            array->AddChild(ld);
            break;
        case UnderTheController: controller->AddChild(ld); break;
        case UnderARecordingArray:
            controller->AddChild(recording);
            recording->AddChild(ld);
            break;
        case UnderTwoArrays:
            controller->AddChild(array);
            array->AddChild(inner);
            inner->AddChild(ld);
            break;
        case Detached: break;
        }
        // Exactly one block long, so that the recording controller copies it; the four letters
        // mark the data as its answer.
        controller->answer.assign(512, 0);
        std::memcpy(controller->answer.data(), "HBlk", 4);

        // Built after the tree is linked, so the route to the controller is already in place.
        LogicalDriveBlocks blocks(*ld);
        _READ_WRITE_BUFFER data;
        // The read and the write use different block numbers, 7 and 9, so that neither request can
        // pass for the other.
        const bool read = blocks.Read(7, data);
        const bool written = blocks.Write(9, data);
        if (shape == Detached) {
            EXPECT_FALSE(read);
            EXPECT_FALSE(written);
            EXPECT_TRUE(controller->requests.empty());
            continue;
        }
        ASSERT_TRUE(read);
        ASSERT_TRUE(written);
        EXPECT_EQ(std::memcmp(data.Data(), "HBlk", 4), 0);
        // Exactly two: a request sent both through the arrays and straight to the controller would
        // show up here as a third.
        ASSERT_EQ(controller->requests.size(), 2u);
        // A read has direction 0 and opcode 0x20, a write direction 1 and opcode 0x30.
        const struct {
            uint32_t direction;
            uint8_t opcode;
            uint32_t parameter;
        } expected[] = {{0, 0x20, 7}, {1, 0x30, 9}};
        for (int i = 0; i < 2; ++i) {
            const BmicRequest& r = controller->requests[i];
            EXPECT_EQ(r.direction, expected[i].direction);
            EXPECT_EQ(r.opcode, expected[i].opcode);
            EXPECT_EQ(r.parameter, expected[i].parameter);
            EXPECT_EQ(r.unit, 6);
            EXPECT_EQ(r.location, 0u);  // a remote controller's location word
            EXPECT_EQ(r.dataLength, 512u);
        }
        // An array between drive and controller must see both requests, so a shortcut past it
        // would fail here. In the other shapes this array is not in the tree and records nothing.
        EXPECT_EQ(recording->requests.size(), shape == UnderARecordingArray ? 2u : 0u);
    }
}

// Every class hands out as its transports exactly the ones it has: forwarded requests use them
// without a cast.
TEST(DeviceClasses, HandOutTheTransportsTheyHave) {
    const std::vector<Core::DevicePtr> devices = {
        boost::make_shared<ArrayController>(7, ArrayController::Internal),
        boost::make_shared<Array>(0, "1"),
        boost::make_shared<PhysicalDrive>(0, 2),
        boost::make_shared<LogicalDrive>(0, 4),
        boost::make_shared<Initiator>("I1"),
        boost::make_shared<TapeDrive>(1),
        boost::make_shared<HostBusAdapter>(1),
        boost::make_shared<Subsystem>(1, TargetRecord()),
        boost::make_shared<FibreSwitch>(1, "switch"),
        boost::make_shared<System>(),
        boost::make_shared<ModRoot>(),
        boost::make_shared<GenericDevice>("node"),
    };
    for (const Core::DevicePtr& d : devices) {
        SCOPED_TRACE(typeid(*d).name());
        // dynamic_cast gives null for a class without the interface, so this checks both ways: a
        // class that has the transport must hand out that very base, and one that lacks it must
        // hand out null. A new device class belongs in the list above.
        EXPECT_EQ(d->BmicTransport(), dynamic_cast<BmicDevice*>(d.get()));
        EXPECT_EQ(d->ScsiTransport(), dynamic_cast<SCSIDevice*>(d.get()));
    }
}
