#pragma once
// A simulated host described in JSON, with logical drives whose blocks hold signatures, for the
// configuration operations: what the controller holds before and after, its blocks, and the
// requests it was sent.
#include "ArrayHost.h"

#include <map>
#include <string>
#include <vector>

namespace DriveTest {

using ArrayTest::Bytes;

// Controller "c0": drives 0-7 of 2,000,000 blocks and a tape; array A (drives 0, 1, spare 5)
// holds a raid1 drive 0 (MBR and GPT) and a raid1 drive 1 behind it (a header block at 196, a
// size-search candidate); array B (drives 2, 3, 4) a raid5 drive 2 (MBR, GPT, header block 2).
// Drives 6 and 7 are unassigned.
inline const char* kHost = R"({
  "controllers": [{
    "id": "c0", "model": "RC-5300", "bus": "PCI", "slot": 3, "location": "local",
    "physicalDrives": [{"numbers": [0, 1, 2, 3, 4, 5, 6, 7], "blocks": 2000000, "interface": "SAS"}],
    "arrays": [
      {"drives": [0, 1], "spares": [5], "logicalDrives": [
        {"number": 0, "raidLevel": "raid1", "sectors": "32", "blocks": 408000, "mbr": true, "gpt": true},
        {"number": 1, "raidLevel": "raid1", "sectors": "32", "blocks": 163200, "headerBlock": 196}]},
      {"drives": [2, 3, 4], "logicalDrives": [
        {"number": 2, "raidLevel": "raid5", "sectors": "63", "blocks": 160650, "mbr": true, "gpt": true,
         "headerBlock": 2}]}
    ]
  }]
})";

// The same host with drive numbers from 128, so records carry the 16-byte maps.
inline std::string BigMapHost() {
    std::string text = kHost;
    const std::pair<const char*, const char*> swaps[] = {
        {"[0, 1, 2, 3, 4, 5, 6, 7]", "[128, 129, 130, 131, 132, 133, 134, 135]"},
        {"\"drives\": [0, 1], \"spares\": [5]", "\"drives\": [128, 129], \"spares\": [133]"},
        {"\"drives\": [2, 3, 4]", "\"drives\": [130, 131, 132]"}};
    for (const auto& s : swaps) text.replace(text.find(s.first), std::string(s.first).size(), s.second);
    return text;
}

class DriveHostTest : public ArrayTest::ArrayHostTest {
protected:
    void Load(const std::string& json = kHost) {
        Build(json);
        Sim::Control::ClearRequestLog();
    }
    // The host served and a fresh tree that has read it; the request log is kept.
    void Build(const std::string& json = kHost) {
        std::string error;
        ASSERT_TRUE(Sim::Control::LoadHostText(json, "test host", error)) << error;
        Sim::Control::WithHost([&](Sim::Host& host) { controllerHandle = host.FindController(kId)->handle; });
        root = boost::make_shared<Schema::ModRoot>();
        root->SetSelf(root);
        system = boost::make_shared<Schema::System>();
        root->AddChild(system);
        system->Reenumerate(1);
    }

    // The configuration records the controller holds, by logical-drive number (configured ones).
    std::map<uint8_t, Bytes> Configuration() {
        std::map<uint8_t, Bytes> out;
        Sim::Control::WithHost([&](Sim::Host& host) {
            for (const auto& entry : host.FindController(kId)->drives)
                if (Sim::LoadLE(entry.second.config.data() + 10, 2) != 0) out[entry.first] = entry.second.config;
        });
        return out;
    }
    // Every written block of a logical drive's store.
    std::map<uint64_t, Bytes> Blocks(uint8_t drive) {
        std::map<uint64_t, Bytes> out;
        Sim::Control::WithHost([&](Sim::Host& host) {
            Sim::LogicalDrive* d = host.FindController(kId)->Drive(drive);
            if (!d) return;
            for (uint64_t n : d->blocks.WrittenBlockNumbers()) {
                Bytes b(512);
                d->blocks.Read(n, b.data());
                out[n] = b;
            }
        });
        return out;
    }
    void WriteBlock(uint8_t drive, uint64_t block, const Bytes& bytes) {
        Sim::Control::WithHost([&](Sim::Host& host) {
            ASSERT_TRUE(host.FindController(kId)->drives[drive].blocks.Write(block, bytes.data()));
        });
    }
    // The controller requests with this opcode, in order.
    std::vector<Sim::RequestLogEntry> Sent(uint8_t opcode) {
        std::vector<Sim::RequestLogEntry> out;
        for (const auto& e : Sim::Control::RequestLog())
            if (e.call == Sim::Call::ControlObject && e.handle == controllerHandle && e.opcode == opcode)
                out.push_back(e);
        return out;
    }
    Core::DevicePtr Logical(const std::string& number) {
        for (auto& a : Arrays())
            for (auto& l : LogicalDrives(a))
                if (l->getValueFor("DriveNumber") == number) return l;
        return nullptr;
    }
    Core::StatusPtr Perform(const Core::DevicePtr& device, const std::string& name,
                            const std::map<std::string, std::string>& arguments = {}) {
        Core::OperationPtr op = device->getOperation(name);
        if (!op) return Core::MakeStatus(Core::Status::NotApplicable, name + " is not offered");
        for (const auto& a : arguments) op->SetArgument(a.first, a.second);
        return device->perform(op);
    }
};

// A record with the bytes at the given offsets replaced.
inline Bytes With(Bytes record, std::size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) record.at(at++) = b;
    return record;
}

}  // namespace DriveTest
