/*
 * Maps physical disks to the Windows volumes on them. The constructor lists the disks, asks each
 * for its identity and files it under that key, then attaches volumes by disk number and mount
 * points by volume name, in that order, because each step searches the records left by the one
 * before. Lookup identifies the device it is given in the same way and copies out what was
 * gathered. The map is filled at construction, so later changes to disks or volumes do not show in
 * it.
 */
#include "access/DriveInfo.h"

#include "access/ScsiCommands.h"
#include "access/WindowsSCSIDevice.h"
#include "core/TextFormat.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

const char kDiskPrefix[] = "\\\\.\\PhysicalDrive";
// The size without the terminator: 17 characters.
constexpr std::size_t kDiskPrefixLength = sizeof kDiskPrefix - 1;
const char kDiskName[] = "PhysicalDrive";  // the device names kept from the system's list
constexpr std::size_t kDiskNameLength = sizeof kDiskName - 1;
constexpr uint32_t kNameBuffer = 260;
// The device-name list is first asked into this much and grown while it does not fit, up to
// the last size.
constexpr uint32_t kDeviceListStart = 65535;
// Sizes double from 65535, so the last one tried is 65535 * 1024 = 67107840 bytes, just under this
// limit.
constexpr uint32_t kDeviceListLimit = 64u << 20;
// Volumes whose extents fill more than this are not believed.
constexpr uint32_t kMaxExtents = 1u << 16;

// The disk number after the prefix: decimal digits only, within 32 bits.
bool DiskNumberOf(const std::string& path, uint32_t& number) {
    // Needs at least one digit and takes at most ten, the length of 4294967295. This also keeps
    // the 64-bit sum below from overflowing.
    if (path.size() <= kDiskPrefixLength || path.size() > kDiskPrefixLength + 10) return false;
    uint64_t n = 0;
    for (std::size_t i = kDiskPrefixLength; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        n = n * 10 + static_cast<unsigned>(path[i] - '0');
    }
    // Ten digits can still be too large: 4294967296 is refused here.
    if (n > 0xFFFFFFFFull) return false;
    number = static_cast<uint32_t>(n);
    return true;
}

// Makes the map key from the first 16 of the 20 identity bytes, as hex text. The constructor and
// Lookup must both use it, or their keys would not match.
bool Identify(SCSIDevice& device, std::string& key) {
    std::array<uint8_t, 20> identity{};
    VolumeIdentification inquiry(identity);
    if (!inquiry.Execute(device)) return false;
    key = BytesToHexString(identity.data(), 16, "");
    return true;
}

// A text out of a system buffer: up to its terminator, never past the buffer.
std::string Terminated(const char* buffer, std::size_t size) {
    // strnlen stops at the buffer size, so a name that fills the buffer without a terminator is
    // still read within bounds.
    return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

std::vector<std::string> ListPhysicalDrives() {
    std::vector<std::string> paths;
    std::vector<char> buffer;
    uint32_t stored = 0;
    for (uint32_t size = kDeviceListStart; size <= kDeviceListLimit; size *= 2) {
        buffer.assign(size, 0);
        bool tooSmall = false;
        stored = Platform::QueryDosDeviceNames(buffer.data(), size, tooSmall);
        // Only a buffer that was too small is worth another round; any other failure ends the loop
        // with nothing stored and gives an empty list.
        if (stored != 0 || !tooSmall) break;
    }
    if (stored == 0) return paths;
    const char* p = buffer.data();
    const char* end = p + std::min<std::size_t>(stored, buffer.size());
    // The list is a run of zero-terminated names closed by an empty one. From C:, PhysicalDrive0
    // and the empty name, only \\.\PhysicalDrive0 is kept.
    while (p < end && *p != '\0') {
        const std::size_t length = strnlen(p, static_cast<std::size_t>(end - p));
        // Only the names kept become texts.
        if (length >= kDiskNameLength && std::memcmp(p, kDiskName, kDiskNameLength) == 0)
            paths.push_back(std::string("\\\\.\\").append(p, length));
        // Steps over the name and its terminator to the next name.
        p += length + 1;
    }
    return paths;
}

WindowsDriveInfo::WindowsDriveInfo(const Platform::VolumeFunctions& functions) {
    for (const std::string& path : ListPhysicalDrives()) {
        PhysicalDiskEntry entry;
        // A name that starts like a disk but does not end in a plain number is passed over.
        if (!DiskNumberOf(path, entry.diskNumber)) continue;
        WindowsSCSIDevice disk(path);
        std::string key;
        // A disk that does not answer the inquiry has no key, so it is left out and Lookup cannot
        // find it.
        if (!Identify(disk, key)) continue;
        entry.address = disk.GetAddress();
        disks_.emplace(key, entry);  // the first disk of an identity stays
    }
    // Without volume management the disks are still known, but with no volumes.
    if (Platform::HasVolumeManagement()) EnumerateVolumes(functions);
}

// Collects all volumes, then their mount points, then sorts. The function pointers can be null, so
// each is tested before its call and its step is skipped when it is missing.
void WindowsDriveInfo::EnumerateVolumes(const Platform::VolumeFunctions& f) {
    if (f.findFirstVolume != nullptr) {
        // The volumes of the floppy drives are left alone: opening one would wake the drive.
        std::vector<std::string> floppies;
        if (f.volumeNameForMountPoint != nullptr)
            for (const char* root : {"A:\\", "B:\\"}) {
                char name[kNameBuffer] = {};
                if (f.volumeNameForMountPoint(root, name, sizeof name)) floppies.push_back(Terminated(name, sizeof name));
            }
        char name[kNameBuffer] = {};
        Platform::VolumeSearch search = f.findFirstVolume(name, sizeof name);
        if (search != nullptr) {
            bool more = true;
            while (more) {
                const std::string volume = Terminated(name, sizeof name);
                if (std::find(floppies.begin(), floppies.end(), volume) == floppies.end()) AddVolume(volume);
                // Cleared so that nothing of the previous volume's name remains behind a shorter
                // one.
                std::memset(name, 0, sizeof name);
                more = f.findNextVolume != nullptr && f.findNextVolume(search, name, sizeof name);
            }
            // Reached on every way out of the loop, so the search handle is released once.
            if (f.findVolumeClose != nullptr) f.findVolumeClose(search);
        }
    }
    // Must come after the volumes are added, since mount points are written into existing records
    // only.
    AssignMountPoints(f);
    for (auto& disk : disks_) {
        std::vector<VolumeRecord>& v = disk.second.volumes;
        std::stable_sort(v.begin(), v.end(),
                         [](const VolumeRecord& a, const VolumeRecord& b) { return a.startOffset < b.startOffset; });
        // Numbers a disk's volumes from 0 by position on the disk: starts of 500, 100 and 300 get
        // the indexes 2, 0 and 1.
        for (std::size_t i = 0; i < v.size(); ++i) v[i].index = static_cast<uint32_t>(i);
    }
}

void WindowsDriveInfo::AddVolume(const std::string& name) {
    if (name.empty() || name.back() != '\\') return;
    // Windows opens the volume device by its name without the trailing backslash; with it, the
    // name means the root folder. The record keeps the backslash, because Assign compares it with
    // names that end in one.
    const std::string path = name.substr(0, name.size() - 1);
    std::vector<Platform::DiskExtent> extents;
    uint32_t count = 0;
    Platform::ExtentAnswer answer = Platform::QueryVolumeDiskExtents(path, kExtentBufferSize, extents, count);
    // A volume of more extents than the buffer holds is asked again with room for all of them.
    if (answer == Platform::ExtentAnswer::MoreData && count > 0 && count <= kMaxExtents)
        answer = Platform::QueryVolumeDiskExtents(
            path, Platform::kExtentListHeader + count * Platform::kExtentSize, extents, count);
    // A volume whose extents cannot be read, or that has none, is left out.
    if (answer != Platform::ExtentAnswer::Done || extents.empty()) return;
    // The first extent alone decides the disk, the offset and the length, so a volume that spans
    // several disks is listed once, under the disk of its first extent.
    const Platform::DiskExtent& first = extents.front();
    for (auto& disk : disks_) {
        if (disk.second.diskNumber != first.diskNumber) continue;
        VolumeRecord r;
        r.volumeName = name.substr(0, kVolumeNameLength);
        r.startOffset = first.startingOffset;
        r.length = first.length;
        disk.second.volumes.push_back(r);
        // One record is enough, so the search ends here. A volume on a disk that is not in the map
        // adds nothing.
        return;
    }
}

void WindowsDriveInfo::AssignMountPoints(const Platform::VolumeFunctions& f) {
    const uint32_t letters = Platform::LogicalDriveMask();
    // Bit n stands for the letter 'A' + n; starting at 2 leaves out A and B. A mask of 0x0C gives
    // C and D.
    for (int n = 2; n < 26; ++n) {
        if (!(letters & (1u << n))) continue;
        const std::string root = std::string(1, static_cast<char>('A' + n)) + ":\\";
        // The drive root goes first and its mounted folders follow.
        Assign(f, root);
        if (f.findFirstVolumeMountPoint == nullptr) continue;
        char folder[kNameBuffer] = {};
        Platform::VolumeSearch search = f.findFirstVolumeMountPoint(root.c_str(), folder, sizeof folder);
        if (search == nullptr) continue;
        bool more = true;
        while (more) {
            Assign(f, root + Terminated(folder, sizeof folder));
            std::memset(folder, 0, sizeof folder);
            more = f.findNextVolumeMountPoint != nullptr && f.findNextVolumeMountPoint(search, folder, sizeof folder);
        }
        if (f.findVolumeMountPointClose != nullptr) f.findVolumeMountPointClose(search);
    }
}

// Asks which volume is mounted at the path and writes the path into the records of that name. A
// later path replaces an earlier one, so a volume with several mount points keeps the last one
// visited. A path that has no volume name changes nothing.
void WindowsDriveInfo::Assign(const Platform::VolumeFunctions& f, const std::string& path) {
    if (f.volumeNameForMountPoint == nullptr) return;
    char name[kNameBuffer] = {};
    if (!f.volumeNameForMountPoint(path.c_str(), name, sizeof name)) return;
    const std::string volume = Terminated(name, sizeof name);
    for (auto& disk : disks_)
        for (VolumeRecord& r : disk.second.volumes)
            if (r.volumeName == volume) r.mountText = path.substr(0, kMountTextLength);
}

// Finds the disk by identity, not by path, so the device may have been opened under another name.
// On false the output is left untouched.
bool WindowsDriveInfo::Lookup(SCSIDevice& drive, DiskVolumes& out) {
    std::string key;
    if (!Identify(drive, key)) return false;
    auto it = disks_.find(key);
    if (it == disks_.end()) return false;
    const PhysicalDiskEntry& e = it->second;
    out.diskName = kDiskPrefix + std::to_string(e.diskNumber);
    // The full number of volumes, while the list below is cut at kMaxVolumes. The count can
    // therefore be larger than the list, and callers must not use it as an index limit.
    out.volumeCount = static_cast<uint32_t>(e.volumes.size());
    out.volumes.assign(e.volumes.begin(),
                       e.volumes.begin() + static_cast<std::ptrdiff_t>(std::min(e.volumes.size(), DiskVolumes::kMaxVolumes)));
    return true;
}

boost::shared_ptr<DriveInfo> CreateDriveInfo() {
    // Each call scans the disks and volumes anew; keep the object when several lookups are needed.
    return boost::make_shared<WindowsDriveInfo>(Platform::GetVolumeFunctions());
}
