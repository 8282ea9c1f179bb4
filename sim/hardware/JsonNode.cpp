#include "sim/hardware/JsonNode.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Sim {
namespace {

using Json = nlohmann::json;

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One JSON pointer segment: "~" and "/" escaped.
std::string Segment(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

std::string ShownPlace(const std::string& pointer) { return pointer.empty() ? "/" : pointer; }

// How much of a value of the description an error quotes, so a huge one keeps it readable.
constexpr std::size_t kShown = 40;

std::string Quoted(const std::string& value) {
    if (value.size() <= kShown) return "\"" + value + "\"";
    return "\"" + value.substr(0, kShown) + "\"... (" + std::to_string(value.size()) + " bytes)";
}

// Builds the document as the library's own builder does, but refuses a key that an object
// already has (the library would keep the last silently) and names the place of a number
// the library cannot hold.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    explicit StrictBuilder(Json& root) : root_(root) {}

    bool null() override { return Add(nullptr); }
    bool boolean(bool v) override { return Add(v); }
    bool number_integer(number_integer_t v) override { return Add(v); }
    bool number_unsigned(number_unsigned_t v) override { return Add(v); }
    bool number_float(number_float_t v, const string_t&) override { return Add(v); }
    bool string(string_t& v) override { return Add(v); }
    bool binary(binary_t& v) override { return Add(Json::binary(v)); }
    bool start_object(std::size_t) override { return Open(Json::object()); }
    bool key(string_t& k) override {
        Frame& f = frames_.back();
        f.key = k;
        f.keyOpen = true;
        if (!f.keys.insert(k).second) {
            place_ = Pointer();
            message_ = "duplicate key";
            return false;
        }
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(Json::array()); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string& token, const Json::exception& e) override {
        if (dynamic_cast<const Json::out_of_range*>(&e) != nullptr) {
            place_ = Pointer();
            message_ = "number " + token + " is out of range";
        } else {
            // The library's text names the line and column after its own prefix; the place is
            // where reading stopped, so a cut description says which value it ends in.
            const std::string what = e.what();
            const std::size_t at = what.find("parse error");
            place_ = Pointer();
            message_ = at == std::string::npos ? what : what.substr(at);
            // The library quotes the whole token it was reading, which may be most of the file.
            const std::string lastRead = "; last read: '";
            const std::size_t quote = message_.find(lastRead);
            if (quote != std::string::npos && message_.size() - quote > lastRead.size() + kShown + 1)
                message_ = message_.substr(0, quote + lastRead.size() + kShown) + "'... (" + std::to_string(token.size()) +
                           " bytes)";
        }
        return false;
    }

    // "place: message", or the message alone when it carries its own position.
    std::string Error() const { return place_.empty() ? message_ : ShownPlace(place_) + ": " + message_; }

private:
    static constexpr std::size_t kMaxDepth = 64;

    struct Frame {
        Json* value;
        std::string key;
        std::set<std::string> keys;
        bool keyOpen = false;  // the key's value is not read yet
    };

    // The pointer of the value being read now.
    std::string Pointer() const {
        std::string out;
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            const Frame& f = frames_[i];
            if (f.value->is_object()) {
                if (f.keyOpen || i + 1 < frames_.size()) out += "/" + Segment(f.key);
            } else {
                const std::size_t size = f.value->size();
                out += "/" + std::to_string(i + 1 == frames_.size() ? size : size - 1);
            }
        }
        return out.empty() ? "/" : out;
    }

    Json* Place(Json&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& f = frames_.back();
        if (f.value->is_array()) {
            f.value->push_back(std::move(v));
            return &f.value->back();
        }
        f.keyOpen = false;
        Json& slot = (*f.value)[f.key];
        slot = std::move(v);
        return &slot;
    }
    bool Add(Json&& v) {
        Place(std::move(v));
        return true;
    }
    bool Open(Json&& container) {
        // Descriptions nest a few levels; a deep one would only cost memory.
        if (frames_.size() >= kMaxDepth) {
            place_ = Pointer();
            message_ = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        frames_.push_back(Frame{Place(std::move(container)), std::string(), {}});
        return true;
    }
    bool Close() {
        frames_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Frame> frames_;
    std::string place_;
    std::string message_;
};

}  // namespace

JsonNode::JsonNode(const Json& json, std::string place) : json_(&json), place_(std::move(place)) {
    if (!json_->is_object()) Fail("expected an object");
}

void JsonNode::Fail(const std::string& message) const { throw JsonError{ShownPlace(place_), message}; }

void JsonNode::Fail(const std::string& key, const std::string& message) const { throw JsonError{Place(key), message}; }

void JsonNode::Fail(const std::string& key, std::size_t index, const std::string& message) const {
    throw JsonError{Place(key) + "/" + std::to_string(index), message};
}

std::string JsonNode::Place(const std::string& key) const { return place_ + "/" + Segment(key); }

bool JsonNode::Has(const std::string& key) {
    used_.insert(key);
    return json_->contains(key);
}

const Json& JsonNode::At(const std::string& key) {
    used_.insert(key);
    return json_->at(key);
}

uint64_t JsonNode::Number(const std::string& key, uint64_t max, uint64_t fallback) {
    if (!Has(key)) return fallback;
    const Json& v = At(key);
    uint64_t n = 0;
    if (v.is_number_unsigned()) {
        n = v.get<uint64_t>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (!ParseNumber(s, n)) Fail(key, "expected a number, got " + Quoted(s));
    } else {
        Fail(key, "expected a non-negative integer or a \"0x\" hex text");
    }
    if (n > max) Fail(key, "value " + std::to_string(n) + " is above " + std::to_string(max));
    return n;
}

uint64_t JsonNode::RequiredNumber(const std::string& key, uint64_t max) {
    if (!Has(key)) Fail(key, "missing");
    return Number(key, max, 0);
}

std::string JsonNode::Text(const std::string& key, std::size_t maxLength, const std::string& fallback) {
    if (!Has(key)) return fallback;
    const Json& v = At(key);
    if (!v.is_string()) Fail(key, "expected a text");
    std::string s = v.get<std::string>();
    if (s.size() > maxLength) Fail(key, "text longer than " + std::to_string(maxLength) + " bytes");
    return s;
}

std::string JsonNode::Choice(const std::string& key, const std::set<std::string>& allowed, const std::string& fallback) {
    std::string s = Text(key, 64, fallback);
    if (!allowed.count(s)) {
        std::string list;
        for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
        Fail(key, Quoted(s) + " is not one of " + list);
    }
    return s;
}

bool JsonNode::Flag(const std::string& key, bool fallback) {
    if (!Has(key)) return fallback;
    const Json& v = At(key);
    if (!v.is_boolean()) Fail(key, "expected true or false");
    return v.get<bool>();
}

bool JsonNode::HexInto(const std::string& key, uint8_t* out, std::size_t n) {
    if (!Has(key)) return false;
    const Json& v = At(key);
    if (!v.is_string() || !ParseHex(v.get<std::string>(), out, n))
        Fail(key, "expected " + std::to_string(2 * n) + " hexadecimal digits");
    return true;
}

std::size_t JsonNode::HexPrefix(const std::string& key, uint8_t* out, std::size_t capacity) {
    if (!Has(key)) return 0;
    const Json& v = At(key);
    const std::string s = v.is_string() ? v.get<std::string>() : std::string();
    if (!v.is_string() || s.size() % 2 != 0 || s.size() > 2 * capacity || !ParseHex(s, out, s.size() / 2))
        Fail(key, "expected at most " + std::to_string(capacity) + " bytes as hexadecimal digits");
    return s.size() / 2;
}

std::vector<uint64_t> JsonNode::Numbers(const std::string& key, uint64_t max) {
    std::vector<uint64_t> out;
    if (!Has(key)) return out;
    const Json& list = At(key);
    if (!list.is_array()) Fail(key, "expected an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_number_unsigned() || list[i].get<uint64_t>() > max)
            Fail(key, i, "expected a number 0 to " + std::to_string(max));
        out.push_back(list[i].get<uint64_t>());
    }
    return out;
}

std::vector<std::string> JsonNode::Texts(const std::string& key, std::size_t maxLength) {
    std::vector<std::string> out;
    if (!Has(key)) return out;
    const Json& list = At(key);
    if (!list.is_array()) Fail(key, "expected an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_string() || list[i].get<std::string>().size() > maxLength)
            Fail(key, i, "expected a text of at most " + std::to_string(maxLength) + " bytes");
        out.push_back(list[i].get<std::string>());
    }
    return out;
}

JsonNode JsonNode::Object(const std::string& key) { return JsonNode(At(key), Place(key)); }

std::vector<JsonNode> JsonNode::Objects(const std::string& key) {
    std::vector<JsonNode> out;
    if (!Has(key)) return out;
    const Json& list = At(key);
    if (!list.is_array()) Fail(key, "expected an array");
    for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i], Place(key) + "/" + std::to_string(i));
    return out;
}

std::vector<std::string> JsonNode::Keys() const {
    std::vector<std::string> keys;
    for (auto it = json_->begin(); it != json_->end(); ++it) keys.push_back(it.key());
    return keys;
}

void JsonNode::Done() const {
    for (auto it = json_->begin(); it != json_->end(); ++it)
        if (!used_.count(it.key())) Fail(it.key(), "unknown key");
}

bool JsonNode::ParseNumber(const std::string& s, uint64_t& out) {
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

bool JsonNode::ParseHex(const std::string& s, uint8_t* out, std::size_t n) {
    if (s.size() != 2 * n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const int hi = Digit(s[2 * i]), lo = Digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

bool ReadJson(const std::string& text, const std::string& source, const std::function<void(JsonNode&)>& read,
              std::string& error) {
    try {
        Json root;
        StrictBuilder builder(root);
        if (!Json::sax_parse(text, &builder)) {
            error = source + ": " + builder.Error();
            return false;
        }
        JsonNode top(root, "");
        read(top);
        return true;
    } catch (const JsonError& e) {
        error = source + ": " + e.place + ": " + e.message;
    } catch (const std::exception& e) {
        // Whatever else fails while reading (the JSON library, an allocation) is the
        // description's error too, never the caller's crash.
        error = source + ": " + e.what();
    }
    return false;
}

bool ReadJsonFile(const std::string& path, const std::function<void(JsonNode&)>& read, std::string& error) {
    // Without blocking on a pipe, and only a regular file: a device or a pipe could feed
    // the reader without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": cannot be opened";
        return false;
    }
    const std::string tooLarge = path + ": larger than " + std::to_string(kMaxJsonFileBytes) + " bytes";
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxJsonFileBytes) {
        ::close(fd);
        error = tooLarge;
        return false;
    }
    // The file may grow while it is read: never more than the bound.
    std::string text(kMaxJsonFileBytes + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = ::read(fd, &text[size], text.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            error = path + ": cannot be read";
            return false;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (size > kMaxJsonFileBytes) {
        error = tooLarge;
        return false;
    }
    text.resize(size);
    return ReadJson(text, path, read, error);
}

}  // namespace Sim
