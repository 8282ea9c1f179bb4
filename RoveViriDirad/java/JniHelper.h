#pragma once
// The small layer over the calling thread's JNI environment that every native uses. Every call
// that may raise a Java exception is checked; on failure the helper returns null, 0 or the empty
// string and leaves the exception pending for the Java caller.
#include "core/Types.h"
#include "java/LiveObjects.h"

#include <jni.h>

#include <string>

namespace Java {

extern const char* const kDeviceClass;
extern const char* const kOperationClass;
extern const char* const kCapabilityClass;
extern const char* const kFactoryClass;
extern const char* const kStatusClass;
extern const char* const kFinderClass;
extern const char* const kDeviceIteratorClass;
extern const char* const kAttributeIteratorClass;
extern const char* const kAttributeClass;

class JniHelper {
public:
    explicit JniHelper(JNIEnv* env) : env_(env) {}

    JNIEnv* env() const { return env_; }

    // A class by its path: a global reference kept from load, or a local one the caller deletes
    // with Forget. Null with the exception pending when it cannot be found.
    jclass FindClass(const char* name);
    void Forget(jclass cls);
    jmethodID FindMethod(jclass cls, const char* name, const char* signature);
    jfieldID FindField(jobject object, const char* name, const char* signature);

    // A long field of a peer; 0 when the object or the field is missing.
    int64_t GetLong(jobject object, const char* field);
    void SetLong(jobject object, const char* field, int64_t value);
    int64_t PeerAddress(jobject peer) { return GetLong(peer, "m_cppAddress"); }
    // The address and serial a peer of a non-owning kind carries.
    Handle PeerHandle(jobject peer);

    // The live native object a peer of a non-owning kind names, or empty.
    template <class T>
    boost::shared_ptr<T> PeerObject(jobject peer, Kind kind) {
        return LiveObjects::Instance().Find<T>(kind, PeerHandle(peer));
    }
    // The object an owning peer holds, or empty.
    template <class T>
    boost::shared_ptr<T> OwnedObject(jobject peer, Kind kind) {
        return LiveObjects::Instance().FindOwned<T>(kind, PeerAddress(peer));
    }

    // A new peer through its "(J)V" or "(JJ)V" constructor; null when the class or the
    // constructor is missing. A handle's serial goes into the peer's "m_cppSerial" (null, with
    // the lookup's exception pending, when the class lacks it).
    jobject MakePeer(const char* cls, int64_t address);
    jobject MakePeer(const char* cls, const Handle& handle);
    jobject MakeIteratorPeer(const char* cls, int64_t current, int64_t end);

    // A peer of a non-owning kind; address 0 for an empty pointer.
    template <class T>
    jobject RememberedPeer(const char* cls, Kind kind, const boost::shared_ptr<T>& object) {
        return MakePeer(cls, LiveObjects::Instance().Remember(kind, object));
    }
    jobject DevicePeer(const Core::DevicePtr& device) { return RememberedPeer(kDeviceClass, Kind::Device, device); }
    // A peer that owns its object; the object goes again when no peer could be made.
    template <class T>
    jobject OwningPeer(const char* cls, Kind kind, const boost::shared_ptr<T>& object) {
        const int64_t address = LiveObjects::Instance().Adopt(kind, object);
        jobject peer = MakePeer(cls, address);
        if (!peer) LiveObjects::Instance().Release(kind, address);
        return peer;
    }

    jobject MakeAttribute(const Core::Attribute& attribute);
    // False (nothing read) for a null object or missing fields.
    bool ReadAttribute(jobject object, Core::Attribute& attribute);

    // Java text to bytes through modified UTF-8; the empty string when the characters cannot
    // be had.
    std::string ToBytes(jstring text);
    // Bytes to a Java string; null only when the string cannot be made.
    jstring ToJava(const std::string& bytes);

    // The modified UTF-8 form NewStringUTF needs: well-formed UTF-8 sequences (and modified
    // UTF-8's own) stay, four-byte ones become surrogate pairs, NUL becomes C0 80, and any other
    // byte of 0x80 and above is read as Latin-1.
    static std::string ToModifiedUtf8(const std::string& bytes);

    // Caches the peer classes while a Java thread loads the library.
    static void CacheClasses(JNIEnv* env);

private:
    bool Failed();
    JNIEnv* env_;
};

// The process's virtual machine, recorded when the library is loaded.
JavaVM* TheJavaVm();
void SetTheJavaVm(JavaVM* vm);

}  // namespace Java
