#include "java/JniHelper.h"

#include <atomic>
#include <cstring>

namespace Java {

const char* const kDeviceClass = "kilnmod/JDevice";
const char* const kOperationClass = "kilnmod/JDeviceOperation";
const char* const kCapabilityClass = "kilnmod/JCapabilitySource";
const char* const kFactoryClass = "kilnmod/JDeviceFactory";
const char* const kStatusClass = "kilnmod/JStatus";
const char* const kFinderClass = "kilnmod/JDeviceFinder";
const char* const kDeviceIteratorClass = "kilnmod/JDeviceIterator";
const char* const kAttributeIteratorClass = "kilnmod/JAttributeIterator";
const char* const kAttributeClass = "kilnmod/JAttribute";

namespace {

std::atomic<JavaVM*> theVm{nullptr};

struct CachedClass {
    const char* const* name;
    std::atomic<jclass> global;
};
CachedClass cache[] = {
    {&kDeviceClass, {nullptr}},          {&kOperationClass, {nullptr}},      {&kCapabilityClass, {nullptr}},
    {&kFactoryClass, {nullptr}},         {&kStatusClass, {nullptr}},         {&kFinderClass, {nullptr}},
    {&kDeviceIteratorClass, {nullptr}},  {&kAttributeIteratorClass, {nullptr}}, {&kAttributeClass, {nullptr}},
};

jclass Cached(const char* name) {
    for (CachedClass& entry : cache)
        if (std::strcmp(*entry.name, name) == 0) return entry.global.load();
    return nullptr;
}

bool IsCached(jclass cls) {
    for (CachedClass& entry : cache)
        if (cls && entry.global.load() == cls) return true;
    return false;
}

// The length of a well-formed sequence at bytes[i] (modified UTF-8's two-byte NUL included),
// or 0.
std::size_t SequenceLength(const std::string& bytes, std::size_t i) {
    const std::size_t n = bytes.size();
    auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    auto continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
    const unsigned char lead = at(i);
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(i + 1) ? 2 : 0;
    if (lead == 0xC0) return (i + 1 < n && at(i + 1) == 0x80) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(i + 1) || !continuation(i + 2)) return 0;
        if (lead == 0xE0 && at(i + 1) < 0xA0) return 0;  // overlong
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
        if (lead == 0xF0 && at(i + 1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && at(i + 1) > 0x8F) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

void AppendThreeByte(std::string& out, unsigned unit) {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
}

}  // namespace

JavaVM* TheJavaVm() { return theVm.load(); }
void SetTheJavaVm(JavaVM* vm) { theVm.store(vm); }

std::string JniHelper::ToModifiedUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0) {
            out += "\xC0\x80";
            ++i;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (std::size_t length = SequenceLength(bytes, i)) {
            if (length == 4) {
                auto at = [&bytes, i](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k])); };
                const unsigned code =
                    ((at(0) & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
                const unsigned offset = code - 0x10000;
                AppendThreeByte(out, 0xD800 + (offset >> 10));
                AppendThreeByte(out, 0xDC00 + (offset & 0x3FF));
            } else {
                out.append(bytes, i, length);
            }
            i += length;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
            ++i;
        }
    }
    return out;
}

void JniHelper::CacheClasses(JNIEnv* env) {
    for (CachedClass& entry : cache) {
        if (entry.global.load()) continue;
        jclass local = env->FindClass(*entry.name);
        if (!local) {
            env->ExceptionClear();  // found later through the caller's lookup
            continue;
        }
        entry.global.store(static_cast<jclass>(env->NewGlobalRef(local)));
        env->DeleteLocalRef(local);
    }
}

bool JniHelper::Failed() { return env_->ExceptionCheck() == JNI_TRUE; }

jclass JniHelper::FindClass(const char* name) {
    if (jclass cls = Cached(name)) return cls;
    jclass cls = env_->FindClass(name);
    if (Failed()) return nullptr;
    return cls;
}

void JniHelper::Forget(jclass cls) {
    if (cls && !IsCached(cls)) env_->DeleteLocalRef(cls);
}

jmethodID JniHelper::FindMethod(jclass cls, const char* name, const char* signature) {
    if (!cls) return nullptr;
    jmethodID method = env_->GetMethodID(cls, name, signature);
    if (Failed()) return nullptr;
    return method;
}

jfieldID JniHelper::FindField(jobject object, const char* name, const char* signature) {
    if (!object) return nullptr;
    jclass cls = env_->GetObjectClass(object);
    if (!cls) return nullptr;
    jfieldID field = env_->GetFieldID(cls, name, signature);
    const bool failed = Failed();
    env_->DeleteLocalRef(cls);
    return failed ? nullptr : field;
}

int64_t JniHelper::GetLong(jobject object, const char* field) {
    jfieldID id = FindField(object, field, "J");
    if (!id) return 0;
    return static_cast<int64_t>(env_->GetLongField(object, id));
}

void JniHelper::SetLong(jobject object, const char* field, int64_t value) {
    jfieldID id = FindField(object, field, "J");
    if (id) env_->SetLongField(object, id, static_cast<jlong>(value));
}

jobject JniHelper::MakePeer(const char* name, int64_t address) {
    jclass cls = FindClass(name);
    jmethodID constructor = FindMethod(cls, "<init>", "(J)V");
    jobject peer = nullptr;
    if (constructor) {
        peer = env_->NewObject(cls, constructor, static_cast<jlong>(address));
        if (Failed()) peer = nullptr;
    }
    Forget(cls);
    return peer;
}

Handle JniHelper::PeerHandle(jobject peer) {
    Handle handle;
    handle.address = PeerAddress(peer);
    if (handle.address != 0) handle.serial = GetLong(peer, "m_cppSerial");
    return handle;
}

jobject JniHelper::MakePeer(const char* name, const Handle& handle) {
    jobject peer = MakePeer(name, handle.address);
    if (!peer) return nullptr;
    jfieldID serial = FindField(peer, "m_cppSerial", "J");
    if (!serial) {
        env_->DeleteLocalRef(peer);
        return nullptr;
    }
    env_->SetLongField(peer, serial, static_cast<jlong>(handle.serial));
    return peer;
}

jobject JniHelper::MakeIteratorPeer(const char* name, int64_t current, int64_t end) {
    jclass cls = FindClass(name);
    jmethodID constructor = FindMethod(cls, "<init>", "(JJ)V");
    jobject peer = nullptr;
    if (constructor) {
        peer = env_->NewObject(cls, constructor, static_cast<jlong>(current), static_cast<jlong>(end));
        if (Failed()) peer = nullptr;
    }
    Forget(cls);
    return peer;
}

jobject JniHelper::MakeAttribute(const Core::Attribute& attribute) {
    jclass cls = FindClass(kAttributeClass);
    jmethodID constructor = FindMethod(cls, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
    jobject made = nullptr;
    if (constructor) {
        jstring name = ToJava(attribute.first);
        jstring value = name ? ToJava(attribute.second) : nullptr;
        if (name && value) {
            made = env_->NewObject(cls, constructor, name, value);
            if (Failed()) made = nullptr;
        }
        if (name) env_->DeleteLocalRef(name);
        if (value) env_->DeleteLocalRef(value);
    }
    Forget(cls);
    return made;
}

bool JniHelper::ReadAttribute(jobject object, Core::Attribute& attribute) {
    jfieldID nameField = FindField(object, "m_name", "Ljava/lang/String;");
    jfieldID valueField = nameField ? FindField(object, "m_value", "Ljava/lang/String;") : nullptr;
    if (!valueField) return false;
    auto read = [this, object](jfieldID field) {
        auto text = static_cast<jstring>(env_->GetObjectField(object, field));
        std::string bytes = ToBytes(text);
        if (text) env_->DeleteLocalRef(text);
        return bytes;
    };
    attribute.first = read(nameField);
    attribute.second = read(valueField);
    return true;
}

std::string JniHelper::ToBytes(jstring text) {
    if (!text) return std::string();
    const char* chars = env_->GetStringUTFChars(text, nullptr);
    if (!chars) {
        env_->ExceptionClear();  // out of memory: the text reads as empty
        return std::string();
    }
    std::string bytes(chars);
    env_->ReleaseStringUTFChars(text, chars);
    return bytes;
}

jstring JniHelper::ToJava(const std::string& bytes) {
    jstring text = env_->NewStringUTF(ToModifiedUtf8(bytes).c_str());
    if (Failed()) return nullptr;
    return text;
}

}  // namespace Java
