#pragma once
// The simulated host the operation tests build: internal controllers, one of them with logical
// drives, whose records are put into the controller; answers the model lacks are scripted, and
// the tree is built by re-enumerating the host system.
#include "module/Registration.h"
#include "core/Settings.h"
#include "schema/Array.h"
#include "schema/ArrayController.h"
#include "schema/Drives.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace ArrayTest {

using Sim::Bytes;

inline void Put(Bytes& b, std::size_t at, std::size_t width, uint64_t v) { Sim::PutLE(b, at, width, v); }

inline uint32_t Mask(std::initializer_list<int> drives) {
    uint32_t m = 0;
    for (int d : drives) m |= 1u << d;
    return m;
}

// A configuration record as a controller holds it.
struct Config {
    uint32_t data = 0;    // 32-bit data map
    uint32_t spares = 0;  // 32-bit spare map
    uint16_t dataDrives = 0;
    uint16_t faultTolerance = 0;
    uint32_t offset = 0;
    uint32_t perDrive = 0;
    uint32_t useable = 0;

    Bytes Record() const {
        Bytes b(512, 0);
        Put(b, 10, 2, dataDrives);
        Put(b, 12, 2, faultTolerance);
        Put(b, 46, 4, data);
        Put(b, 52, 4, spares);
        Put(b, 66, 4, offset);
        Put(b, 74, 4, useable);
        Put(b, 78, 4, perDrive);
        return b;
    }
};

inline void PutText(Bytes& b, std::size_t at, const std::string& t) { std::memcpy(b.data() + at, t.data(), t.size()); }

// Sets the attribute to the value, or removes it for a null value.
inline void SetOrRemove(Core::Device& device, const char* name, const char* value) {
    if (value)
        device.SetAttribute(name, value);
    else
        device.RemoveAttribute(name);
}

// Whether a fresh instance of the operation, bound to the device, offers the capability; checks
// on the way that the operation's filter binds it there exactly then.
template <class Operation>
bool TreeOffersAndFilterAgrees(Core::Device& device, const std::string& capability) {
    Operation probe;
    probe.BindDevice(device);
    const bool offers = probe.hasAttribute(capability);
    EXPECT_EQ(probe.GetFilter()->Accept(device), offers) << capability << " \"" << probe.getValueFor(capability) << "\"";
    return offers;
}

// What `run` sent the simulated hardware, in order: every field of each request but its number.
using SentRequest = std::tuple<int, uint32_t, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, uint32_t,
                               std::vector<uint8_t>, std::vector<uint8_t>>;
inline std::vector<SentRequest> RequestsSentBy(const std::function<void()>& run) {
    Sim::Control::ClearRequestLog();
    run();
    std::vector<SentRequest> sent;
    for (const Sim::RequestLogEntry& e : Sim::Control::RequestLog())
        sent.emplace_back(static_cast<int>(e.call), e.handle, e.code, e.opcode, e.unit, e.parameter, e.location,
                          e.length, e.commandBlock, e.dataOut);
    return sent;
}

// Whether a fresh instance of the operation, bound to the device, offers any of the
// capabilities; checks on the way that the operation's filter, on a device its other tests
// accept, answers the same and sends the controller the same requests as the tree's publication.
// `prepare` runs before each of the two (to put faults in place for both alike).
template <class Operation>
bool FilterAnswersAsTree(Core::Device& device, std::initializer_list<const char*> capabilities,
                         const std::function<void()>& prepare = [] {}) {
    bool offers = false;
    const auto published = RequestsSentBy([&] {
        prepare();
        Operation probe;
        probe.BindDevice(device);
        for (const char* capability : capabilities) offers = offers || probe.hasAttribute(capability);
    });
    bool accepts = !offers;
    const auto filtered = RequestsSentBy([&] {
        prepare();
        accepts = Operation().GetFilter()->Accept(device);
    });
    EXPECT_EQ(accepts, offers);
    EXPECT_EQ(filtered, published);
    return offers;
}

inline Bytes IdentifyController(uint32_t attached, uint8_t logicalDrives, const char* firmware = "2.00",
                                uint8_t revision = 'C') {
    Bytes b(512, 0);
    b[0] = logicalDrives;
    PutText(b, 5, firmware);
    b[40] = revision;
    Put(b, 18, 4, attached);
    return b;
}

// A logical-drive status record: the status code, failed drives and spares in use (32-bit
// maps), blocks left and the drive being rebuilt.
inline Bytes StatusRecord(uint8_t code, uint32_t failed = 0, uint32_t activeSpares = 0, uint32_t left = 0,
                          uint8_t rebuilding = 0) {
    Bytes b(1024, 0);
    b[0] = code;
    Put(b, 1, 4, failed);
    Put(b, 421, 4, left);
    b[425] = rebuilding;
    Put(b, 494, 4, activeSpares);
    return b;
}

// An identify-physical-drive answer.
inline Bytes PhysicalDrive(uint32_t total, uint32_t ris, uint8_t interfaceCode = 2) {
    Bytes b(512, 0);
    Put(b, 2, 2, 512);
    Put(b, 4, 4, total);
    Put(b, 8, 4, ris);
    b[120] = interfaceCode;
    return b;
}

inline Sim::Fault Answer(uint8_t opcode, Bytes bytes, int unit = -1, int times = -1) {
    Sim::Fault f = Sim::Fault::Answering(Sim::Call::ControlObject, std::move(bytes));
    f.command = opcode;
    if (unit >= 0) f.unit = static_cast<uint8_t>(unit);
    f.times = times;
    return f;
}

inline Sim::Fault Failing(uint8_t opcode, int unit = -1, int times = -1) {
    Sim::Fault f = Sim::Fault::Check(0x0E, 2, 5, 0x24, 0);
    f.command = opcode;
    if (unit >= 0) f.unit = static_cast<uint8_t>(unit);
    f.times = times;
    return f;
}

// Threads that start together once Run is called, each running its body for rounds 0 to n-1.
class RoundThreads {
public:
    explicit RoundThreads(int rounds) : rounds_(rounds) {}
    ~RoundThreads() { Run(); }
    template <class Body>
    void Start(Body body) {
        threads_.emplace_back([this, body] {
            while (!go_) std::this_thread::yield();
            for (int i = 0; i < rounds_; ++i) body(i);
        });
    }
    void Run() {
        go_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

private:
    int rounds_;
    std::atomic<bool> go_{false};
    std::vector<std::thread> threads_;
};

class ArrayHostTest : public ::testing::Test {
protected:
    static constexpr const char* kId = "c0";

    void SetUp() override {
        Core::InitializeModule();
        Sim::Control::Reset();
        Schema::ArrayController::SetAllowedControllers("Disable", "");
        NewTree();
    }
    // A fresh root with an unread host system below it.
    void NewTree() {
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
    }
    void TearDown() override {
        Sim::Control::Reset();
        Schema::ArrayController::SetAllowedControllers("Disable", "");
    }

    // A host of internal controllers without logical drives.
    struct Board {
        std::string id;
        uint32_t bus;  // 0 ISA, 1 EISA, 2 PCI
        uint32_t boardId;
        uint16_t slot;
        Bytes identify;
    };
    void UseBoards(const std::vector<Board>& boards) {
        auto host = std::make_unique<Sim::Host>();
        host->AddRoot(Sim::kRootArrayControllers);
        for (const Board& b : boards) {
            Sim::ControllerInfo info;
            info.bus = b.bus;
            info.slot = b.slot;
            if (b.bus == 1)
                info.eisaId = b.boardId;
            else
                info.pciSubsystemId = b.boardId;
            Sim::Controller& c = host->AddController(host->RootHandle(Sim::kRootArrayControllers), Sim::kRelationObjects,
                                                     b.id, info);
            c.Record("IdentifyController") = b.identify;
        }
        Sim::Control::UseHost(std::move(host));
    }

    // One controller of the given model with the attached drives (each of `driveBlocks` blocks,
    // 2,048 of them the controller's own); no logical drives yet.
    void UseController(uint32_t attached, const std::string& model = "RC-3100", Bytes identify = Bytes(),
                       uint32_t driveBlocks = 10000000) {
        auto host = std::make_unique<Sim::Host>();
        host->AddRoot(Sim::kRootArrayControllers);
        Sim::ControllerInfo info;
        info.slot = 2;
        info.pciSubsystemId = Core::Settings::Get().Models().PciIdOf(model);
        Sim::Controller& c =
            host->AddController(host->RootHandle(Sim::kRootArrayControllers), Sim::kRelationObjects, kId, info);
        c.Record("IdentifyController") = identify.empty() ? IdentifyController(attached, 0) : identify;
        for (uint8_t d = 0; d < 32; ++d) {
            if (!(attached & (1u << d))) continue;
            Sim::PhysicalDrive& p = c.physicalDrives[d];
            p.number = d;
            p.blocks = driveBlocks;
            p.risBlocks = 2048;
        }
        controllerHandle = c.handle;
        Sim::Control::UseHost(std::move(host));
    }

    // Scripted controller answers go to the controller's object only: the SCSI requests of the
    // logical drives' objects share opcodes with controller commands.
    void Inject(Sim::Fault f) {
        if (!f.handle && f.call == Sim::Call::ControlObject) f.handle = controllerHandle;
        Sim::Control::InjectFault(f);
    }

    // A configured logical drive, with its library object unless `object` is false.
    void AddLogicalDrive(uint8_t number, const Config& config, bool object = true) {
        Sim::Control::WithHost([&](Sim::Host& host) {
            Sim::Controller& c = *host.FindController(kId);
            if (object) host.AddLogicalDrive(c, number, uint64_t(config.perDrive) * config.dataDrives + 1);
        });
        EditConfig(number, [&](Bytes& r) { r = config.Record(); });
    }
    void RemoveConfiguration(uint8_t number) {
        EditConfig(number, [](Bytes& r) { r.assign(512, 0); });
    }
    // The configuration record the controller holds for a number, to change or to read.
    void EditConfig(uint8_t number, const std::function<void(Bytes&)>& edit) {
        Sim::Control::WithHost([&](Sim::Host& host) {
            Sim::LogicalDrive& d = host.FindController(kId)->drives[number];
            d.number = number;
            edit(d.config);
            if (Sim::LoadLE(d.config.data() + 10, 2) != 0) d.configured = true;
        });
    }
    Bytes ConfigOf(uint8_t number) {
        Bytes copy;
        Sim::Control::WithHost([&](Sim::Host& host) {
            Sim::LogicalDrive* d = host.FindController(kId)->Drive(number);
            copy = d ? d->config : Bytes(512, 0);
        });
        return copy;
    }

    // Logical-drive status records answer "Ok" unless a test scripted one before.
    void Reenumerate() {
        Inject(Answer(0x12, StatusRecord(0)));
        system->Reenumerate(1);
    }

    std::vector<boost::shared_ptr<Schema::ArrayController>> Controllers() {
        std::vector<boost::shared_ptr<Schema::ArrayController>> out;
        for (auto& d : system->Children())
            if (auto c = boost::dynamic_pointer_cast<Schema::ArrayController>(d)) out.push_back(c);
        return out;
    }
    boost::shared_ptr<Schema::ArrayController> Controller() {
        auto all = Controllers();
        return all.empty() ? nullptr : all.front();
    }
    std::vector<boost::shared_ptr<Schema::Array>> Arrays() {
        std::vector<boost::shared_ptr<Schema::Array>> out;
        if (auto c = Controller())
            for (auto& d : c->Children())
                if (auto a = boost::dynamic_pointer_cast<Schema::Array>(d)) out.push_back(a);
        return out;
    }
    boost::shared_ptr<Schema::Array> ArrayLettered(const std::string& letter) {
        for (auto& a : Arrays())
            if (a->Letter() == letter) return a;
        return nullptr;
    }
    std::vector<boost::shared_ptr<Schema::LogicalDrive>> LogicalDrives(const Core::DevicePtr& array) {
        std::vector<boost::shared_ptr<Schema::LogicalDrive>> out;
        for (auto& d : array->Children())
            if (auto l = boost::dynamic_pointer_cast<Schema::LogicalDrive>(d)) out.push_back(l);
        return out;
    }
    boost::shared_ptr<Schema::LogicalDrive> Drive(uint8_t number) {
        for (auto& a : Arrays())
            for (auto& d : LogicalDrives(a))
                if (d->DriveNumber() == number) return d;
        return nullptr;
    }

    uint32_t controllerHandle = 0;
    boost::shared_ptr<Schema::ModRoot> root;
    boost::shared_ptr<Schema::System> system;
};

}  // namespace ArrayTest
