/*
 * Carries device records from native threads into a Java method. Make resolves the method and pins
 * the object with a global reference; each call then gets its thread's environment, wraps the
 * record in a peer and calls the method. Copies share one Target, and whichever thread drops the
 * last copy deletes the reference. A thread attached by a call stays attached until
 * DetachCurrentThread runs on it.
 */
#include "java/JavaEventCallback.h"

#include "java/JniHelper.h"

namespace Java {

namespace {
constexpr jint kVersion = JNI_VERSION_1_8;

// The thread's environment, attaching it when needed; attached tells whether this call did.
// Engine threads attach as daemon threads: a program may end while a monitor still runs.
JNIEnv* Environment(JavaVM* vm, bool& attached) {
    attached = false;
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    const jint got = vm->GetEnv(reinterpret_cast<void**>(&env), kVersion);
    if (got == JNI_OK) return env;
    if (got != JNI_EDETACHED) return nullptr;
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    attached = true;
    return env;
}
}  // namespace

std::unique_ptr<JavaEventCallback> JavaEventCallback::Make(JNIEnv* env, jobject callback) {
    if (!callback) return nullptr;
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || !vm) return nullptr;
    jclass cls = env->GetObjectClass(callback);
    if (!cls) return nullptr;
    jmethodID method = env->GetMethodID(cls, "NewEvent", "(Lkilnmod/JDevice;)V");
    env->DeleteLocalRef(cls);
    if (env->ExceptionCheck() || !method) return nullptr;
    // The global reference also keeps the object's class loaded, which the stored method ID needs
    // to stay valid.
    jobject global = env->NewGlobalRef(callback);
    if (!global) return nullptr;
    auto target = std::make_shared<Target>();
    target->vm = vm;
    target->callback = global;
    target->method = method;
    return std::unique_ptr<JavaEventCallback>(new JavaEventCallback(std::move(target)));
}

JavaEventCallback::Target::~Target() {
    bool attached = false;
    JNIEnv* env = Environment(vm, attached);
    if (!env) return;
    env->DeleteGlobalRef(callback);
    // Undoes only an attachment made here; a thread that was already attached keeps its own.
    if (attached) vm->DetachCurrentThread();
}

void JavaEventCallback::operator()(const Core::DevicePtr& record) const {
    bool attached = false;  // an engine thread stays attached until it ends
    JNIEnv* env = Environment(target_->vm, attached);
    if (!env || !record) return;
    // An engine thread does not return to Java between events, so without this frame its local
    // references would pile up.
    if (env->PushLocalFrame(8) != 0) {
        env->ExceptionClear();
        return;
    }
    JniHelper helper(env);
    jobject peer = helper.DevicePeer(record);
    if (peer) env->CallVoidMethod(target_->callback, target_->method, peer);
    // No Java caller is there to receive an exception, and a pending one would upset the next
    // event's JNI calls.
    if (env->ExceptionCheck()) env->ExceptionClear();
    env->PopLocalFrame(nullptr);
}

void JavaEventCallback::DetachCurrentThread() {
    JavaVM* vm = TheJavaVm();
    if (!vm) return;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), kVersion) == JNI_OK) vm->DetachCurrentThread();
}

}  // namespace Java
