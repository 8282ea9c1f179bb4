/*
 * Builds a simulated host from a JSON description: controllers with their drives, arrays and
 * volumes, then volumes on no controller disk, then adapters with their targets. Build walks the
 * top object and hands each nested node to a Read function, which checks values while it fills the
 * model. Later steps look up what earlier ones stored, such as attached drives or known targets,
 * so the order of calls matters. Code after a Fail relies on Fail not returning. The Load
 * functions give out a host only when the whole description was accepted.
 */
#include "sim/hardware/HostLoader.h"

#include "core/Settings.h"

#include "sim/hardware/AccessControlState.h"
#include "sim/hardware/JsonNode.h"
#include "sim/hardware/LogicalDriveConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace Sim {
namespace {

// A host's slots and an adapter's loop hold at most this many of each; a description of more is
// refused before it is built, however small its file.
constexpr std::size_t kMaxObjectsOfAKind = 256;

// The objects of a list, refused when there are more than a host could hold.
std::vector<JsonNode> BoundedObjects(JsonNode& n, const std::string& key, const char* what) {
    // The list is fetched whole and then counted; the failure names index 256, the first object
    // too many.
    std::vector<JsonNode> list = n.Objects(key);
    if (list.size() > kMaxObjectsOfAKind)
        n.Fail(key, kMaxObjectsOfAKind, "more than " + std::to_string(kMaxObjectsOfAKind) + " " + what);
    return list;
}

// Drive numbers of a list, each once.
std::vector<uint8_t> DriveNumbers(JsonNode& n, const std::string& key) {
    std::vector<uint8_t> out;
    // The limit of 255 lets each number fit the byte it is cast to below.
    const std::vector<uint64_t> list = n.Numbers(key, 255);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const uint8_t d = static_cast<uint8_t>(list[i]);
        if (std::find(out.begin(), out.end(), d) != out.end())
            n.Fail(key, i, "drive " + std::to_string(d) + " listed twice");
        out.push_back(d);
    }
    return out;
}

// The text is limited to 8 characters, so the loop stays inside the key. A shorter text leaves
// zeros at the end, and `fallback` applies when the key is not given.
Key8 KeyFromText(JsonNode& n, const std::string& key, const char* fallback) {
    const std::string text = n.Text(key, 8, fallback);
    Key8 k{};
    for (std::size_t i = 0; i < text.size(); ++i) k[i] = static_cast<uint8_t>(text[i]);
    return k;
}

ControllerInfo ReadControllerInfo(JsonNode& n) {
    ControllerInfo info;
    const std::string bus = n.Choice("bus", {"ISA", "EISA", "PCI"}, "PCI");
    info.bus = bus == "ISA" ? 0 : bus == "EISA" ? 1 : 2;
    if (n.Has("cabinetLocation")) {
        // Both forms write `info.slot`, with different ranges, so only one of them may be given.
        if (n.Has("slot")) n.Fail("cabinetLocation", "give either a slot or a cabinet location, not both");
        JsonNode location = n.Object("cabinetLocation");
        info.cabinetForm = true;
        // The loop runs to the size of `info.cabinet`, so this list needs a name for each of its
        // entries, in the same order.
        const char* parts[] = {"cabinet", "cell", "ioCabinet", "ioBay", "ioChassis"};
        for (std::size_t i = 0; i < info.cabinet.size(); ++i)
            info.cabinet[i] = static_cast<uint16_t>(location.Number(parts[i], 0xFFFF, 0));
        info.slot = static_cast<uint16_t>(location.Number("slot", 0xFFFF, 0));
        location.Done();
    } else {
        // 255 is both the highest slot accepted here and the value when none is given.
        info.slot = static_cast<uint16_t>(n.Number("slot", 255, 255));
    }
    info.eisaId = static_cast<uint32_t>(n.Number("eisaId", 0xFFFFFFFF, 0));
    info.pciSubsystemId = static_cast<uint32_t>(n.Number("pciSubsystemId", 0xFFFFFFFF, 0));
    return info;
}

// Field writes into a named record: [{"at": 140, "text": "A", "width": 16}, {"at": 14, "u8": 118}, ...].
// Stored records take them at once; records the controller builds get them laid over every answer.
void ReadRecords(JsonNode& n, Controller& c) {
    if (!n.Has("records")) return;
    JsonNode records = n.Object("records");
    for (const std::string& name : records.Keys()) {
        const std::size_t size = RecordSize(name);
        // RecordSize gives 0 for an unknown name. Refusing it here also keeps `size - 1` below
        // from wrapping round.
        if (size == 0) records.Fail(name, "unknown record name");
        // Writes are gathered for the whole record first, because where they go depends on the
        // kind of record.
        std::vector<std::pair<std::size_t, Bytes>> writes;
        for (JsonNode& f : records.Objects(name)) {
            const std::size_t at = f.RequiredNumber("at", size - 1);
            int kinds = 0;
            for (const char* width : {"u8", "u16", "u32", "u64"}) {
                if (!f.Has(width)) continue;
                ++kinds;
                // The second character tells the width: '8' is 1 byte, '1' is 2, '3' is 4 and the
                // rest 8.
                const std::size_t w = width[1] == '8' ? 1 : width[1] == '1' ? 2 : width[1] == '3' ? 4 : 8;
                // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined.
                // Width 2 gives 65535.
                const uint64_t max = w == 8 ? ~0ull : (1ull << (8 * w)) - 1;
                const uint64_t v = f.Number(width, max, 0);
                // `at` alone was only checked to lie inside the record. In a 512-byte record a u32
                // may start at 508 but not at 509.
                if (at + w > size) f.Fail(width, "field runs past the record's " + std::to_string(size) + " bytes");
                Bytes b(w, 0);
                StoreLE(b.data(), w, v);
                writes.emplace_back(at, b);
            }
            if (f.Has("text")) {
                ++kinds;
                // The width is read before the text because it is also the text's length limit;
                // the rest of the field becomes zeros.
                const std::size_t width = f.RequiredNumber("width", size);
                if (at + width > size) f.Fail("width", "field runs past the record's " + std::to_string(size) + " bytes");
                Bytes b(width, 0);
                PutText(b, 0, width, f.Text("text", width, ""));
                writes.emplace_back(at, b);
            }
            // Counting catches both a write without a value and one with two.
            if (kinds != 1) f.Fail("expected exactly one of u8, u16, u32, u64, text");
            f.Done();
        }
        // Taking a computed record through Record would freeze it at its present state, so its
        // writes go to the patches instead and later state changes still show.
        if (IsStoredRecord(name)) {
            Bytes& r = c.Record(name);
            for (const auto& w : writes) PutBytes(r, w.first, w.second.data(), w.second.size());
        } else {
            auto& list = c.patches[name];
            list.insert(list.end(), writes.begin(), writes.end());
        }
    }
    records.Done();
}

const Core::ControllerModels& Models() { return Core::Settings::Get().Models(); }

// Accepts a name found in the PCI table, among the single model settings, or in either enclosure
// table. This says only that the model is known; whether it suits an internal controller is
// checked in ApplyModelToBoard.
bool IsModelName(const std::string& model) {
    const Core::ControllerModels& m = Models();
    for (const auto& row : m.pciControllerModels)
        if (row.second == model) return true;
    for (const std::string& known : {m.sharedPciIdVariantModel, m.eisaControllerModel, m.legacyBoxModel,
                                     m.refinedFibreBoxModel, m.wideStripeBoxModel, m.wideStripeXdpBoxModel,
                                     m.hostModeControllerModel, m.lmk2FirmwareGatedModel})
        if (known == model) return true;
    for (const auto* table : {&m.fibreBoxModels, &m.scsiBoxModels})
        for (const auto& row : *table)
            if (row.second == model) return true;
    return false;
}

// The product identification an enclosure target of `model` reports on `transport` (3 SCSI,
// 4 fibre), without its blank padding; empty when the model has none.
std::string ProductOf(const std::string& model, uint8_t transport) {
    const Core::ControllerModels& m = Models();
    // The tables go from product text to model, so this searches by value and the first match
    // wins. Cutting after the last non-blank turns "BOX  " into "BOX"; for an all-blank text npos
    // + 1 wraps to 0 and gives an empty string.
    for (const auto& row : transport == 3 ? m.scsiBoxModels : m.fibreBoxModels)
        if (row.second == model) return row.first.substr(0, row.first.find_last_not_of(' ') + 1);
    return std::string();
}

// An internal controller's board ids follow from its model: the PCI subsystem id of the
// model table (the shared id for the variant model), or the EISA board id.
void ApplyModelToBoard(JsonNode& n, const std::string& model, ControllerInfo& info) {
    // Without a model, the ids read by ReadControllerInfo stay as they are.
    if (model.empty()) return;
    if (n.Has("pciSubsystemId") || n.Has("eisaId")) n.Fail("model", "give either a model or board ids, not both");
    const Core::ControllerModels& m = Models();
    if (model == m.eisaControllerModel) {
        info.bus = 1;
        // The table key's first two characters are skipped and the rest is read as hexadecimal.
        for (const auto& row : m.eisaControllerModels)
            if (row.second == model) info.eisaId = static_cast<uint32_t>(std::stoul(row.first.substr(2), nullptr, 16));
        // An EISA board has no PCI id to look up, and the lookup below would refuse it.
        return;
    }
    // The variant model has no id of its own here, so the id of the model it shares with is looked
    // up.
    const uint32_t id = m.PciIdOf(model == m.sharedPciIdVariantModel ? m.sharedPciIdModel : model);
    if (id == 0) n.Fail("model", "\"" + model + "\" is not an internal controller model of the settings");
    info.pciSubsystemId = id;
}

// The codes go straight into bytes 14 and 15 of the controller parameters: high is 118, medium 64
// and low 0.
uint8_t ReadPriority(JsonNode& n, const std::string& key) {
    const std::string p = n.Choice(key, {"high", "medium", "low"}, "medium");
    return p == "high" ? 0x76 : p == "medium" ? 0x40 : 0;
}

// Needs `c.remote` and the final board ids, since the default for double parity depends on both.
// Must run before the physical drives are read, because they are placed by `drivesPerPort`.
void ReadIdentity(JsonNode& n, Controller& c, const std::string& model, const ControllerInfo& info) {
    ControllerIdentity& id = c.identity;
    const Core::ControllerModels& m = Models();
    id.model = model;
    id.firmware = n.Text("firmware", 4, "1.00");
    const std::string revision = n.Text("hardwareRevision", 1, model == m.sharedPciIdVariantModel ? "B" : "A");
    // The limit of 1 still lets an empty text through, and `revision[0]` below needs a letter.
    if (revision.size() != 1) n.Fail("hardwareRevision", "expected one letter");
    id.hardwareRevision = revision[0];
    id.ports = static_cast<uint8_t>(n.Number("ports", 255, 2));
    id.drivesPerPort = static_cast<uint8_t>(n.Number("drivesPerPort", 255, 8));
    // ReadPhysicalDrives divides by this number.
    if (id.drivesPerPort == 0) n.Fail("drivesPerPort", "expected at least 1");
    id.fibreChips = static_cast<uint8_t>(n.Number("fibreChips", 255, 0));
    // Only a local PCI board whose subsystem id reaches the configured minimum gets double parity
    // by default; the description can override it either way.
    const bool newerBoard = !c.remote && info.bus == 2 && info.pciSubsystemId >= m.xdpMinimumSubsystemId;
    id.doubleParityCode = n.Flag("doubleParity", newerBoard) ? 0xC2 : 0;
    id.snapshots = n.Flag("snapshots", false);
    id.bigLogicalDrives = n.Flag("bigLogicalDrives", !Core::ControllerModels::IsIn(m.noBigLogicalDriveModels, model));
    id.identifyCarriesVolumeId = n.Flag("identifyVolumeId", true);
    id.serial = n.Text("serialNumber", 32, "");
    id.chassisSerial = n.Text("chassisSerialNumber", 40, "");
    id.cacheSerial = n.Text("cacheSerialNumber", 32, "");
    id.surfaceDelayTenths = static_cast<uint16_t>(n.Number("surfaceDelayTenths", 0xFFFF, 0));
    // This is a stored record, so Record creates it zeroed at 512 bytes and the writes below stay
    // in it. ReadRecords runs later and can overwrite them.
    Bytes& parameters = c.Record("ControllerParameters");
    parameters[14] = ReadPriority(n, "rebuildPriority");
    parameters[15] = ReadPriority(n, "expandPriority");
    // Written only when given, so the field otherwise keeps its zeros.
    if (n.Has("hardwareName")) PutText(parameters, 82, 32, n.Text("hardwareName", 32, ""));
    id.boxProduct = n.Text("boxProduct", 16, "");
}

void ReadRedundancy(JsonNode& n, Controller& c) {
    if (!n.Has("redundancy")) return;
    JsonNode r = n.Object("redundancy");
    const std::string mode = r.Choice("mode", {"none", "activeStandby", "primarySecondary"}, "activeStandby");
    c.redundancy.mode = mode == "none" ? 0 : mode == "activeStandby" ? 1 : 2;
    c.redundancy.active = r.Flag("active", false);
    c.redundancy.failure = static_cast<uint8_t>(r.Number("failure", 255, 0));
    r.Done();
}

// Each limit builds on values read before it, so the order of the reads matters. Without a "cache"
// object the cache keeps its initial state.
void ReadCache(JsonNode& n, Controller& c) {
    if (!n.Has("cache")) return;
    JsonNode k = n.Object("cache");
    CacheState& cache = c.cache;
    cache.boardPresent = k.Flag("present", true);
    cache.totalUnits = static_cast<uint16_t>(k.RequiredNumber("totalUnits", 0xFFFF));
    cache.unitShift = static_cast<uint8_t>(k.Number("unitShift", 31, 0));
    // By default half the units go to reading and the rest to writing: a total of 9 gives 4 and 5.
    // The write limit is what reading left over, so the two never exceed the total, the same rule
    // AcceptCacheWrite keeps.
    cache.readUnits = static_cast<uint16_t>(k.Number("readUnits", cache.totalUnits, cache.totalUnits / 2));
    cache.writeUnits = static_cast<uint16_t>(
        k.Number("writeUnits", cache.totalUnits - cache.readUnits, cache.totalUnits - cache.readUnits));
    cache.unbackedUnits = static_cast<uint16_t>(k.Number("unbackedUnits", cache.totalUnits, 0));
    cache.flags = static_cast<uint32_t>(k.Number("flags", 0xFFFFFFFF, 1));
    cache.reason = static_cast<uint16_t>(k.Number("disabledReason", 0xFFFF, 0));
    cache.batteryPacks = static_cast<uint16_t>(k.Number("batteryPacks", 0xFFFF, 1));
    cache.batteryFailed = k.Flag("batteryFailed", false);
    // The limit on `unbackedUnits` keeps this difference from going negative. With 100 units, 20
    // of them unbacked, and a shift of 4, the default is 80 << 4 = 1280.
    const uint64_t backedKb = uint64_t(cache.totalUnits - cache.unbackedUnits) << cache.unitShift;
    c.identity.transformationCacheKb = static_cast<uint32_t>(k.Number("transformationCacheKb", 0xFFFFFFFF, backedKb));
    k.Done();
}

// 255 covers "Unknown", the one accepted choice without a code of its own.
uint8_t InterfaceCode(const std::string& name) {
    if (name == "Parallel") return 0;
    if (name == "SATA") return 1;
    if (name == "SAS") return 2;
    if (name == "SATALogical") return 3;
    if (name == "SASLogical") return 4;
    return 255;
}

// One description can stand for several drives: the shared values are read once into `shape`, and
// each number then gets a copy with its own place and serial.
void ReadPhysicalDrives(JsonNode& n, Controller& c) {
    for (JsonNode& d : n.Objects("physicalDrives")) {
        std::vector<uint8_t> numbers;
        // Equal answers mean both or neither were given.
        if (d.Has("number") == d.Has("numbers")) d.Fail("expected exactly one of number, numbers");
        if (d.Has("number"))
            numbers.push_back(static_cast<uint8_t>(d.Number("number", 255, 0)));
        else
            numbers = DriveNumbers(d, "numbers");
        PhysicalDrive shape;
        shape.blocks = static_cast<uint32_t>(d.RequiredNumber("blocks", 0xFFFFFFFF));
        // The default must not exceed the drive itself, so a drive of 1000 blocks gets 1000
        // instead of 2048.
        shape.risBlocks = static_cast<uint32_t>(d.Number("risBlocks", shape.blocks, std::min<uint32_t>(2048, shape.blocks)));
        shape.blockSize = static_cast<uint16_t>(d.Number("blockSize", 0xFFFF, 512));
        shape.vendor = d.Text("vendor", 8, "");
        shape.product = d.Text("product", 16, "");
        shape.firmware = d.Text("firmware", 8, "");
        // Four characters are kept back from the 40-byte field: three for the drive number added
        // below and one for a closing zero.
        const std::string serial = d.Text("serialNumber", 40 - 4, "");
        shape.interfaceCode = InterfaceCode(d.Choice("interface", {"Parallel", "SATA", "SAS", "SATALogical", "SASLogical", "Unknown"}, "SAS"));
        shape.rpm = static_cast<uint32_t>(d.Number("rpm", 0xFFFFFFFF, 0));
        shape.failed = d.Flag("failed", false);
        shape.stamped = d.Flag("stamped", true);
        shape.box = static_cast<uint8_t>(d.Number("box", 255, 255));
        shape.bay = static_cast<uint8_t>(d.Number("bay", 255, 255));
        shape.surfaceBlock = static_cast<uint32_t>(d.Number("surfaceBlock", 0xFFFFFFFF, 0));
        const uint8_t transfer = static_cast<uint8_t>(d.Number("transferCode", 63, 0));
        // Spreads the six bits of the code over two record bytes: bits 3, 2, 1 and 0 go to bits 7,
        // 6, 3 and 2 of the low byte, bits 5 and 4 to bits 3 and 0 of the high byte. Code 5 gives
        // 0x44 and 0x00; code 63 gives 0xCC and 0x09.
        shape.transferLow = static_cast<uint8_t>(((transfer >> 3) & 1) << 7 | ((transfer >> 2) & 1) << 6 |
                                                 ((transfer >> 1) & 1) << 3 | (transfer & 1) << 2);
        shape.transferHigh = static_cast<uint8_t>(((transfer >> 5) & 1) << 3 | ((transfer >> 4) & 1));
        for (uint8_t number : numbers) {
            if (number >= 32 && number < 128) d.Fail("drive number " + std::to_string(number) + " is in neither the 32-bit nor the 16-byte map range");
            // One entry is enough to compare with, because this check has already held all earlier
            // drives to the same range.
            if (!c.physicalDrives.empty() && (c.physicalDrives.begin()->first >= 128) != (number >= 128))
                d.Fail("drive number " + std::to_string(number) + " mixes the 32-bit and the 16-byte map range");
            if (c.physicalDrives.count(number)) d.Fail("duplicate physical drive " + std::to_string(number));
            PhysicalDrive p = shape;
            p.number = number;
            // Numbers from 128 up count from zero again. With 8 drives per port, drive 10 is bus 1
            // target 2, and drive 130 is bus 0 target 2.
            const unsigned index = number >= 128 ? number - 128u : number;
            p.bus = static_cast<uint8_t>(index / c.identity.drivesPerPort);
            p.target = static_cast<uint8_t>(index % c.identity.drivesPerPort);
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "%03u", static_cast<unsigned>(number));
            // The number keeps serials apart when one description covers several drives: "SN" on
            // drive 7 becomes "SN007". Without a serial the field stays empty.
            p.serial = serial.empty() ? "" : serial + suffix;
            c.physicalDrives[number] = p;
        }
        d.Done();
    }
}

// The last byte is the controller's handle plus the drive number, cut to 8 bits, so drives of one
// controller differ from each other.
Id16 DefaultIdentity(const Controller& c, uint8_t number) {
    Id16 identity{};
    identity[0] = 0x60;
    identity[15] = static_cast<uint8_t>(c.handle + number);
    return identity;
}

// The drive must already carry its number, since the default identity is made from it.
void ReadDriveIdentity(JsonNode& d, const Controller& c, LogicalDrive& drive) {
    drive.identity = d.HexBytes<16>("identity", DefaultIdentity(c, drive.number));
    drive.shortIdentity = static_cast<uint32_t>(d.Number("shortIdentity", 0xFFFFFFFF, 0));
    drive.aclKey = KeyFromText(d, "accessKey", Core::SettingDefaults::kManagementKey);
    ReadDriveAccess(d, drive);
}

// What a partitioning tool or a replication format would have left on the drive's blocks.
void ReadBlockContents(JsonNode& d, LogicalDrive& drive) {
    const uint64_t n = drive.blocks.BlockCount();
    // One buffer serves all the writes below, so each step clears it first or it would carry over
    // bytes of the step before.
    BlockStore::Block block{};
    if (d.Flag("mbr", false)) {
        if (n < 1) d.Fail("mbr", "the drive has no blocks");
        block.fill(0);
        // The first partition entry starts at 446. It is marked active, and its type at 450 is
        // 0xEE, the protective entry of a GPT disk; 55 AA closes the boot record.
        block[446] = 0x80;
        block[450] = 0xEE;
        block[510] = 0x55;
        block[511] = 0xAA;
        drive.blocks.Write(0, block.data());
    }
    if (d.Flag("gpt", false)) {
        // With two blocks the last block would also be block 1, and the backup would overwrite the
        // primary header.
        if (n < 3) d.Fail("gpt", "a GPT needs at least three blocks");
        // The primary header in block 1 and its backup in the last block, each naming the other.
        for (const uint64_t at : {uint64_t(1), n - 1}) {
            block.fill(0);
            std::memcpy(block.data(), "EFI PART", 8);
            // Revision 1.0 and a header size of 92 bytes follow the signature. On a drive of 100
            // blocks, block 1 then names itself and 99, and block 99 names itself and 1; the rest
            // of the header stays zero.
            StoreLE(block.data() + 8, 4, 0x00010000);
            StoreLE(block.data() + 12, 4, 92);
            StoreLE(block.data() + 24, 8, at);
            StoreLE(block.data() + 32, 8, at == 1 ? n - 1 : 1);
            drive.blocks.Write(at, block.data());
        }
    }
    if (d.Has("headerBlock")) {
        // The default of 0 is refused just below, so a position must be given. On a drive without
        // blocks 0 is the only number allowed, so that case is refused too.
        const uint64_t at = d.Number("headerBlock", n == 0 ? 0 : n - 1, 0);
        if (at == 0) d.Fail("headerBlock", "block 0 holds no header block");
        block.fill(0);
        std::memcpy(block.data(), "HBlk", 4);
        drive.blocks.Write(at, block.data());
    }
}

// Mount points: a drive root ("E:\\") or a folder under one ("E:\\Logs\\"), with the backslash.
std::vector<std::string> ReadMounts(JsonNode& v, const Host& host) {
    std::vector<std::string> mounts = v.Texts("mounts", 259);
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const std::string& m = mounts[i];
        // The length test comes first so that the character tests stay inside the text. "E:" is
        // too short, and "E:\Logs" lacks the closing backslash.
        if (m.size() < 3 || m[0] < 'A' || m[0] > 'Z' || m[1] != ':' || m[2] != '\\' || m.back() != '\\')
            v.Fail("mounts", i, "expected a drive root or folder such as \"E:\\\" or \"E:\\Logs\\\"");
        // Looks only at earlier entries of this list, then at volumes already added to the host.
        // The volume being read must therefore not be added until its mounts are checked, or it
        // would clash with itself.
        bool twice = std::count(mounts.begin(), mounts.begin() + static_cast<std::ptrdiff_t>(i), m) != 0;
        for (const Volume& other : host.system.volumes)
            twice = twice || std::count(other.mounts.begin(), other.mounts.end(), m) != 0;
        if (twice) v.Fail("mounts", i, "\"" + m + "\" is mounted twice");
    }
    return mounts;
}

// A volume's name, which the operating system knows it by: given or made from its place, and
// never another volume's.
std::string ReadVolumeName(JsonNode& v, const Host& host) {
    // The default name comes from the number of volumes so far, so each volume must be added
    // before the next one's name is read.
    const std::string name = v.Text("name", 259, VolumeNameFor(static_cast<unsigned>(host.system.volumes.size())));
    for (const Volume& other : host.system.volumes)
        if (other.name == name) v.Fail("name", "duplicate volume name \"" + name + "\"");
    return name;
}

// The volumes the operating system finds on a logical drive, each one stretch of it.
void ReadDriveVolumes(JsonNode& d, Host& host, const Controller& c, const LogicalDrive& drive, uint64_t bytes) {
    for (JsonNode& v : d.Objects("volumes")) {
        Volume volume;
        volume.name = ReadVolumeName(v, host);
        VolumeExtent x;
        x.controller = c.id;
        x.logicalDrive = drive.number;
        x.offset = v.RequiredNumber("offset", bytes);
        // Limiting the length to what is left after the offset keeps the stretch on the drive
        // without an addition that could overflow: with 1000 bytes and offset 400, at most 600.
        x.length = v.RequiredNumber("length", bytes - x.offset);
        volume.extents.push_back(x);
        volume.mounts = ReadMounts(v, host);
        host.system.volumes.push_back(volume);
        v.Done();
    }
}

uint16_t FaultTolerance(const std::string& level) {
    const std::pair<const char*, Raid> levels[] = {{"raid0", Raid::Raid0}, {"raid4", Raid::Raid4}, {"raid1", Raid::Raid1},
                                                   {"raid5", Raid::Raid5}, {"raid51", Raid::Raid51}, {"xdp", Raid::Xdp}};
    for (const auto& l : levels)
        if (level == l.first) return static_cast<uint16_t>(l.second);
    return 0;
}

// The position in the list is the status code, so the order is fixed: "failed" is 1 and
// "interimrecovery" 3, as in LogicalDriveStatusCode. "derived" is not in the list and falls
// through to the derived status.
int StatusCode(const std::string& name) {
    const char* names[] = {"ok", "failed", "notconfigured", "interimrecovery", "readyforrecovery", "recovering",
                           "wrongdrivereplaced", "driveimproperlyconnected", "hardwareisoverheating",
                           "hardwarehasoverheated", "expanding", "notyetavailable", "queuedforexpansion"};
    // The bound must follow the number of names above.
    for (int i = 0; i < 13; ++i)
        if (name == names[i]) return i;
    return LogicalDrive::kDerivedStatus;
}

// Arrays as configuration records define them: logical drives over the same data drives.
void ReadArrays(JsonNode& n, Host& host, Controller& c) {
    // Holds the data drives of all arrays read so far on this controller, so that no drive serves
    // two arrays. Spares are only checked for being attached and are not entered here.
    std::set<uint8_t> used;
    for (JsonNode& an : n.Objects("arrays")) {
        const std::vector<uint8_t> drives = DriveNumbers(an, "drives");
        const std::vector<uint8_t> spares = DriveNumbers(an, "spares");
        if (drives.empty()) an.Fail("drives", "an array needs data drives");
        for (uint8_t d : drives) {
            if (!c.physicalDrives.count(d)) an.Fail("drives", "drive " + std::to_string(d) + " is not attached");
            if (!used.insert(d).second) an.Fail("drives", "drive " + std::to_string(d) + " is in another array");
        }
        for (uint8_t s : spares)
            if (!c.physicalDrives.count(s)) an.Fail("spares", "drive " + std::to_string(s) + " is not attached");
        // Where the next logical drive starts on each data drive; it begins again at 0 for each
        // array.
        uint32_t nextOffset = 0;
        std::vector<JsonNode> lds = an.Objects("logicalDrives");
        if (lds.empty()) an.Fail("logicalDrives", "an array exists through its logical drives");
        for (JsonNode& d : lds) {
            const uint8_t number = static_cast<uint8_t>(d.RequiredNumber("number", kMaxLogicalDrives - 1));
            if (c.drives.count(number)) d.Fail("number", "duplicate logical drive number " + std::to_string(number));
            LogicalDriveLayout l;
            l.drives = drives;
            l.spares = spares;
            l.faultTolerance = FaultTolerance(d.Choice("raidLevel", {"raid0", "raid1", "raid4", "raid5", "raid51", "xdp"}, "raid5"));
            l.stripeSize = static_cast<uint16_t>(d.Number("stripeSize", 1024, 64));
            l.sectors = static_cast<uint8_t>(d.Choice("sectors", {"32", "63"}, "32") == "32" ? 32 : 63);
            l.blocks = d.RequiredNumber("blocks", 1ull << 48);
            l.big = d.Flag("big", false);
            // Logical drives are laid one after another unless the description places one itself.
            l.dataOffset = static_cast<uint32_t>(d.Number("dataOffset", 0xFFFFFFFF, nextOffset));
            // Drives of one controller get different signatures: drive 3 has 0xA6455203.
            l.signature = 0xA6455200u | number;
            l.physicalDriveCount = static_cast<uint16_t>(c.physicalDrives.size());
            const uint64_t cylinder = 255u * l.sectors;
            // A cylinder is 255 tracks of 32 or 63 sectors, so 8160 or 16065 blocks. With 32
            // sectors, 16320 blocks pass as two cylinders and 10000 are refused. A big drive skips
            // this check.
            if (!l.big && (l.blocks % cylinder != 0 || l.blocks / cylinder > 65535 || l.blocks == 0))
                d.Fail("blocks", std::to_string(l.blocks) + " is not 1 to 65535 whole cylinders of " + std::to_string(cylinder) +
                                     " blocks; give such a count or mark the drive big");
            Bytes config = BuildConfiguration(l);
            std::string why;
            // Uses the same acceptance as a configuration command from a host, so a description
            // cannot set up a drive that the controller would refuse. It runs before the drive is
            // added.
            if (!AcceptConfiguration(c, number, config, true, why)) d.Fail("the controller refuses this logical drive: " + why);
            // The size comes from the configuration record, not from the "blocks" value, so the
            // block store and the record agree.
            LogicalDrive& drive = host.AddLogicalDrive(c, number, UsableBlocksOf(config));
            drive.config = config;
            drive.configured = true;
            ReadDriveIdentity(d, c, drive);
            // The volumes are bounded by the size the store really has, in bytes of 512-byte
            // blocks.
            ReadDriveVolumes(d, host, c, drive, drive.blocks.BlockCount() * 512);
            drive.status = StatusCode(d.Choice("status", {"derived", "ok", "failed", "interimrecovery", "readyforrecovery",
                                                          "recovering", "expanding", "queuedforexpansion", "notyetavailable"},
                                               "derived"));
            drive.blocksLeft = d.Number("blocksLeft", ~0ull, 0);
            // -1 marks that no drive is rebuilding, since 0 is a valid drive number.
            drive.rebuildingDrive = d.Has("rebuildingDrive") ? static_cast<int>(d.Number("rebuildingDrive", 255, 0)) : -1;
            drive.activeSpares = DriveNumbers(d, "activeSpares");
            ReadBlockContents(d, drive);
            const std::string parity =
                d.Choice("parityInitialization", {"completed", "inProgress", "notStarted", "failed", "none"}, "completed");
            // These are the flag bytes the surface status record reports; "none" gives 0xFF, the
            // value that record uses for drives without information.
            drive.parityFlags = parity == "completed" ? 0x01 : parity == "inProgress" ? 0x00 : parity == "notStarted" ? 0x04
                                : parity == "failed" ? 0x02 : 0xFF;
            drive.surfacePassTime = static_cast<uint32_t>(d.Number("surfacePassTime", 0xFFFFFFFF, 0));
            drive.surfacePasses = static_cast<uint32_t>(d.Number("surfacePasses", 0xFFFFFFFF, 0));
            drive.blocksReassigned = static_cast<uint32_t>(d.Number("blocksReassigned", 0xFFFFFFFF, 0));
            // Held offline until the host brings it back.
            drive.expandFailed = d.Flag("expandFailed", false);
            drive.mediaExchangeReady = d.Flag("mediaExchangeReady", false);
            // Only sets bits, one for each drive number, so the drives handled before keep theirs.
            if (!d.Flag("accelerator", true)) c.cache.acceleratorOffMap |= 1u << number;
            // Taken from the finished record, so a drive placed by its own "dataOffset" also moves
            // the ones after it. An offset of 0 with 1000 blocks per drive puts the next one at
            // 1000.
            nextOffset = DataOffsetOf(config) + BlocksPerDriveOf(config);
            d.Done();
        }
        an.Done();
    }
}

// The order is fixed by what each step needs: the location before the identity, the identity
// before the physical drives, those before non-disk devices and arrays, and arrays before the
// plain logical drives. Record writes come last so that they can override the rest.
void ReadController(JsonNode& n, Host& host, Controller& c, const std::string& model, const ControllerInfo& info) {
    // Without a "location" the controller stays as it was created.
    c.remote = n.Choice("location", {"local", "remote"}, c.remote ? "remote" : "local") == "remote";
    c.accessGeneration = static_cast<int>(n.Number("accessControl", 2, 2));
    if (c.accessGeneration < 1) n.Fail("accessControl", "expected 1 or 2");
    c.accessKey = KeyFromText(n, "accessKey", Core::SettingDefaults::kManagementKey);
    if (n.Has("name")) {
        // The text may have 371 characters and the field has 372 bytes, so at least one zero
        // always ends the name.
        const std::string name = n.Text("name", 511 - 140, "");
        PutText(c.Record("ControllerParameters"), 140, 512 - 140, name);
    }
    ReadIdentity(n, c, model, info);
    ReadRedundancy(n, c);
    ReadCache(n, c);
    for (JsonNode& m : n.Objects("hostModes")) {
        const uint8_t mode = static_cast<uint8_t>(m.RequiredNumber("mode", 255));
        if (c.hostModes.count(mode)) m.Fail("mode", "duplicate host mode " + std::to_string(mode));
        c.hostModes[mode] = m.Text("name", 16, "");
        m.Done();
    }
    ReadControllerAccess(n, c);
    ReadPhysicalDrives(n, c);
    for (JsonNode& t : n.Objects("nonDiskDevices")) {
        const uint8_t number = static_cast<uint8_t>(t.RequiredNumber("number", 255));
        if (number >= 32 && number < 128) t.Fail("number", std::to_string(number) + " is in neither map range");
        if (c.nonDiskDevices.count(number)) t.Fail("number", "duplicate non-disk device " + std::to_string(number));
        // Works because the physical drives are already in place; the two kinds of device share
        // one range of numbers.
        if (c.physicalDrives.count(number))
            t.Fail("number", "drive number " + std::to_string(number) + " is taken by a physical drive");
        NonDiskDevice& device = c.nonDiskDevices[number];
        device.number = number;
        device.peripheralType = t.Choice("kind", {"tape", "cdrom"}, "tape") == "tape" ? 1 : 5;
        device.vendor = t.Text("vendor", 8, "");
        device.product = t.Text("product", 16, "");
        device.revision = t.Text("revision", 4, "");
        // One less than the 64 bytes of the inquiry field, which leaves a closing zero.
        device.serial = t.Text("serialNumber", 63, "");
        t.Done();
    }
    ReadArrays(n, host, c);
    // Library objects with block stores and no configuration record.
    for (JsonNode& d : n.Objects("logicalDrives")) {
        const uint8_t number = static_cast<uint8_t>(d.RequiredNumber("number", kMaxLogicalDrives - 1));
        // Drives made from arrays are already in the map, so a number used by an array is refused
        // here as well.
        if (c.drives.count(number)) d.Fail("number", "duplicate logical drive number " + std::to_string(number));
        const uint64_t blocks = d.RequiredNumber("blocks", 1ull << 48);
        LogicalDrive& drive = host.AddLogicalDrive(c, number, blocks);
        ReadDriveIdentity(d, c, drive);
        // `blocks` is at most 2^48, so the byte count is at most 2^57 and cannot overflow.
        ReadDriveVolumes(d, host, c, drive, blocks * 512);
        d.Done();
    }
    ReadRecords(n, c);
}

// An empty model is allowed and means that none was given; the defaults and board ids then apply.
std::string ReadModel(JsonNode& n) {
    const std::string model = n.Text("model", 64, "");
    if (!model.empty() && !IsModelName(model)) n.Fail("model", "\"" + model + "\" is not a controller model of the settings");
    return model;
}

// Each value not given comes from `fallback`, which lets a second path to a controller state only
// what differs from the first.
TargetInfo ReadTargetInfo(JsonNode& n, const TargetInfo& fallback = TargetInfo()) {
    TargetInfo t = fallback;
    t.transport = n.Choice("transport", {"scsi", "fibre"}, fallback.transport == 3 ? "scsi" : "fibre") == "scsi" ? 3 : 4;
    t.vendor = n.Text("vendor", 8, fallback.vendor);
    t.product = n.Text("product", 16, fallback.product);
    t.serial = n.Text("serial", 32, fallback.serial);
    t.wwn = n.HexBytes<8>("wwn", fallback.wwn);
    return t;
}

// Targets met so far: another path to a controller names its first target ("sameAs").
struct KnownTarget {
    TargetInfo info;
    // Used again after more targets have been added, so the host must keep its controllers at
    // fixed addresses.
    Controller* controller;
};

// `ids` and `known` are shared by all adapters: an id may appear once in the whole description,
// and a path may name a target behind an earlier adapter.
void ReadAdapter(JsonNode& n, Host& host, std::set<std::string>& ids, std::map<std::string, KnownTarget>& known) {
    const ControllerInfo info = ReadControllerInfo(n);
    const std::string id = n.Text("id", 64, "");
    if (id.empty()) n.Fail("id", "missing");
    if (!ids.insert(id).second) n.Fail("id", "duplicate id \"" + id + "\"");
    HostObject& adapter = host.AddAdapter(id, info, n.HexBytes<8>("wwn", Id8{}));
    // Copied out so that the loop does not depend on the adapter reference while it adds objects
    // to the host.
    const uint32_t handle = adapter.handle;
    for (JsonNode& t : BoundedObjects(n, "targets", "targets behind one adapter")) {
        const std::string tid = t.Text("id", 64, "");
        if (tid.empty()) t.Fail("id", "missing");
        if (!ids.insert(tid).second) t.Fail("id", "duplicate id \"" + tid + "\"");
        const std::string type = t.Choice("type", {"external", "switch"}, "external");
        TargetInfo ti = ReadTargetInfo(t);
        if (type == "switch") {
            // A switch port without its own name takes the one of the target.
            FibreSwitch& s = host.AddSwitch(handle, tid, ti, t.HexBytes<8>("portWwn", ti.wwn));
            s.readyDelay = static_cast<uint32_t>(t.Number("readyDelay", 1000, 0));
            t.HexPrefix("settings", s.settings.data(), FibreSwitch::kSettingsSize);
        } else if (t.Has("sameAs")) {
            const std::string first = t.Text("sameAs", 64, "");
            auto path = known.find(first);
            // Only targets from the last branch are entered in `known`, so a path cannot name a
            // switch or another path, nor a target that comes later.
            if (path == known.end()) t.Fail("sameAs", "\"" + first + "\" is no external target described before");
            // The node is read a second time, now with the first target's values as defaults
            // instead of empty ones.
            TargetInfo again = ReadTargetInfo(t, path->second.info);
            again.type = 12;
            // Joins the existing controller, so both paths share one state, and this branch reads
            // no "controller" object.
            host.AddTargetPath(handle, tid, again, *path->second.controller);
        } else {
            ti.type = 12;
            // The product must be known before the target is added, so the model is looked up
            // ahead of the full read below. Without a model, or with one that has no product for
            // this transport, it stays empty.
            if (ti.product.empty() && t.Has("controller")) {
                JsonNode peek = t.Object("controller");
                if (peek.Has("model")) ti.product = ProductOf(peek.Text("model", 64, ""), ti.transport);
            }
            Controller& c = host.AddExternalTarget(handle, tid, ti);
            // Stored after the product was filled in, so later paths inherit it.
            known[tid] = KnownTarget{ti, &c};
            if (t.Has("controller")) {
                JsonNode cn = t.Object("controller");
                const std::string model = ReadModel(cn);
                // An external controller has no board in the host, so it gets an empty board
                // description.
                ReadController(cn, host, c, model, ControllerInfo());
                cn.Done();
            }
        }
        t.Done();
    }
}

void Build(JsonNode& top, Host& host) {
    // One set for controllers, adapters and targets, so an id cannot be used twice even across
    // kinds.
    std::set<std::string> ids;
    if (top.Has("controllers")) {
        const uint32_t rootHandle = host.AddRoot(kRootArrayControllers);
        for (JsonNode& n : BoundedObjects(top, "controllers", "controllers")) {
            const std::string id = n.Text("id", 64, "");
            if (id.empty()) n.Fail("id", "missing");
            if (!ids.insert(id).second) n.Fail("id", "duplicate id \"" + id + "\"");
            ControllerInfo info = ReadControllerInfo(n);
            const std::string model = ReadModel(n);
            // Must come before the controller is added, because both the new object and its
            // identity use the finished board ids.
            ApplyModelToBoard(n, model, info);
            Controller& c = host.AddController(rootHandle, kRelationObjects, id, info);
            ReadController(n, host, c, model, info);
            n.Done();
        }
    }
    // Volumes on no disk of the controllers: floppies, discs.
    for (JsonNode& v : top.Objects("otherVolumes")) {
        // Has no extents, which is what sets it apart from a volume on a logical drive. Names and
        // mounts are still checked against all volumes added so far.
        Volume volume;
        volume.name = ReadVolumeName(v, host);
        volume.mounts = ReadMounts(v, host);
        host.system.volumes.push_back(volume);
        v.Done();
    }
    host.name = top.Text("hostName", 64, host.name);
    // The root for adapters exists only when the description has an "adapters" key, even if its
    // list is empty; controllers are treated the same way.
    if (top.Has("adapters")) {
        host.AddRoot(kRootHostBusAdapters);
        std::map<std::string, KnownTarget> known;
        for (JsonNode& n : BoundedObjects(top, "adapters", "adapters")) {
            ReadAdapter(n, host, ids, known);
            n.Done();
        }
    }
    top.Done();
}

}  // namespace

// Fills a fresh host and drops it on failure, so the caller gets a complete host or null with
// `error`. `source` is handed to the reader along with the text.
std::unique_ptr<Host> LoadHostText(const std::string& text, const std::string& source, std::string& error) {
    auto host = std::make_unique<Host>();
    if (!ReadJson(text, source, [&](JsonNode& top) { Build(top, *host); }, error)) return nullptr;
    return host;
}

// Same building step and same result on failure as for a text, only read from a file.
std::unique_ptr<Host> LoadHostFile(const std::string& path, std::string& error) {
    auto host = std::make_unique<Host>();
    if (!ReadJsonFile(path, [&](JsonNode& top) { Build(top, *host); }, error)) return nullptr;
    return host;
}

}  // namespace Sim
