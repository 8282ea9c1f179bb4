/*
 * Wraps JNI lookups, object construction and text conversion for the natives, and keeps
 * process-wide global references to the peer classes. Peers are built by finding the class, then
 * its constructor, then creating the object, with a null from one step passed quietly through the
 * next. Peer fields hold addresses and serials that the live-object registry resolves. Strings go
 * out through ToModifiedUtf8 and come back as the bytes JNI supplies.
 */
#include "java/JniHelper.h"

#include "core/TextCharacters.h"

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

// Compares reference values, not classes: the question is whether this very reference is a cached
// global one, which DeleteLocalRef must not be given.
bool IsCached(jclass cls) {
    for (CachedClass& entry : cache)
        if (cls && entry.global.load() == cls) return true;
    return false;
}

}  // namespace

JavaVM* TheJavaVm() { return theVm.load(); }
void SetTheJavaVm(JavaVM* vm) { theVm.store(vm); }

std::string JniHelper::ToModifiedUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (std::size_t i = 0; i < bytes.size();) {
        const Core::TextCharacter c = Core::ReadCharacter(bytes, i);
        // The loop ends only if ReadCharacter reports a length of at least 1.
        i += c.length;
        if (c.code == 0) {
            // ToJava passes a plain C string, so a real zero byte would cut the text short at this
            // point.
            out += "\xC0\x80";
        } else if (c.code >= 0x10000) {
            // Splits the 20-bit offset into two halves of 10 bits. For U+1F600 the offset is
            // 0xF600, the high half is 0xD800 + 0x3D = 0xD83D and the low half is 0xDC00 + 0x200 =
            // 0xDE00.
            const uint32_t offset = c.code - 0x10000;
            Core::AppendUtf8(out, 0xD800 + (offset >> 10));
            Core::AppendUtf8(out, 0xDC00 + (offset & 0x3FF));
        } else {
            Core::AppendUtf8(out, c.code);
        }
    }
    return out;
}

// FindClass on a natively attached thread has no Java caller and searches the system class loader,
// which may not know the peer classes. Global references taken at load time work on such threads
// too. Entries already filled are left alone, so a repeated call leaks no reference.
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

// Accepts a null class so that callers can chain it after FindClass and test only the method; the
// exception from the class lookup stays pending.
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

// A failed lookup gives 0, the same value as a peer without an object, so the registry lookup that
// follows comes back empty.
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
    // Runs on the failure paths too: a class found locally must be let go even when its
    // constructor is missing.
    Forget(cls);
    return peer;
}

Handle JniHelper::PeerHandle(jobject peer) {
    Handle handle;
    handle.address = PeerAddress(peer);
    // Address 0 names nothing, so its serial is not needed. It may also mean that the address
    // lookup failed, and no further field lookup may run while that exception is pending.
    if (handle.address != 0) handle.serial = GetLong(peer, "m_cppSerial");
    return handle;
}

// The constructor takes only the address, so the serial is stored afterwards. A peer left with
// serial 0 would match no entry, because the registry's serials start at 1; hence the peer is
// dropped when the field is missing.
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
        // The second string is tried only after the first succeeded, since NewStringUTF must not
        // be called with an exception pending.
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

// Both fields are resolved before either is read, so a false result leaves the attribute
// untouched. A null Java string in a field reads as empty text and still counts as success.
bool JniHelper::ReadAttribute(jobject object, Core::Attribute& attribute) {
    jfieldID nameField = FindField(object, "m_name", "Ljava/lang/String;");
    jfieldID valueField = nameField ? FindField(object, "m_value", "Ljava/lang/String;") : nullptr;
    if (!valueField) return false;
    auto read = [this, object](jfieldID field) {
        auto text = static_cast<jstring>(env_->GetObjectField(object, field));
        std::string bytes = ToBytes(text);
        // Freed at once, so that reading many attributes in one native call does not fill the
        // local reference table.
        if (text) env_->DeleteLocalRef(text);
        return bytes;
    };
    attribute.first = read(nameField);
    attribute.second = read(valueField);
    return true;
}

// The bytes stay in modified UTF-8: U+0000 arrives as C0 80, so the copy from a C string is not
// cut there, and a character above U+FFFF arrives as six bytes rather than four.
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
