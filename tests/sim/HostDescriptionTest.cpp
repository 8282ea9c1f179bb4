// Host descriptions: what a good one builds, and the errors of bad ones.
#include "access/quillon.h"
#include "module/Registration.h"
#include "schema/ModRoot.h"
#include "schema/System.h"
#include "sim/hardware/HostLoader.h"
#include "sim/hardware/JsonNode.h"
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Feeds host descriptions to the loader and checks both the hosts it builds and the one-line
// errors it gives. Bad descriptions are rows of a table, each loaded twice: directly from a file,
// and as the configured host named by QUILLON_SIM_HOST, after which the library must report that
// it is not ready and the engine must find nothing. The served host and the environment variable
// are shared by the process, so the tests that change them put them back. The remaining tests
// cover which files are read, that a failed load changes nothing, and the bytes that described
// values become.
struct BadCase {
    std::string what;
    std::string json;
    // A piece of the error's JSON pointer. With ": " in front it is tied to the start of the
    // pointer, so ": /:" can only mean the top of the document; without it the text may match
    // anywhere in the error.
    std::string place;    // expected in the error
    std::string message;  // expected in the error
};

// head, then `count` copies of item joined by commas ('#' in an item becomes its index), then tail.
std::string Many(const std::string& head, const std::string& item, int count, const std::string& tail) {
    std::string out = head;
    // Only the first '#' of an item is replaced, and an item without one is repeated unchanged.
    const std::size_t mark = item.find('#');
    for (int i = 0; i < count; ++i) {
        // Only complete objects are separated. Two copies of {"id": "c#"} become {"id": "c0"},
        // {"id": "c1"}, while an unfinished {"a": is strung together without commas, so that each
        // copy becomes the value of the one before and the text nests.
        if (i > 0 && item.back() == '}') out += ", ";
        out += mark == std::string::npos ? item : item.substr(0, mark) + std::to_string(i) + item.substr(mark + 1);
    }
    return out + tail;
}

// The engine over the simulated library, built from the start: the controllers and adapters it
// finds below the host system.
std::size_t EngineDevicesFound() {
    Core::InitializeModule();
    // A new tree on every call, so the count owes nothing to devices that an earlier host left
    // behind.
    auto root = boost::make_shared<Schema::ModRoot>();
    root->SetSelf(root);
    auto system = boost::make_shared<Schema::System>();
    root->AddChild(system);
    // A full enumeration comes first, since the refresh of the subtree can only reach children
    // that are already there.
    system->Reenumerate(Core::Device::ReenumerateFull);
    system->Refresh(Core::Device::RefreshSubtree);
    // Counts the direct children alone. The callers need no more than to tell none from some.
    return system->Children().size();
}

std::string WriteTemp(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    // The stream is a temporary that ends with this statement, so the text is flushed and the file
    // closed before the path is returned. An existing file is emptied first, which lets the caller
    // reuse one name for case after case.
    std::ofstream(path) << text;
    return path;
}

}  // namespace

// Each row is valid up to one mistake, so the place in the error can be told exactly. Places are
// JSON pointers, in which a slash within a key is written ~1 and a tilde ~0: the key x/y~z appears
// as x~1y~0z. When the text is cut short, there is no bad value to name, and the pointer gives the
// element being read when the input ended.
TEST(HostDescription, BadDescriptionsNameTheFileAndThePlace) {
    // Many rows sit just past a limit. A u32 at 510 would end at 514 in a 512-byte record. A drive
    // of 8 blocks has 8 * 512 = 4096 bytes, so a volume at offset 4096 has no room left. 8160
    // blocks are whole cylinders and 8161 are not; 16320 are whole as well, but more than a drive
    // of 10000 blocks can hold. Of 257 controllers the first one too many has index 256, and with
    // 200000 the error is still at 256.
    const std::vector<BadCase> cases = {
        {"syntax", "{\n  \"controllers\": [\n    {\"id\": \"a\",}\n  ]\n}", "line 3", "parse error"},
        {"not an object", "[1, 2]", ": /:", "expected an object"},
        {"unknown key", R"({"controllers": [{"id": "a", "slots": 3}]})", "/controllers/0/slots", "unknown key"},
        {"wrong type", R"({"controllers": [{"id": "a", "slot": "three"}]})", "/controllers/0/slot", "expected a number"},
        {"negative", R"({"controllers": [{"id": "a", "slot": -1}]})", "/controllers/0/slot", "non-negative"},
        {"out of range", R"({"controllers": [{"id": "a", "slot": 256}]})", "/controllers/0/slot", "above 255"},
        {"bad choice", R"({"controllers": [{"id": "a", "bus": "USB"}]})", "/controllers/0/bus", "not one of"},
        {"missing id", R"({"controllers": [{"slot": 1}]})", "/controllers/0/id", "missing"},
        {"duplicate id", R"({"controllers": [{"id": "a"}, {"id": "a"}]})", "/controllers/1/id", "duplicate id"},
        {"duplicate drive",
         R"({"controllers": [{"id": "a", "logicalDrives": [{"number": 1, "blocks": 8}, {"number": 1, "blocks": 8}]}]})",
         "/controllers/0/logicalDrives/1/number", "duplicate logical drive number 1"},
        {"drive number", R"({"controllers": [{"id": "a", "logicalDrives": [{"number": 32, "blocks": 8}]}]})",
         "/controllers/0/logicalDrives/0/number", "above 31"},
        {"drive blocks", R"({"controllers": [{"id": "a", "logicalDrives": [{"number": 0}]}]})",
         "/controllers/0/logicalDrives/0/blocks", "missing"},
        {"identity", R"({"controllers": [{"id": "a", "logicalDrives": [{"number": 0, "blocks": 1, "identity": "60"}]}]})",
         "/controllers/0/logicalDrives/0/identity", "32 hexadecimal digits"},
        {"key too long", R"({"controllers": [{"id": "a", "accessKey": "123456789"}]})", "/controllers/0/accessKey",
         "longer than 8"},
        {"identifier of both kinds",
         R"({"controllers": [{"id": "a", "accessList": [{"wwn": "1000000000000001", "accessId": "X"}]}]})",
         "/controllers/0/accessList/0", "either a wwn or an accessId"},
        {"identifier of no kind", R"({"controllers": [{"id": "a", "loggedIn": [{}]}]})", "/controllers/0/loggedIn/0",
         "either a wwn or an accessId"},
        {"granted all and LUNs",
         R"({"controllers": [{"id": "a", "accessList": [{"accessId": "X", "allLuns": true, "luns": [1]}]}]})",
         "/controllers/0/accessList/0/luns", "lists none"},
        {"LUN above 31", R"({"controllers": [{"id": "a", "accessList": [{"accessId": "X", "luns": [32]}]}]})",
         "/controllers/0/accessList/0/luns/0", "0 to 31"},
        {"connection name too long",
         R"({"controllers": [{"id": "a", "connectionNames": [{"accessId": "X", "name": "seventeen letters"}]}]})",
         "/controllers/0/connectionNames/0/name", "longer than 16"},
        {"record name", R"({"controllers": [{"id": "a", "records": {"NoSuchRecord": []}}]})",
         "/controllers/0/records/NoSuchRecord", "unknown record name"},
        {"record overrun",
         R"({"controllers": [{"id": "a", "records": {"IdentifyController": [{"at": 510, "u32": 1}]}}]})",
         "/controllers/0/records/IdentifyController/0/u32", "runs past the record"},
        {"record field kind",
         R"({"controllers": [{"id": "a", "records": {"IdentifyController": [{"at": 1}]}}]})",
         "/controllers/0/records/IdentifyController/0", "exactly one of"},
        {"mount point form", R"({"otherVolumes": [{"mounts": ["c:\\"]}]})", "/otherVolumes/0/mounts/0", "drive root or folder"},
        {"mounted twice", R"({"otherVolumes": [{"mounts": ["A:\\"]}, {"mounts": ["A:\\"]}]})",
         "/otherVolumes/1/mounts/0", "mounted twice"},
        {"volume past the drive", R"({"controllers": [{"id": "a", "logicalDrives": [{"number": 0, "blocks": 8,
            "volumes": [{"offset": 4096, "length": 4096}]}]}]})", "/controllers/0/logicalDrives/0/volumes/0/length", "above"},
        {"duplicate host mode", R"({"controllers": [{"id": "a", "hostModes": [{"mode": 1}, {"mode": 1}]}]})",
         "/controllers/0/hostModes/1/mode", "duplicate host mode"},
        {"target type", R"({"adapters": [{"id": "f", "targets": [{"id": "t", "type": "tape"}]}]})",
         "/adapters/0/targets/0/type", "not one of"},
        {"id shared across kinds", R"({"controllers": [{"id": "x"}], "adapters": [{"id": "x"}]})", "/adapters/0/id",
         "duplicate id"},
        {"unknown model", R"({"controllers": [{"id": "a", "model": "XX-1"}]})", "/controllers/0/model",
         "not a controller model"},
        {"model and board id", R"({"controllers": [{"id": "a", "model": "RC-3100", "pciSubsystemId": 1}]})",
         "/controllers/0/model", "not both"},
        {"enclosure model inside", R"({"controllers": [{"id": "a", "model": "EB-7000"}]})", "/controllers/0/model",
         "not an internal controller model"},
        {"flag type", R"({"controllers": [{"id": "a", "doubleParity": 1}]})", "/controllers/0/doubleParity",
         "true or false"},
        {"cache split", R"({"controllers": [{"id": "a", "cache": {"totalUnits": 8, "readUnits": 9}}]})",
         "/controllers/0/cache/readUnits", "above 8"},
        {"drive map ranges", R"({"controllers": [{"id": "a", "physicalDrives": [{"numbers": [1, 130], "blocks": 9}]}]})",
         "/controllers/0/physicalDrives/0", "mixes"},
        {"drive number gap", R"({"controllers": [{"id": "a", "physicalDrives": [{"number": 40, "blocks": 9}]}]})",
         "/controllers/0/physicalDrives/0", "neither"},
        {"duplicate drive in list", R"({"controllers": [{"id": "a", "physicalDrives": [{"numbers": [1, 1], "blocks": 9}]}]})",
         "/controllers/0/physicalDrives/0/numbers/1", "listed twice"},
        {"array drive absent", R"({"controllers": [{"id": "a", "arrays": [{"drives": [0], "logicalDrives": []}]}]})",
         "/controllers/0/arrays/0/drives", "not attached"},
        {"drive in two arrays", R"({"controllers": [{"id": "a", "physicalDrives": [{"numbers": [0, 1], "blocks": 99999999}],
            "arrays": [{"drives": [0], "logicalDrives": [{"number": 0, "raidLevel": "raid0", "blocks": 8160}]},
                       {"drives": [0, 1], "logicalDrives": [{"number": 1, "raidLevel": "raid1", "blocks": 8160}]}]}]})",
         "/controllers/0/arrays/1/drives", "in another array"},
        {"array without drives", R"({"controllers": [{"id": "a", "physicalDrives": [{"number": 0, "blocks": 99999}],
            "arrays": [{"drives": [0]}]}]})", "/controllers/0/arrays/0/logicalDrives", "through its logical drives"},
        {"not whole cylinders", R"({"controllers": [{"id": "a", "physicalDrives": [{"number": 0, "blocks": 99999999}],
            "arrays": [{"drives": [0], "logicalDrives": [{"number": 0, "raidLevel": "raid0", "blocks": 8161}]}]}]})",
         "/controllers/0/arrays/0/logicalDrives/0/blocks", "whole cylinders"},
        {"refused by the controller", R"({"controllers": [{"id": "a", "physicalDrives": [{"numbers": [0, 1, 2], "blocks": 99999999}],
            "arrays": [{"drives": [0, 1, 2], "logicalDrives": [{"number": 0, "raidLevel": "raid1", "blocks": 8160}]}]}]})",
         "/controllers/0/arrays/0/logicalDrives/0", "refuses this logical drive: fault tolerance"},
        {"too big for the drives", R"({"controllers": [{"id": "a", "physicalDrives": [{"number": 0, "blocks": 10000}],
            "arrays": [{"drives": [0], "logicalDrives": [{"number": 0, "raidLevel": "raid0", "blocks": 16320}]}]}]})",
         "/controllers/0/arrays/0/logicalDrives/0", "does not fit"},
        {"raid level", R"({"controllers": [{"id": "a", "physicalDrives": [{"number": 0, "blocks": 99999999}],
            "arrays": [{"drives": [0], "logicalDrives": [{"number": 0, "raidLevel": "raid6", "blocks": 8160}]}]}]})",
         "/controllers/0/arrays/0/logicalDrives/0/raidLevel", "not one of"},
        {"number used twice", R"({"controllers": [{"id": "a", "physicalDrives": [{"number": 0, "blocks": 99999999}],
            "arrays": [{"drives": [0], "logicalDrives": [{"number": 0, "raidLevel": "raid0", "blocks": 8160}]}],
            "logicalDrives": [{"number": 0, "blocks": 8}]}]})",
         "/controllers/0/logicalDrives/0/number", "duplicate logical drive number 0"},
        {"slot and cabinet", R"({"controllers": [{"id": "a", "slot": 3, "cabinetLocation": {"cabinet": 1}}]})",
         "/controllers/0/cabinetLocation", "not both"},
        {"cabinet word", R"({"controllers": [{"id": "a", "cabinetLocation": {"ioBay": 65536}}]})",
         "/controllers/0/cabinetLocation/ioBay", "above 65535"},
        {"cabinet key", R"({"controllers": [{"id": "a", "cabinetLocation": {"rack": 1}}]})",
         "/controllers/0/cabinetLocation/rack", "unknown key"},
        {"number out of range", R"({"controllers": [{"id": "a", "slot": 1e400}]})", "/controllers/0/slot",
         "number 1e400 is out of range"},
        {"number out of range in a list", R"({"controllers": [{"id": "a", "arrays": [{"drives": [1, -1e999]}]}]})",
         "/controllers/0/arrays/0/drives/1", "out of range"},
        {"number out of range at the top", "1e400", ": /:", "out of range"},
        {"duplicate key", R"({"controllers": [{"id": "a", "slot": 1, "slot": 2}]})", "/controllers/0/slot",
         "duplicate key"},
        {"duplicate top key", R"({"controllers": [], "controllers": [{"id": "a"}]})", ": /controllers:",
         "duplicate key"},
        {"duplicate key deep", R"({"controllers": [{"id": "a", "cache": {"totalUnits": 8, "totalUnits": 8}}]})",
         "/controllers/0/cache/totalUnits", "duplicate key"},
        {"nested too deep", R"({"controllers": [{"id": "a", "records": )" + std::string(100, '[') + std::string(100, ']') + "}]}",
         "/controllers/0/records" + std::string("/0/0/0/0/0"), "nested deeper than 64 levels"},
        {"pointer escapes", R"({"controllers": [{"id": "a", "x/y~z": 1}]})", "/controllers/0/x~1y~0z", "unknown key"},
        {"switch settings", R"({"adapters": [{"id": "f", "targets": [{"id": "s", "type": "switch", "settings": "zz"}]}]})",
         "/adapters/0/targets/0/settings", "hexadecimal"},
        {"second path to nothing", R"({"adapters": [{"id": "f", "targets": [{"id": "t", "sameAs": "u"}]}]})",
         "/adapters/0/targets/0/sameAs", "no external target described before"},
        {"redundancy mode",
         R"({"adapters": [{"id": "f", "targets": [{"id": "t", "controller": {"redundancy": {"mode": "pair"}}}]}]})",
         "/adapters/0/targets/0/controller/redundancy/mode", "not one of"},

        // Cut short: the place is where reading stopped.
        {"empty", "", ": /: parse error", "unexpected end of input"},
        {"cut in a string", R"({"controllers": [{"id": "a)", ": /controllers/0/id: parse error", "missing closing quote"},
        {"cut in a huge string", R"({"controllers": [{"id": ")" + std::string(1 << 20, 'a'), ": /controllers/0/id: parse error",
         "missing closing quote"},
        {"cut before a value", R"({"controllers": [{"id": "a", "slot": )", ": /controllers/0/slot: parse error",
         "end of input"},
        {"cut after a value", R"({"controllers": [{"id": "a", "logicalDrives": [{"number": 1, "blocks": 8)",
         ": /controllers/0/logicalDrives/0: parse error", "end of input"},
        {"cut in a list", R"({"adapters": [{"id": "f", "targets": [)", ": /adapters/0/targets/0: parse error",
         "end of input"},
        {"cut after a key", R"({"controllers": [{"id")", ": /controllers/0/id: parse error", "end of input"},
        {"the default host cut in two", Sim::DefaultHostText().substr(0, Sim::DefaultHostText().size() / 2),
         ": /controllers/", "parse error"},
        {"the default host without its last brace",
         Sim::DefaultHostText().substr(0, Sim::DefaultHostText().rfind('}')), ": /: parse error", "end of input"},

        // Wrongly typed.
        {"top is null", "null", ": /:", "expected an object"},
        {"list is an object", R"({"controllers": {"id": "a"}})", ": /controllers:", "expected an array"},
        {"list item is a text", R"({"controllers": [{"id": "a", "logicalDrives": ["x"]}]})",
         ": /controllers/0/logicalDrives/0:", "expected an object"},
        {"id is a number", R"({"controllers": [{"id": 7}]})", ": /controllers/0/id:", "expected a text"},
        {"object is a list", R"({"controllers": [{"id": "a", "cache": [8]}]})", ": /controllers/0/cache:",
         "expected an object"},
        {"hex is a number", R"({"adapters": [{"id": "f", "wwn": 5006}]})", ": /adapters/0/wwn:", "hexadecimal"},
        {"numbers hold a text", R"({"controllers": [{"id": "a", "arrays": [{"drives": [0, "1"]}]}]})",
         ": /controllers/0/arrays/0/drives/1:", "expected a number"},
        {"mounts hold a number", R"({"otherVolumes": [{"mounts": [3]}]})", ": /otherVolumes/0/mounts/0:",
         "expected a text"},
        {"number as a fraction", R"({"controllers": [{"id": "a", "slot": 1.5}]})", ": /controllers/0/slot:",
         "non-negative integer"},
        {"number beyond 64 bits", R"({"controllers": [{"id": "a", "slot": 18446744073709551616}]})",
         ": /controllers/0/slot:", "non-negative integer"},

        // Huge.
        {"id of a mebibyte", R"({"controllers": [{"id": ")" + std::string(1 << 20, 'a') + R"("}]})",
         ": /controllers/0/id:", "text longer than 64 bytes"},
        {"number text of a mebibyte", R"({"controllers": [{"id": "a", "slot": ")" + std::string(1 << 20, '9') + R"("}]})",
         ": /controllers/0/slot:", "(1048576 bytes)"},
        {"choice of a mebibyte", R"({"controllers": [{"id": "a", "bus": ")" + std::string(1 << 20, 'P') + R"("}]})",
         ": /controllers/0/bus:", "text longer than 64 bytes"},
        {"more controllers than slots", Many(R"({"controllers": [)", R"({"id": "c#"})", 257, "]}"),
         ": /controllers/256:", "more than 256 controllers"},
        {"more adapters than slots", Many(R"({"adapters": [)", R"({"id": "a#"})", 257, "]}"), ": /adapters/256:",
         "more than 256 adapters"},
        {"more targets than a loop holds",
         Many(R"({"adapters": [{"id": "f", "targets": [)", R"({"id": "t#"})", 257, "]}]}"),
         ": /adapters/0/targets/256:", "more than 256 targets behind one adapter"},
        {"two hundred thousand controllers", Many(R"({"controllers": [)", R"({"id": "c#"})", 200000, "]}"),
         ": /controllers/256:", "more than 256 controllers"},

        // Deeply nested, wherever it is.
        {"nested lists at the top", R"({"x": )" + std::string(100000, '['), ": /x/0/0/0", "nested deeper than 64 levels"},
        {"nested objects", Many("", R"({"a": )", 100000, ""), ": /a/a/a/a", "nested deeper than 64 levels"},

        // Two of what the hardware has one of.
        {"duplicate adapter id", R"({"adapters": [{"id": "f"}, {"id": "f"}]})", ": /adapters/1/id:", "duplicate id"},
        {"duplicate target id", R"({"adapters": [{"id": "f", "targets": [{"id": "t"}, {"id": "t"}]}]})",
         ": /adapters/0/targets/1/id:", "duplicate id"},
        {"duplicate switch id", R"({"adapters": [{"id": "f", "targets": [{"id": "s", "type": "switch"}]},
            {"id": "g", "targets": [{"id": "s", "type": "switch"}]}]})", ": /adapters/1/targets/0/id:", "duplicate id"},
        {"enclosure named as a controller", R"({"controllers": [{"id": "e"}], "adapters": [{"id": "f", "targets": [{"id": "e"}]}]})",
         ": /adapters/0/targets/0/id:", "duplicate id"},
        {"duplicate physical drive across entries", R"({"controllers": [{"id": "a", "physicalDrives": [
            {"numbers": [0, 1], "blocks": 9}, {"number": 1, "blocks": 9}]}]})", ": /controllers/0/physicalDrives/1:",
         "duplicate physical drive 1"},
        {"duplicate non-disk device", R"({"controllers": [{"id": "a", "nonDiskDevices": [{"number": 5}, {"number": 5}]}]})",
         ": /controllers/0/nonDiskDevices/1/number:", "duplicate non-disk device 5"},
        {"non-disk device on a disk's number", R"({"controllers": [{"id": "a", "physicalDrives": [{"number": 5, "blocks": 9}],
            "nonDiskDevices": [{"number": 5}]}]})", ": /controllers/0/nonDiskDevices/0/number:", "taken by a physical drive"},
        {"duplicate logical drive without a record", R"({"controllers": [{"id": "a", "logicalDrives": [
            {"number": 0, "blocks": 8}, {"number": 0, "blocks": 8}]}]})", ": /controllers/0/logicalDrives/1/number:",
         "duplicate logical drive number 0"},
        {"duplicate spare in a list", R"({"controllers": [{"id": "a", "physicalDrives": [{"numbers": [0, 1], "blocks": 9}],
            "arrays": [{"drives": [0], "spares": [1, 1]}]}]})", ": /controllers/0/arrays/0/spares/1:", "listed twice"},
        {"duplicate initiator by port name", R"({"controllers": [{"id": "a", "accessList": [
            {"wwn": "10000000C9123456"}, {"wwn": "10000000c9123456", "luns": [1]}]}]})", ": /controllers/0/accessList/1:",
         "duplicate initiator in the access list"},
        {"duplicate initiator by access id", R"({"controllers": [{"id": "a", "accessList": [
            {"accessId": "H"}, {"accessId": "H"}]}]})", ": /controllers/0/accessList/1:", "duplicate initiator"},
        {"LUN twice", R"({"controllers": [{"id": "a", "accessList": [{"accessId": "H", "luns": [3, 3]}]}]})",
         ": /controllers/0/accessList/0/luns/1:", "LUN 3 listed twice"},
        {"duplicate host attributes", R"({"controllers": [{"id": "a", "hostAttributes": [{"wwn": "10000000C9123456"},
            {"wwn": "10000000C9123456", "mode": 1}]}]})", ": /controllers/0/hostAttributes/1/wwn:", "duplicate initiator"},
        {"duplicate initiator on a logical drive", R"({"controllers": [{"id": "a", "logicalDrives": [{"number": 0, "blocks": 8,
            "accessList": [{"wwn": "10000000C9123456"}, {"wwn": "10000000C9123456"}]}]}]})",
         ": /controllers/0/logicalDrives/0/accessList/1/wwn:", "duplicate initiator"},
        {"duplicate volume name", R"({"otherVolumes": [{"name": "Volume{1}"}, {"name": "Volume{1}"}]})",
         ": /otherVolumes/1/name:", "duplicate volume name"},
    };
    // A name of this process's own: other runs of this test may share the folder.
    const std::string name = "bad-host-" + std::to_string(::getpid()) + ".json";
    // This must be the same string that WriteTemp makes from the name. The environment variable is
    // set to it once, before the loop, and afterwards only the contents of the file change.
    const std::string path = ::testing::TempDir() + name;
    ::setenv("QUILLON_SIM_HOST", path.c_str(), 1);
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that a row cannot pass on the message left by the one
        // before.
        std::string error;
        WriteTemp(name, c.json);
        EXPECT_EQ(Sim::LoadHostFile(path, error), nullptr);
        // One error of one line: the file, then the place, then what is wrong there.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error.substr(0, 300);
        // Several descriptions contain line breaks themselves, and none of these may be carried
        // into the message.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error.substr(0, 300);
        // The allowance is for the place and the message together. Some rows hold a value of a
        // mebibyte or nest 100000 levels deep, so an error that repeated its input would go far
        // beyond it. Messages are also cut to 300 characters when a check fails, to keep the
        // test's own output readable.
        EXPECT_LT(error.size(), path.size() + 400) << error.substr(0, 300);
        EXPECT_NE(error.find(c.place), std::string::npos) << error.substr(0, 300);
        EXPECT_NE(error.find(c.message), std::string::npos) << error.substr(0, 300);
        // Served as the configured host it builds nothing: the library answers its failure to
        // start and the engine finds no controller and no adapter.
        std::string served;
        // Reads the file again, this time through the environment variable, and has to end with
        // the same text as the direct load above.
        EXPECT_FALSE(Sim::Control::UseConfiguredHost(served));
        EXPECT_EQ(served, error);
        // 1 means that the library did not start. The engine is still run against it in the next
        // line, because it has to cope with that state and return an empty system.
        EXPECT_EQ(QuillonInitStatus(), 1u);
        EXPECT_EQ(EngineDevicesFound(), 0u);
    }
    ::unsetenv("QUILLON_SIM_HOST");
    ::unlink(path.c_str());
    // The variable is unset before this call and the file is gone, so what is served from here on
    // is the built-in host.
    Sim::Control::Reset();
    // This gives the zeros in the loop their meaning: the same function does find devices when the
    // host is good.
    EXPECT_GT(EngineDevicesFound(), 0u) << "the default host is served again";
    std::string error;
    // A missing file is reported in the same form, path first, but without a pointer, since
    // nothing was read that could have a place.
    EXPECT_EQ(Sim::LoadHostFile("/nonexistent/host.json", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/host.json: cannot be opened"), std::string::npos);
}

// Only a regular file of bounded size is read: a device or a pipe could feed the reader
// without end.
TEST(HostDescription, OnlyARegularFileOfBoundedSizeIsRead) {
    const std::string fifo = ::testing::TempDir() + "host-fifo";
    ::unlink(fifo.c_str());
    // mkfifo fails when the name already exists, so a fifo left by an interrupted run is unlinked
    // first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = ::testing::TempDir() + "host-big.json";
    {
        // The inner block closes the stream, so the two characters are in the file before its
        // length is changed.
        std::ofstream out(big);
        out << "{}";
    }
    // Stretches the file to 4194304 + 1 bytes without writing them; the added part reads as zeros.
    // The size alone has to be enough for the refusal.
    ASSERT_EQ(::truncate(big.c_str(), off_t(Sim::kMaxJsonFileBytes) + 1), 0);
    const std::string atBound = ::testing::TempDir() + "host-at-bound.json";
    {
        std::ofstream out(atBound);
        // Two characters and kMaxJsonFileBytes - 2 blanks make exactly the limit. Blanks after the
        // closing brace are legal JSON, so only the size could cause a refusal.
        out << "{}" << std::string(Sim::kMaxJsonFileBytes - 2, ' ');
    }
    struct Case {
        std::string path;
        const char* message;
    };
    // No process ever writes to the fifo, and /dev/zero has no end. A loader that simply opened
    // and read its argument would hang on the one and never finish the other, so the kind of file
    // has to be settled before any reading.
    for (const Case& c : {Case{"/dev/zero", "not a regular file"}, Case{fifo, "not a regular file"},
                          Case{::testing::TempDir(), "not a regular file"}, Case{big, "larger than 4194304 bytes"}}) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(Sim::LoadHostFile(c.path, error), nullptr);
        // The whole message is compared here. There is no JSON pointer in it, because the file is
        // turned down before parsing.
        EXPECT_EQ(error, c.path + ": " + c.message);
    }
    std::string error;
    // The limit itself is still allowed, and an empty object is a complete description: a host
    // with nothing in it.
    EXPECT_NE(Sim::LoadHostFile(atBound, error), nullptr) << error;
    ::unlink(fifo.c_str());
    ::unlink(big.c_str());
    ::unlink(atBound.c_str());
}

TEST(HostDescription, AFailedLoadLeavesTheServedHostAsItWas) {
    Sim::Control::Reset();
    std::string error;
    // The good host is loaded first and has one controller with an uncommon id, so it can be
    // recognized after the failed load.
    ASSERT_TRUE(Sim::Control::LoadHostText(R"({"controllers": [{"id": "only", "logicalDrives": [{"number": 3, "blocks": 64}]}]})",
                                           "test host", error))
        << error;
    // The second controller is bad: nothing of the first may appear.
    EXPECT_FALSE(Sim::Control::LoadHostText(R"({"controllers": [{"id": "new"}, {"id": "bad", "slot": 999}]})",
                                            "test host 2", error));
    // For a description given as text, the label passed by the caller stands where a file's path
    // would. The slot of 999 is above the limit of 255.
    EXPECT_NE(error.find("test host 2: /controllers/1/slot"), std::string::npos) << error;
    // Looks at the host being served and not at a return value: it must be the earlier one in
    // full, not empty and not a mixture of both.
    Sim::Control::WithHost([](Sim::Host& h) {
        EXPECT_NE(h.FindController("only"), nullptr);
        EXPECT_EQ(h.FindController("new"), nullptr);
        // A fatal check, since the next line indexes the list. In a lambda it leaves only the
        // lambda, so the Reset after it still runs.
        ASSERT_EQ(h.Controllers().size(), 1u);
        // Drives are found by their number and not by position; at(3) throws if the number is
        // missing, even though this is the only drive.
        EXPECT_EQ(h.Controllers()[0].drives.at(3).blocks.BlockCount(), 64u);
    });
    Sim::Control::Reset();
}

TEST(HostDescription, BuiltInDefaultAndTheConfiguredFile) {
    std::string error;
    // The built-in text passes through the same loader and the same checks as a file.
    ASSERT_NE(Sim::LoadHostText(Sim::DefaultHostText(), "default", error), nullptr) << error;

    const std::string path = WriteTemp("configured-host.json", R"({"controllers": [{"id": "from-file", "location": "remote"}]})");
    ::setenv("QUILLON_SIM_HOST", path.c_str(), 1);
    ASSERT_TRUE(Sim::Control::UseConfiguredHost(error)) << error;
    Sim::Control::WithHost([](Sim::Host& h) {
        // Fatal because the next line goes through the pointer.
        ASSERT_NE(h.FindController("from-file"), nullptr);
        EXPECT_TRUE(h.FindController("from-file")->remote);
        // Handle 0 stands for a root that does not exist. The described host has a controller but
        // no adapters, so that root is not created.
        EXPECT_EQ(h.RootHandle(Sim::kRootHostBusAdapters), 0u) << "no adapters: the root is absent";
    });

    // A bad configured file leaves the library not ready, with the error.
    const std::string bad = WriteTemp("configured-bad.json", "{\"controllers\": 3}");
    ::setenv("QUILLON_SIM_HOST", bad.c_str(), 1);
    // A good host was being served until now. Unlike a failed LoadHostText, a bad configured file
    // does not leave it in place: the status below changes to not ready.
    EXPECT_FALSE(Sim::Control::UseConfiguredHost(error));
    EXPECT_NE(error.find(bad + ": /controllers: expected an array"), std::string::npos) << error;
    EXPECT_EQ(Sim::Control::HostError(), error);
    char cut[8];
    // The return value is the full length of the error, whatever the size of the buffer, so a
    // caller can see that the text was cut and how much room it needs.
    EXPECT_EQ(QuillonSimHostError(cut, sizeof cut), error.size());
    // Eight bytes hold seven characters and the closing zero, so the shortened text can be read as
    // an ordinary C string.
    EXPECT_EQ(std::string(cut), error.substr(0, 7));
    EXPECT_EQ(QuillonInitStatus(), 1u) << "not ready without a host";

    ::unsetenv("QUILLON_SIM_HOST");
    Sim::Control::Reset();
    EXPECT_EQ(Sim::Control::HostError(), "");
    // With no error the length is 0, and the status returns to 0 as well: one good host clears
    // both.
    EXPECT_EQ(QuillonSimHostError(cut, sizeof cut), 0u);
    EXPECT_EQ(QuillonInitStatus(), 0u);
    Sim::Control::WithHost([](Sim::Host& h) { EXPECT_NE(h.FindController("embedded-0"), nullptr); });
}

TEST(HostDescription, RecordsAndNamesLandInTheControllerRecords) {
    std::string error;
    auto host = Sim::LoadHostText(R"({"controllers": [{"id": "a", "name": "Box A",
        "records": {"IdentifyController": [{"at": 4, "u16": 4660}, {"at": 8, "text": "FW12", "width": 4}]}}]})",
                                  "records", error);
    ASSERT_NE(host, nullptr) << error;
    Sim::Controller* c = host->FindController("a");
    const Sim::Bytes& id = c->Record("IdentifyController");
    // 4660 is 0x1234, and the low byte goes first: 34 at offset 4 and 12 at offset 5.
    EXPECT_EQ(id[4], 0x34);
    EXPECT_EQ(id[5], 0x12);
    // Taken by length and not as a C string, because a text as long as its width fills the field
    // and leaves no room for a closing zero.
    EXPECT_EQ(std::string(id.begin() + 8, id.begin() + 12), "FW12");
    const Sim::Bytes& parameters = c->Record("ControllerParameters");
    // The name is not given under records, yet it lands in the parameters record at offset 140.
    // Reading it as a C string also requires a zero right after it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parameters.data() + 140)), "Box A");
}

// The controller information record (kind 1) in its two location forms.
TEST(HostDescription, CabinetLocationFormOfTheControllerRecord) {
    std::string error;
    auto host = Sim::LoadHostText(R"({"controllers": [
        {"id": "cab", "cabinetLocation": {"cabinet": 1, "cell": 2, "ioCabinet": 3, "ioBay": 4, "ioChassis": 5, "slot": 772}},
        {"id": "slotted", "slot": 6}],
        "adapters": [{"id": "hba", "cabinetLocation": {"cabinet": 9, "slot": 10}}]})",
                                  "cabinet", error);
    ASSERT_NE(host, nullptr) << error;
    // Adapters and controllers are both looked up here by their description id. The lambda tries
    // the 256 handles from 0x1000 to 0x10FF and returns a copy of the record; at throws if the
    // object found has none of this kind.
    auto record = [&](const std::string& id) {
        for (uint32_t handle = 0x1000; handle < 0x1100; ++handle)
            if (const Sim::HostObject* o = host->Find(handle))
                if (o->id == id) return o->info.at(Sim::kInfoController);
        // This failure does not stop the test by itself. The empty record returned is what the
        // size check on the first result then catches.
        ADD_FAILURE() << id;
        return Sim::Bytes();
    };
    const Sim::Bytes cab = record("cab");
    ASSERT_EQ(cab.size(), 96u);
    // In the cabinet form the word at offset 4 is 0, and six 16-bit numbers follow from offset 8:
    // cabinet 1, cell 2, I/O cabinet 3, bay 4, chassis 5 and the slot. The slot is 772, or 0x0304,
    // so its bytes are 4 and 3; a value above 255 shows that both bytes are stored.
    const Sim::Bytes expectedCab = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 4, 3};
    EXPECT_EQ(Sim::Bytes(cab.begin(), cab.begin() + 20), expectedCab);
    const Sim::Bytes slotted = record("slotted");
    // With a plain slot the word at offset 4 is 1, and the slot number 6 takes the place at offset
    // 8 where the other form has the cabinet. A reader has to look at offset 4 before it
    // interprets the rest.
    const Sim::Bytes expectedSlotted = {2, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Sim::Bytes(slotted.begin(), slotted.begin() + 20), expectedSlotted);
    const Sim::Bytes hba = record("hba");
    // An adapter uses the same layout. Only the cabinet and the slot were described, so 9 stands
    // at offset 8, 10 at offset 18, and the four numbers between them stay 0.
    const Sim::Bytes expectedHba = {2, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0};
    EXPECT_EQ(Sim::Bytes(hba.begin(), hba.begin() + 20), expectedHba);
}
