// The simulated operating system's volumes: the device-name list, drive letters, volume and
// mount-point searches and the disk extents of each volume, from the host's description.
#include "sim/os/Disks.h"

#include "sim/quillon/Library.h"

#include <cstring>
#include <map>
#include <memory>

namespace Sim {
namespace Os {
namespace {

// An open search: the names it hands out, in order.
struct Search {
    std::vector<std::string> items;
    // Index of the name to hand out next. Open sets it to 1, since it has already delivered item 0
    // itself.
    std::size_t next = 0;
};

// Owned here, so a search its caller never closes is still freed with the process.
std::map<const void*, std::unique_ptr<Search>>& OpenSearches() {
    // The key is the address of the Search, which is also the handle the caller receives. The
    // callers reach this table under the library's lock, as the map has no lock of its own.
    static std::map<const void*, std::unique_ptr<Search>> open;
    return open;
}

// Tells a drive root from a folder mount by shape alone: "C:\" passes, "C:\Data\" does not. The
// first character is not checked.
bool IsRoot(const std::string& mount) { return mount.size() == 3 && mount[1] == ':' && mount[2] == '\\'; }

// The size counts the terminating zero, so a name of 5 characters needs 6. When it does not fit,
// nothing is written.
bool CopyName(const std::string& name, char* out, uint32_t size) {
    if (out == nullptr || name.size() + 1 > size) return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// The volume mounted at a path, null when none is.
const Volume* MountedAt(const Host& host, const std::string& path) {
    // The comparison is exact, including case and the trailing backslash; the first match in host
    // order wins.
    for (const Volume& v : host.system.volumes)
        for (const std::string& m : v.mounts)
            if (m == path) return &v;
    return nullptr;
}

// The first name is copied before the search is registered, so an empty list or a short buffer
// gives null and leaves nothing to close.
Platform::VolumeSearch Open(std::vector<std::string> items, char* out, uint32_t size) {
    if (items.empty() || !CopyName(items[0], out, size)) return nullptr;
    auto search = std::make_unique<Search>(Search{std::move(items), 1});
    // Taken before the move below, which empties the owning pointer.
    Search* s = search.get();
    OpenSearches()[s] = std::move(search);
    return s;
}

// The handle is looked up as a key before anything is read through it, so a closed or unknown one
// simply gives false.
bool Next(Platform::VolumeSearch handle, char* out, uint32_t size) {
    auto it = OpenSearches().find(handle);
    if (it == OpenSearches().end()) return false;
    Search* s = it->second.get();
    if (s->next >= s->items.size()) return false;
    if (!CopyName(s->items[s->next], out, size)) return false;
    // Advances only after a successful copy, so a caller whose buffer was too short can ask again
    // and get the same name.
    ++s->next;
    return true;
}

bool Close(Platform::VolumeSearch handle) {
    return OpenSearches().erase(handle) != 0;
}

}  // namespace
}  // namespace Os
}  // namespace Sim

namespace Platform {
namespace SystemDisks {

using namespace Sim;
using namespace Sim::Os;

// Builds a list of zero-terminated names with one more zero at its end, and returns its full
// length. "NUL" and "COM1" alone would take 4 + 5 + 1 = 10 bytes.
uint32_t QueryDosDeviceNames(char* buffer, uint32_t size, bool& tooSmall) {
    tooSmall = false;
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Host* host = lib.CurrentHost();
    if (host == nullptr) return 0;
    RequestLogEntry& e = lib.Begin(Call::DosDevices, 0, 0);
    e.length = size;
    // A fault returns 0 with tooSmall still false, which is how the caller tells a failure from a
    // short buffer.
    if (lib.Match(e) != nullptr) return 0;
    std::vector<std::string> names = {"NUL", "COM1"};
    // Only drive roots become device names, without their backslash: "C:\" is listed as "C:".
    for (const Volume& v : host->system.volumes)
        for (const std::string& m : v.mounts)
            if (IsRoot(m)) names.push_back(m.substr(0, 2));
    // Counts visible drives exactly as DiskPaths does, so the names here agree with the disk
    // paths.
    unsigned disks = 0;
    for (const Controller& c : host->Controllers())
        for (const auto& entry : c.drives)
            if (entry.second.handle != 0) names.push_back("PhysicalDrive" + std::to_string(disks++));
    for (std::size_t i = 0; i < host->system.volumes.size(); ++i)
        names.push_back("HarddiskVolume" + std::to_string(i + 1));
    names.insert(names.end(), host->system.otherDeviceNames.begin(), host->system.otherDeviceNames.end());
    std::string list;
    for (const std::string& n : names) list += n + '\0';
    list += '\0';
    // A null buffer is treated like a short one. The needed size is not returned, so the caller
    // has to grow its buffer and try again.
    if (buffer == nullptr || list.size() > size) {
        tooSmall = true;
        return 0;
    }
    std::memcpy(buffer, list.data(), list.size());
    return static_cast<uint32_t>(list.size());
}

// Bit 0 stands for A, so roots "C:\" and "D:\" give 4 + 8 = 12. Lowercase letters and folder
// mounts set no bit, and without a host the mask is 0.
uint32_t LogicalDriveMask() {
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    uint32_t mask = 0;
    if (Host* host = lib.CurrentHost())
        for (const Volume& v : host->system.volumes)
            for (const std::string& m : v.mounts)
                if (IsRoot(m) && m[0] >= 'A' && m[0] <= 'Z') mask |= 1u << (m[0] - 'A');
    return mask;
}

bool HasVolumeManagement() {
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Host* host = lib.CurrentHost();
    return host != nullptr && host->system.volumeManagement;
}

ExtentAnswer QueryVolumeDiskExtents(const std::string& volume, uint32_t bufferSize, std::vector<DiskExtent>& extents,
                                    uint32_t& count) {
    extents.clear();
    count = 0;
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Host* host = lib.CurrentHost();
    if (host == nullptr) return ExtentAnswer::Failed;
    const std::vector<Volume>& volumes = host->system.volumes;
    // The host's volume names end in a backslash while the caller passes the name without it. The
    // position found also serves as the handle in the log, so a fault can pick one volume.
    std::size_t at = 0;
    while (at < volumes.size() && volumes[at].name != volume + "\\") ++at;
    if (at == volumes.size()) return ExtentAnswer::Failed;
    RequestLogEntry& e = lib.Begin(Call::VolumeExtents, static_cast<uint32_t>(at), 0);
    e.length = bufferSize;
    // Room for one extent is the least accepted. This check also keeps the subtraction further
    // down from wrapping below zero.
    if (lib.Match(e) != nullptr || !volumes[at].opens || bufferSize < kExtentListHeader + kExtentSize)
        return ExtentAnswer::Failed;
    std::vector<DiskExtent> all;
    for (const VolumeExtent& x : volumes[at].extents) {
        unsigned disk = 0;
        // An extent whose logical drive has no disk number yet is left out.
        if (DiskNumberOf(*host, x.controller, x.logicalDrive, disk)) all.push_back(DiskExtent{disk, x.offset, x.length});
    }
    // A volume on no disk (a floppy, a disc) has no extents to tell.
    if (all.empty()) return ExtentAnswer::Failed;
    // Set before the size check, so MoreData tells the caller how many to make room for: with
    // three extents and room for two, count is 3 and extents stays empty.
    count = static_cast<uint32_t>(all.size());
    if (all.size() > (bufferSize - kExtentListHeader) / kExtentSize) return ExtentAnswer::MoreData;
    extents = all;
    return ExtentAnswer::Done;
}

bool VolumeNameForMountPoint(const char* path, char* name, uint32_t size) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Host* host = lib.CurrentHost();
    if (host == nullptr || path == nullptr) return false;
    const Volume* v = MountedAt(*host, path);
    return v != nullptr && CopyName(v->name, name, size);
}

VolumeSearch FindFirstVolume(char* name, uint32_t size) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Host* host = lib.CurrentHost();
    if (host == nullptr) return nullptr;
    RequestLogEntry& e = lib.Begin(Call::VolumeSearch, 0, 0);
    e.length = size;
    if (lib.Match(e) != nullptr) return nullptr;
    std::vector<std::string> names;
    // The names are copied, so a search already open keeps its list even if the host is replaced.
    for (const Volume& v : host->system.volumes) names.push_back(v.name);
    return Open(std::move(names), name, size);
}

// Neither logged nor open to faults; only the start of a volume search is.
bool FindNextVolume(VolumeSearch search, char* name, uint32_t size) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    return Next(search, name, size);
}

bool FindVolumeClose(VolumeSearch search) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    return Close(search);
}

// The root must itself be a mount path of some volume, or the search fails at once.
VolumeSearch FindFirstVolumeMountPoint(const char* root, char* folder, uint32_t size) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    Library& lib = timed.lib;
    Host* host = lib.CurrentHost();
    if (host == nullptr || root == nullptr || MountedAt(*host, root) == nullptr) return nullptr;
    const std::string prefix = root;
    std::vector<std::string> folders;
    // Looks through the mounts of all volumes, because a folder mount is recorded with the volume
    // mounted there and not with the one holding the folder. Under "C:\", the mount "C:\Data\"
    // gives "Data\"; the root itself is skipped for not being longer than the prefix.
    for (const Volume& v : host->system.volumes)
        for (const std::string& m : v.mounts)
            if (m.size() > prefix.size() && m.compare(0, prefix.size(), prefix) == 0) folders.push_back(m.substr(prefix.size()));
    return Open(std::move(folders), folder, size);
}

bool FindNextVolumeMountPoint(VolumeSearch search, char* folder, uint32_t size) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    return Next(search, folder, size);
}

// Both kinds of search live in one table, so closing works just as in FindVolumeClose.
bool FindVolumeMountPointClose(VolumeSearch search) {
    Library::TimedLock timed(&Library::systemNanoseconds);
    return Close(search);
}

}  // namespace SystemDisks
}  // namespace Platform
