#include "sim/hardware/HostLoader.h"

#include "core/Settings.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace Sim {
namespace {

using Json = nlohmann::json;

struct LoadError {
    std::string place;
    std::string message;
};

// One JSON object of the description with the JSON pointer of its place; every key it has
// must be read, so a misspelt key is an error rather than a silent default.
class Node {
public:
    Node(const Json& json, std::string place) : json_(json), place_(std::move(place)) {
        if (!json_.is_object()) Fail("expected an object");
    }
    ~Node() = default;

    [[noreturn]] void Fail(const std::string& message) const { throw LoadError{place_.empty() ? "/" : place_, message}; }
    [[noreturn]] void Fail(const std::string& key, const std::string& message) const {
        throw LoadError{place_ + "/" + key, message};
    }

    bool Has(const std::string& key) {
        used_.insert(key);
        return json_.contains(key);
    }
    const Json& At(const std::string& key) {
        used_.insert(key);
        return json_.at(key);
    }
    std::string Place(const std::string& key) const { return place_ + "/" + key; }

    uint64_t Number(const std::string& key, uint64_t max, uint64_t fallback) {
        if (!Has(key)) return fallback;
        const Json& v = At(key);
        uint64_t n = 0;
        if (v.is_number_unsigned()) {
            n = v.get<uint64_t>();
        } else if (v.is_string()) {
            const std::string s = v.get<std::string>();
            if (!ParseNumber(s, n)) Fail(key, "expected a number, got \"" + s + "\"");
        } else {
            Fail(key, "expected a non-negative integer or a \"0x\" hex text");
        }
        if (n > max) Fail(key, "value " + std::to_string(n) + " is above " + std::to_string(max));
        return n;
    }
    uint64_t RequiredNumber(const std::string& key, uint64_t max) {
        if (!Has(key)) Fail(key, "missing");
        return Number(key, max, 0);
    }
    std::string Text(const std::string& key, std::size_t maxLength, const std::string& fallback) {
        if (!Has(key)) return fallback;
        const Json& v = At(key);
        if (!v.is_string()) Fail(key, "expected a text");
        std::string s = v.get<std::string>();
        if (s.size() > maxLength) Fail(key, "text longer than " + std::to_string(maxLength) + " bytes");
        return s;
    }
    template <std::size_t N>
    std::array<uint8_t, N> HexBytes(const std::string& key, const std::array<uint8_t, N>& fallback) {
        if (!Has(key)) return fallback;
        const Json& v = At(key);
        std::array<uint8_t, N> out{};
        if (!v.is_string() || !ParseHex(v.get<std::string>(), out.data(), N))
            Fail(key, "expected " + std::to_string(2 * N) + " hexadecimal digits");
        return out;
    }
    std::string Choice(const std::string& key, const std::set<std::string>& allowed, const std::string& fallback) {
        std::string s = Text(key, 64, fallback);
        if (!allowed.count(s)) {
            std::string list;
            for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
            Fail(key, "\"" + s + "\" is not one of " + list);
        }
        return s;
    }
    const Json& Array(const std::string& key) {
        static const Json empty = Json::array();
        if (!Has(key)) return empty;
        const Json& v = At(key);
        if (!v.is_array()) Fail(key, "expected an array");
        return v;
    }
    // Every key of the object was read.
    void Done() const {
        for (auto it = json_.begin(); it != json_.end(); ++it)
            if (!used_.count(it.key())) Fail(it.key(), "unknown key");
    }

    static bool ParseNumber(const std::string& s, uint64_t& out) {
        std::size_t i = 0;
        unsigned base = 10;
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            base = 16;
            i = 2;
        }
        if (i >= s.size() || s.size() - i > (base == 16 ? 16u : 19u)) return false;
        uint64_t v = 0;
        for (; i < s.size(); ++i) {
            const int d = Digit(s[i]);
            if (d < 0 || static_cast<unsigned>(d) >= base) return false;
            v = v * base + static_cast<unsigned>(d);
        }
        out = v;
        return true;
    }
    static bool ParseHex(const std::string& s, uint8_t* out, std::size_t n) {
        if (s.size() != 2 * n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const int hi = Digit(s[2 * i]), lo = Digit(s[2 * i + 1]);
            if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return false;
            out[i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        return true;
    }

private:
    static int Digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    const Json& json_;
    std::string place_;
    std::set<std::string> used_;
};

Key8 KeyFromText(Node& n, const std::string& key, const char* fallback) {
    const std::string text = n.Text(key, 8, fallback);
    Key8 k{};
    for (std::size_t i = 0; i < text.size(); ++i) k[i] = static_cast<uint8_t>(text[i]);
    return k;
}

ControllerInfo ReadControllerInfo(Node& n) {
    ControllerInfo info;
    const std::string bus = n.Choice("bus", {"ISA", "EISA", "PCI"}, "PCI");
    info.bus = bus == "ISA" ? 0 : bus == "EISA" ? 1 : 2;
    info.slot = static_cast<uint16_t>(n.Number("slot", 255, 255));
    info.eisaId = static_cast<uint32_t>(n.Number("eisaId", 0xFFFFFFFF, 0));
    info.pciSubsystemId = static_cast<uint32_t>(n.Number("pciSubsystemId", 0xFFFFFFFF, 0));
    return info;
}

// Field writes into a named record: [{"at": 140, "text": "A", "width": 16}, {"at": 14, "u8": 118}, ...].
void ReadRecords(Node& n, Controller& c) {
    if (!n.Has("records")) return;
    const Json& records = n.At("records");
    if (!records.is_object()) n.Fail("records", "expected an object of record names");
    for (auto it = records.begin(); it != records.end(); ++it) {
        const std::string place = n.Place("records") + "/" + it.key();
        const std::size_t size = RecordSize(it.key());
        if (size == 0) throw LoadError{place, "unknown record name"};
        if (!it.value().is_array()) throw LoadError{place, "expected an array of field writes"};
        Bytes& r = c.Record(it.key());
        std::size_t i = 0;
        for (const Json& field : it.value()) {
            Node f(field, place + "/" + std::to_string(i++));
            const std::size_t at = f.RequiredNumber("at", size - 1);
            int kinds = 0;
            for (const char* width : {"u8", "u16", "u32", "u64"}) {
                if (!f.Has(width)) continue;
                ++kinds;
                const std::size_t w = width[1] == '8' ? 1 : width[1] == '1' ? 2 : width[1] == '3' ? 4 : 8;
                const uint64_t max = w == 8 ? ~0ull : (1ull << (8 * w)) - 1;
                const uint64_t v = f.Number(width, max, 0);
                if (at + w > size) f.Fail(width, "field runs past the record's " + std::to_string(size) + " bytes");
                PutLE(r, at, w, v);
            }
            if (f.Has("text")) {
                ++kinds;
                const std::size_t width = f.RequiredNumber("width", size);
                if (at + width > size) f.Fail("width", "field runs past the record's " + std::to_string(size) + " bytes");
                PutText(r, at, width, f.Text("text", width, ""));
            }
            if (kinds != 1) f.Fail("expected exactly one of u8, u16, u32, u64, text");
            f.Done();
        }
    }
}

void ReadController(Node& n, Host& host, Controller& c) {
    c.remote = n.Choice("location", {"local", "remote"}, c.remote ? "remote" : "local") == "remote";
    c.accessGeneration = static_cast<int>(n.Number("accessControl", 2, 2));
    if (c.accessGeneration < 1) n.Fail("accessControl", "expected 1 or 2");
    c.accessKey = KeyFromText(n, "accessKey", Core::SettingDefaults::kManagementKey);
    if (n.Has("name")) {
        const std::string name = n.Text("name", 511 - 140, "");
        PutText(c.Record("ControllerParameters"), 140, 512 - 140, name);
    }
    const Json& modes = n.Array("hostModes");
    for (std::size_t i = 0; i < modes.size(); ++i) {
        Node m(modes[i], n.Place("hostModes") + "/" + std::to_string(i));
        const uint8_t mode = static_cast<uint8_t>(m.RequiredNumber("mode", 255));
        if (c.hostModes.count(mode)) m.Fail("mode", "duplicate host mode " + std::to_string(mode));
        c.hostModes[mode] = m.Text("name", 16, "");
        m.Done();
    }
    const Json& drives = n.Array("logicalDrives");
    for (std::size_t i = 0; i < drives.size(); ++i) {
        Node d(drives[i], n.Place("logicalDrives") + "/" + std::to_string(i));
        const uint8_t number = static_cast<uint8_t>(d.RequiredNumber("number", kMaxLogicalDrives - 1));
        if (c.drives.count(number)) d.Fail("number", "duplicate logical drive number " + std::to_string(number));
        const uint64_t blocks = d.RequiredNumber("blocks", 1ull << 48);
        LogicalDrive& drive = host.AddLogicalDrive(c, number, blocks);
        Id16 identity{};
        identity[0] = 0x60;
        identity[15] = static_cast<uint8_t>(c.handle + number);
        drive.identity = d.HexBytes<16>("identity", identity);
        drive.shortIdentity = static_cast<uint32_t>(d.Number("shortIdentity", 0xFFFFFFFF, 0));
        drive.aclKey = KeyFromText(d, "accessKey", Core::SettingDefaults::kManagementKey);
        d.Done();
    }
    ReadRecords(n, c);
}

TargetInfo ReadTargetInfo(Node& n) {
    TargetInfo t;
    t.transport = n.Choice("transport", {"scsi", "fibre"}, "fibre") == "scsi" ? 3 : 4;
    t.vendor = n.Text("vendor", 8, "");
    t.product = n.Text("product", 16, "");
    t.serial = n.Text("serial", 32, "");
    t.wwn = n.HexBytes<8>("wwn", Id8{});
    return t;
}

void ReadAdapter(Node& n, Host& host, std::set<std::string>& ids) {
    const ControllerInfo info = ReadControllerInfo(n);
    const std::string id = n.Text("id", 64, "");
    if (id.empty()) n.Fail("id", "missing");
    if (!ids.insert(id).second) n.Fail("id", "duplicate id \"" + id + "\"");
    HostObject& adapter = host.AddAdapter(id, info, n.HexBytes<8>("wwn", Id8{}));
    const uint32_t handle = adapter.handle;
    const Json& targets = n.Array("targets");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Node t(targets[i], n.Place("targets") + "/" + std::to_string(i));
        const std::string tid = t.Text("id", 64, "");
        if (tid.empty()) t.Fail("id", "missing");
        if (!ids.insert(tid).second) t.Fail("id", "duplicate id \"" + tid + "\"");
        const std::string type = t.Choice("type", {"external", "switch"}, "external");
        TargetInfo ti = ReadTargetInfo(t);
        if (type == "switch") {
            FibreSwitch& s = host.AddSwitch(handle, tid, ti, t.HexBytes<8>("portWwn", ti.wwn));
            s.readyDelay = static_cast<uint32_t>(t.Number("readyDelay", 1000, 0));
            if (t.Has("settings")) {
                const Json& v = t.At("settings");
                if (!v.is_string() || v.get<std::string>().size() > 2 * FibreSwitch::kSettingsSize ||
                    !Node::ParseHex(v.get<std::string>(), s.settings.data(), v.get<std::string>().size() / 2))
                    t.Fail("settings", "expected at most 352 bytes as hexadecimal digits");
            }
        } else {
            ti.type = 12;
            Controller& c = host.AddExternalTarget(handle, tid, ti);
            if (t.Has("controller")) {
                Node cn(t.At("controller"), t.Place("controller"));
                ReadController(cn, host, c);
                cn.Done();
            }
        }
        t.Done();
    }
}

std::unique_ptr<Host> Build(const Json& root) {
    auto host = std::make_unique<Host>();
    Node top(root, "");
    std::set<std::string> ids;
    if (top.Has("controllers")) {
        const uint32_t rootHandle = host->AddRoot(kRootArrayControllers);
        const Json& list = top.Array("controllers");
        for (std::size_t i = 0; i < list.size(); ++i) {
            Node n(list[i], "/controllers/" + std::to_string(i));
            const std::string id = n.Text("id", 64, "");
            if (id.empty()) n.Fail("id", "missing");
            if (!ids.insert(id).second) n.Fail("id", "duplicate id \"" + id + "\"");
            Controller& c = host->AddController(rootHandle, kRelationObjects, id, ReadControllerInfo(n));
            ReadController(n, *host, c);
            n.Done();
        }
    }
    if (top.Has("adapters")) {
        host->AddRoot(kRootHostBusAdapters);
        const Json& list = top.Array("adapters");
        for (std::size_t i = 0; i < list.size(); ++i) {
            Node n(list[i], "/adapters/" + std::to_string(i));
            ReadAdapter(n, *host, ids);
            n.Done();
        }
    }
    top.Done();
    return host;
}

}  // namespace

std::unique_ptr<Host> LoadHostText(const std::string& text, const std::string& source, std::string& error) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // The library's text names the line and column after its own prefix.
        std::string what = e.what();
        const std::size_t at = what.find("parse error");
        error = source + ": " + (at == std::string::npos ? what : what.substr(at));
        return nullptr;
    }
    try {
        return Build(root);
    } catch (const LoadError& e) {
        error = source + ": " + e.place + ": " + e.message;
    } catch (const Json::exception& e) {
        error = source + ": " + e.what();
    }
    return nullptr;
}

std::unique_ptr<Host> LoadHostFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return LoadHostText(text.str(), path, error);
}

}  // namespace Sim
