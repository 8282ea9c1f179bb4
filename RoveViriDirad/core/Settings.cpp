/*
 * Supplies the process-wide settings: built-in defaults, optionally replaced by values parsed from
 * a text file. Get builds the shared object on first use; LoadFile checks the file before handing
 * its whole text to LoadText. LoadText works on a copy and assigns it back only after the last
 * line has parsed, so a rejected file leaves the previous values whole.
 */
#include "core/Settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Core {

bool AccessKey::SetText(const std::string& text) {
    // The length is tested before anything is written, which is what keeps the old key on failure.
    if (text.size() > kSize) return false;
    // Clearing first pads short texts and removes the tail of a longer earlier key: "abc" gives 61
    // 62 63 and five zero bytes.
    bytes_.fill(0);
    for (std::size_t i = 0; i < text.size(); ++i) bytes_[i] = static_cast<uint8_t>(text[i]);
    return true;
}

AccessKey AccessKey::FromText(const char* text) {
    AccessKey k;
    k.SetText(text);
    return k;
}

bool AccessKey::IsEmpty() const {
    for (uint8_t b : bytes_)
        if (b != 0) return false;
    return true;
}

Settings::Settings()
    : probeKey_(AccessKey::FromText(SettingDefaults::kProbeKey)),
      managementKey_(AccessKey::FromText(SettingDefaults::kManagementKey)),
      nonFibreAdapterMinimumSubsystemId_(SettingDefaults::kNonFibreAdapterMinimumSubsystemId) {}

const Settings& Settings::Get() {
    // A function-local static is initialised once even with concurrent first callers. Later
    // changes to the variable or the file are not picked up.
    static const Settings settings = [] {
        Settings s;
        const char* path = std::getenv("KILN_SETTINGS");
        std::string error;
        if (path != nullptr && *path != '\0' && !s.LoadFile(path, error))
            std::fprintf(stderr, "settings: %s; using the built-in settings\n", error.c_str());
        return s;
    }();
    return settings;
}

namespace {

std::string Trim(const std::string& s) {
    const char* space = " \t\r";
    const std::size_t b = s.find_first_not_of(space);
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// Decimal or "0x" hexadecimal, without the process locale.
bool ParseU32(const std::string& s, uint32_t& out) {
    std::size_t i = 0;
    unsigned base = 10;
    // The size test leaves a bare "0x" to the decimal path, where the x is rejected.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i == s.size()) return false;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        v = v * base + d;
        // Testing after each digit keeps v far from wrapping in 64 bits: 4294967295 passes, while
        // 4294967296 is refused at its last digit. The output is untouched on failure.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool Settings::LoadFile(const std::string& path, std::string& error) {
#ifndef _WIN32
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": cannot be read";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        error = path + ": owned by another user";
        return false;
    }
    // The mask covers the group and other bits: modes 0600 and 0400 pass, 0640 does not.
    if ((st.st_mode & 077) != 0) {
        error = path + ": group or others have access; it must be readable by its owner only";
        return false;
    }
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return LoadText(text.str(), path, error);
}

bool Settings::LoadText(const std::string& text, const std::string& source, std::string& error) {
    Settings next = *this;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string where = source + ": line " + std::to_string(number) + ": ";
        // The comment is cut off before the name and value are split, so a value cannot contain
        // '#'. Trim also removes the '\r' of Windows line ends, which the binary read keeps.
        const std::string content = Trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        // Only the first '=' separates; later ones belong to the value.
        const std::size_t eq = content.find('=');
        if (eq == std::string::npos) {
            error = where + "expected Name = value";
            return false;
        }
        const std::string name = Trim(content.substr(0, eq));
        const std::string value = Trim(content.substr(eq + 1));
        if (name == "ProbeKey" || name == "ManagementKey") {
            AccessKey& key = name == "ProbeKey" ? next.probeKey_ : next.managementKey_;
            // An empty value is accepted and gives the empty key. When a name occurs twice, the
            // later line wins.
            if (!key.SetText(value)) {
                error = where + name + " must be at most 8 characters";
                return false;
            }
        } else if (name == "NonFibreAdapterMinimumSubsystemId") {
            if (!ParseU32(value, next.nonFibreAdapterMinimumSubsystemId_)) {
                error = where + name + " must be a 32-bit number";
                return false;
            }
        } else {
            error = where + "unknown setting \"" + name + "\"";
            return false;
        }
    }
    *this = next;
    return true;
}

}  // namespace Core
