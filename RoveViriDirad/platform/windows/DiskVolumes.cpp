// Disk, volume and mount-point queries on Windows. The volume functions are looked up in the
// kernel library at run time, since older systems lack them.
#include "platform/DiskVolumes.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <vector>

namespace Platform {
namespace {

using VolumeNameForMountPointFn = BOOL(WINAPI*)(LPCSTR, LPSTR, DWORD);
using FindFirstVolumeFn = HANDLE(WINAPI*)(LPSTR, DWORD);
using FindNextVolumeFn = BOOL(WINAPI*)(HANDLE, LPSTR, DWORD);
using FindVolumeCloseFn = BOOL(WINAPI*)(HANDLE);
using FindFirstMountPointFn = HANDLE(WINAPI*)(LPCSTR, LPSTR, DWORD);

// The addresses as the kernel library gave them; null for a function it lacks.
struct Found {
    // The types are shared where signatures match: the mount-point close and next functions use
    // the FindVolumeClose and FindNextVolume types.
    VolumeNameForMountPointFn volumeName = nullptr;
    FindVolumeCloseFn mountPointClose = nullptr;
    FindFirstMountPointFn firstMountPoint = nullptr;
    FindNextVolumeFn nextMountPoint = nullptr;
    FindFirstVolumeFn firstVolume = nullptr;
    FindNextVolumeFn nextVolume = nullptr;
    FindVolumeCloseFn volumeClose = nullptr;
};

// Gives null both for a missing module and for a missing export, so callers have one test for an
// unavailable function. The cast goes through void (*)() because GCC-style compilers warn about a
// direct cast between unlike function types.
template <class Fn>
Fn Lookup(HMODULE kernel, const char* name) {
    if (kernel == nullptr) return nullptr;
    FARPROC p = GetProcAddress(kernel, name);
    return p == nullptr ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

// The lookup runs once, on first use, and the result is constant afterwards. kernel32.dll is
// already loaded in every Win32 process, so GetModuleHandleA suffices; it adds no reference, and
// nothing has to be freed.
const Found& Functions() {
    static const Found found = [] {
        Found f;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        f.volumeName = Lookup<VolumeNameForMountPointFn>(kernel, "GetVolumeNameForVolumeMountPointA");
        f.mountPointClose = Lookup<FindVolumeCloseFn>(kernel, "FindVolumeMountPointClose");
        f.firstMountPoint = Lookup<FindFirstMountPointFn>(kernel, "FindFirstVolumeMountPointA");
        f.nextMountPoint = Lookup<FindNextVolumeFn>(kernel, "FindNextVolumeMountPointA");
        f.firstVolume = Lookup<FindFirstVolumeFn>(kernel, "FindFirstVolumeA");
        f.nextVolume = Lookup<FindNextVolumeFn>(kernel, "FindNextVolumeA");
        f.volumeClose = Lookup<FindVolumeCloseFn>(kernel, "FindVolumeClose");
        return f;
    }();
    return found;
}

// The Win32 search functions report failure as INVALID_HANDLE_VALUE, which is -1 and not null.
// Turning it into null lets callers test a search like a plain pointer.
VolumeSearch AsSearch(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : static_cast<VolumeSearch>(h); }

// This and the wrappers below call the found address without a null test. That holds because
// GetVolumeFunctions publishes a wrapper only when its address was found, so a new wrapper needs
// the same condition there.
bool VolumeName(const char* path, char* name, uint32_t size) { return Functions().volumeName(path, name, size) != FALSE; }
VolumeSearch FirstVolume(char* name, uint32_t size) { return AsSearch(Functions().firstVolume(name, size)); }
bool NextVolume(VolumeSearch s, char* name, uint32_t size) {
    return Functions().nextVolume(static_cast<HANDLE>(s), name, size) != FALSE;
}
bool VolumeClose(VolumeSearch s) { return Functions().volumeClose(static_cast<HANDLE>(s)) != FALSE; }
VolumeSearch FirstMountPoint(const char* root, char* folder, uint32_t size) {
    return AsSearch(Functions().firstMountPoint(root, folder, size));
}
bool NextMountPoint(VolumeSearch s, char* folder, uint32_t size) {
    return Functions().nextMountPoint(static_cast<HANDLE>(s), folder, size) != FALSE;
}
bool MountPointClose(VolumeSearch s) { return Functions().mountPointClose(static_cast<HANDLE>(s)) != FALSE; }

}  // namespace

uint32_t QueryDosDeviceNames(char* buffer, uint32_t size, bool& tooSmall) {
    tooSmall = false;
    // A null device name asks for all device names, written one after another, each ended by a
    // null character, with one more null at the end. The result is the number of characters
    // stored.
    const DWORD n = QueryDosDeviceA(nullptr, buffer, size);
    // The last error is read only after a zero result, since a successful call need not reset it.
    // Zero with tooSmall false therefore means a failure that a larger buffer would not cure.
    if (n == 0) tooSmall = GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    return n;
}

// Bit 0 stands for A:, bit 1 for B: and so on; a mask of 12 means C: and D:.
uint32_t LogicalDriveMask() { return GetLogicalDrives(); }

bool HasVolumeManagement() {
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    // GetVersionExA rejects a structure whose size field is not set. Major version 5 is Windows
    // 2000, the first with these volume functions.
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) != FALSE && version.dwMajorVersion >= 5;
}

ExtentAnswer QueryVolumeDiskExtents(const std::string& volume, uint32_t bufferSize, std::vector<DiskExtent>& extents,
                                    uint32_t& count) {
    // Both outputs are reset before the first return, so a failed call leaves no extents from an
    // earlier query.
    extents.clear();
    count = 0;
    // The structure already includes one extent, 32 bytes in all. This minimum also keeps the
    // subtraction that computes room below from wrapping around.
    if (bufferSize < sizeof(VOLUME_DISK_EXTENTS)) return ExtentAnswer::Failed;
    HANDLE h = CreateFileA(volume.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ExtentAnswer::Failed;
    // DISK_EXTENT holds 64-bit fields: keep the buffer aligned for them.
    std::vector<LONGLONG> storage((bufferSize + sizeof(LONGLONG) - 1) / sizeof(LONGLONG), 0);
    VOLUME_DISK_EXTENTS* answer = reinterpret_cast<VOLUME_DISK_EXTENTS*>(storage.data());
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, answer, bufferSize, &returned,
                                    nullptr);
    // The error is saved before CloseHandle, which may overwrite it.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    if (!ok) {
        // The buffer starts zeroed, so a count the system did not write reads as none.
        if (error != ERROR_MORE_DATA || answer->NumberOfDiskExtents == 0) return ExtentAnswer::Failed;
        // The count is the number of extents the volume has, while extents stays empty, so the
        // caller can size a larger buffer and ask again.
        count = answer->NumberOfDiskExtents;
        return ExtentAnswer::MoreData;
    }
    // The extents start at byte 8 and take 24 bytes each, so a buffer of 56 bytes has room for (56
    // - 8) / 24 = 2.
    const std::size_t room = (bufferSize - offsetof(VOLUME_DISK_EXTENTS, Extents)) / sizeof(DISK_EXTENT);
    // A reply shorter than the header counts as no extents; without this test the unsigned
    // subtraction would wrap to a huge number.
    const std::size_t delivered = returned < offsetof(VOLUME_DISK_EXTENTS, Extents)
                                      ? 0
                                      : (returned - offsetof(VOLUME_DISK_EXTENTS, Extents)) / sizeof(DISK_EXTENT);
    // The reported count is trusted only as far as the buffer reaches and the system wrote. A
    // count of 2 in a 56-byte buffer with 32 bytes returned gives room 2, delivered 1, and so one
    // extent.
    std::size_t n = answer->NumberOfDiskExtents;
    if (n > room) n = room;
    if (n > delivered) n = delivered;
    for (std::size_t i = 0; i < n; ++i) {
        DiskExtent e;
        e.diskNumber = answer->Extents[i].DiskNumber;
        e.startingOffset = static_cast<uint64_t>(answer->Extents[i].StartingOffset.QuadPart);
        e.length = static_cast<uint64_t>(answer->Extents[i].ExtentLength.QuadPart);
        extents.push_back(e);
    }
    // Reports the extents copied, so on Done it equals extents.size() even when the system's own
    // count was larger.
    count = static_cast<uint32_t>(n);
    return ExtentAnswer::Done;
}

// An entry is assigned only when the kernel library has the function behind it; the others keep
// the default that VolumeFunctions gives them. Built once and shared, like the addresses it
// depends on.
const VolumeFunctions& GetVolumeFunctions() {
    static const VolumeFunctions table = [] {
        const Found& f = Functions();
        VolumeFunctions t;
        if (f.volumeName) t.volumeNameForMountPoint = VolumeName;
        if (f.firstVolume) t.findFirstVolume = FirstVolume;
        if (f.nextVolume) t.findNextVolume = NextVolume;
        if (f.volumeClose) t.findVolumeClose = VolumeClose;
        if (f.firstMountPoint) t.findFirstVolumeMountPoint = FirstMountPoint;
        if (f.nextMountPoint) t.findNextVolumeMountPoint = NextMountPoint;
        if (f.mountPointClose) t.findVolumeMountPointClose = MountPointClose;
        return t;
    }();
    return table;
}

}  // namespace Platform
