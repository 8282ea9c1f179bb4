#include "platform/NamedMutex.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A named mutex is a set of lock files in one machine-wide directory. Every handle holds a
// shared flock on "<name>.open", so the mutex exists while any handle anywhere is open: a fresh
// descriptor that gets LOCK_EX on it proves there is none. The test and the conversion of that
// exclusive lock to the handle's shared one happen under LOCK_EX on "<name>.guard", so two
// creators never both see a new mutex. The kernel drops the locks of a process that dies.
// Ownership cannot be observed from other processes (there is no wait), so it is the handle's
// own flag, and, as on Windows, it belongs to the thread that took it: another thread's release
// fails. The files are never removed: unlinking a lock file races with its next opener.

namespace Platform {
namespace {

constexpr const char* kDefaultDirectory = "/tmp/.kiln-named-mutex";

struct LinuxMutex {
    int openFd;
    std::atomic<bool> owned;
    std::thread::id owner;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

MutexError ErrorOf(int error) {
    return (error == EACCES || error == EPERM) ? MutexError::AccessDenied : MutexError::Other;
}

bool Lock(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The name as one file name of the directory: no separator, so it cannot leave the directory.
std::string FileBase(const std::string& name) {
    std::string base = name;
    for (char& c : base) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == '-';
        if (!safe) c = '_';
    }
    return base;
}

// Shared by every user of the machine, like /tmp itself.
int OpenDirectory() {
    const char* configured = std::getenv("KILN_MUTEX_DIR");
    const char* path = (configured != nullptr && *configured != '\0') ? configured : kDefaultDirectory;
    const bool created = mkdir(path, 0777) == 0;
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && created) fchmod(fd, 01777);
    return fd;
}

// Read access is enough for flock. Opening without O_CREAT first lets a file made by another
// user be shared in a sticky directory; links and anything but a plain file are refused.
int OpenLockFile(int directory, const std::string& file) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = openat(directory, file.c_str(), flags);
    if (fd < 0 && errno == ENOENT) fd = openat(directory, file.c_str(), flags | O_CREAT, 0644);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

MutexCreateResult CreateNamedMutex(const std::string& name, bool initialOwner) {
    if (name.empty()) return {nullptr, MutexError::Other};
    const std::string base = FileBase(name);
    const FileDescriptor directory(OpenDirectory());
    if (!directory) return {nullptr, ErrorOf(errno)};
    const FileDescriptor guard(OpenLockFile(directory.get(), base + ".guard"));
    if (!guard) return {nullptr, ErrorOf(errno)};
    if (!Lock(guard.get(), LOCK_EX)) return {nullptr, MutexError::Other};

    FileDescriptor openLock(OpenLockFile(directory.get(), base + ".open"));
    if (!openLock) return {nullptr, ErrorOf(errno)};
    bool exists = false;
    if (!Lock(openLock.get(), LOCK_EX | LOCK_NB)) {
        if (errno != EWOULDBLOCK) return {nullptr, MutexError::Other};
        exists = true;
    }
    if (!Lock(openLock.get(), LOCK_SH)) return {nullptr, MutexError::Other};
    auto* mutex = new LinuxMutex{openLock.release(), {!exists && initialOwner}, std::this_thread::get_id()};
    return {mutex, exists ? MutexError::AlreadyExists : MutexError::None};
}

bool ReleaseNamedMutex(void* handle) {
    if (handle == nullptr) return false;
    auto* mutex = static_cast<LinuxMutex*>(handle);
    if (mutex->owner != std::this_thread::get_id()) return false;
    return mutex->owned.exchange(false);
}

MutexProbe ProbeNamedMutex(const std::string& name) {
    if (name.empty()) return MutexProbe::Failed;
    const std::string base = FileBase(name);
    const FileDescriptor directory(OpenDirectory());
    if (!directory) return errno == EACCES || errno == EPERM ? MutexProbe::AccessDenied : MutexProbe::Failed;
    const FileDescriptor guard(OpenLockFile(directory.get(), base + ".guard"));
    if (!guard) return errno == EACCES || errno == EPERM ? MutexProbe::AccessDenied : MutexProbe::Failed;
    if (!Lock(guard.get(), LOCK_EX)) return MutexProbe::Failed;
    const FileDescriptor openLock(
        openat(directory.get(), (base + ".open").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!openLock) {
        if (errno == ENOENT) return MutexProbe::Absent;  // never made on this machine
        return errno == EACCES || errno == EPERM ? MutexProbe::AccessDenied : MutexProbe::Failed;
    }
    // Under the guard no handle can appear meanwhile; the exclusive lock ends with the descriptor.
    if (Lock(openLock.get(), LOCK_EX | LOCK_NB)) return MutexProbe::Absent;
    return errno == EWOULDBLOCK ? MutexProbe::Exists : MutexProbe::Failed;
}

void CloseNamedMutex(void* handle) {
    if (handle == nullptr) return;
    auto* mutex = static_cast<LinuxMutex*>(handle);
    close(mutex->openFd);
    delete mutex;
}

}  // namespace Platform
