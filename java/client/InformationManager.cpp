// Natives of kilnclient.InformationManager: the library's init status, asked as the engine
// asks it, and the simulated library's reason for refusing its host description.
#include "access/quillon.h"

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

// Only the simulated library has it; over any other library the reference stays null.
extern "C" __attribute__((weak)) uint32_t QuillonSimHostError(char* buffer, uint32_t capacity);

namespace {

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::vector<jchar> Utf16(const std::string& s) {
    std::vector<jchar> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool valid = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; valid && k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            valid = (t >> 6) == 2;
            cp = cp << 6 | (t & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= least[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.push_back(static_cast<jchar>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<jchar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<jchar>(cp));
        }
        i += n;
    }
    return out;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_kilnclient_InformationManager_initStatus(JNIEnv*, jclass) {
    return static_cast<jint>(QuillonInitStatus());
}

JNIEXPORT jstring JNICALL Java_kilnclient_InformationManager_hostError(JNIEnv* env, jclass) {
    std::string error;
    if (&QuillonSimHostError != nullptr) {
        const uint32_t length = QuillonSimHostError(nullptr, 0);
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        QuillonSimHostError(buffer.data(), static_cast<uint32_t>(buffer.size()));
        error.assign(buffer.data());
    }
    const std::vector<jchar> text = Utf16(error);
    return env->NewString(text.data(), static_cast<jsize>(text.size()));
}

}  // extern "C"
