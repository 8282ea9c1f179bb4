#pragma once
// The strict JSON reader of the simulator's descriptions: one object at a time, each value
// read by key with its type and bounds checked, and every key of an object read, so a
// misspelt key is an error rather than a silent default. Errors name their place as a JSON
// pointer ("/controllers/0/slot").
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Sim {

// A rejected description: where and why. Thrown by JsonNode and caught by ReadJson only.
struct JsonError {
    std::string place;
    std::string message;
};

class JsonNode {
public:
    JsonNode(const nlohmann::json& json, std::string place);

    [[noreturn]] void Fail(const std::string& message) const;
    [[noreturn]] void Fail(const std::string& key, const std::string& message) const;
    [[noreturn]] void Fail(const std::string& key, std::size_t index, const std::string& message) const;
    std::string Place(const std::string& key) const;

    bool Has(const std::string& key);
    // A non-negative integer, or a decimal or "0x" hexadecimal text, at most `max`.
    uint64_t Number(const std::string& key, uint64_t max, uint64_t fallback);
    uint64_t RequiredNumber(const std::string& key, uint64_t max);
    std::string Text(const std::string& key, std::size_t maxLength, const std::string& fallback);
    std::string Choice(const std::string& key, const std::set<std::string>& allowed, const std::string& fallback);
    bool Flag(const std::string& key, bool fallback);
    // Exactly 2 * N hexadecimal digits.
    template <std::size_t N>
    std::array<uint8_t, N> HexBytes(const std::string& key, const std::array<uint8_t, N>& fallback) {
        std::array<uint8_t, N> out = fallback;
        HexInto(key, out.data(), N);
        return out;
    }
    // At most `capacity` bytes as hexadecimal digits into `out`; the count read, 0 when absent.
    std::size_t HexPrefix(const std::string& key, uint8_t* out, std::size_t capacity);
    // An array of numbers, each at most `max`; empty when absent.
    std::vector<uint64_t> Numbers(const std::string& key, uint64_t max);
    // An array of texts, each at most `maxLength` bytes; empty when absent.
    std::vector<std::string> Texts(const std::string& key, std::size_t maxLength);
    // An object value; `key` must be present.
    JsonNode Object(const std::string& key);
    // An array of objects; empty when absent.
    std::vector<JsonNode> Objects(const std::string& key);
    // The keys of this object, in order; each counts as read only when read.
    std::vector<std::string> Keys() const;
    // Every key of the object was read.
    void Done() const;

    static bool ParseNumber(const std::string& s, uint64_t& out);
    static bool ParseHex(const std::string& s, uint8_t* out, std::size_t n);

private:
    const nlohmann::json& At(const std::string& key);
    bool HexInto(const std::string& key, uint8_t* out, std::size_t n);

    const nlohmann::json* json_;
    std::string place_;
    std::set<std::string> used_;
};

// Parses `text` and hands its top-level object to `read`. Syntax errors, a JsonError of the
// reader and any error of the JSON library give false with `error` naming the source and
// the place; nothing `read` built is kept then (it is the caller's to drop).
bool ReadJson(const std::string& text, const std::string& source, const std::function<void(JsonNode&)>& read,
              std::string& error);
// The same for a file, which must be a regular file of at most kMaxJsonFileBytes.
constexpr std::size_t kMaxJsonFileBytes = std::size_t(4) << 20;
bool ReadJsonFile(const std::string& path, const std::function<void(JsonNode&)>& read, std::string& error);

}  // namespace Sim
