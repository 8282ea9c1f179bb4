#include "operations/discovery/ReadArrayInfo.h"

#include "access/BmicCatalogue.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "schema/Drives.h"

#include <cstring>
#include <limits>

namespace Operations {

namespace {


uint64_t SaturatingSub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

uint64_t ReadU64(const Core::Device& d, const std::string& name) {
    return static_cast<uint64_t>(FromString<int64_t>(d.getValueFor(name)));
}

bool IsTransformingCode(uint8_t code) { return code == 3 || code == 4 || code == 5 || code == 10 || code == 12; }

void RemoveSpace(Schema::Array& a) {
    for (const char* name : {"NextDataOffset", "FreeBlocks", "LastDeleteableLogicalDrive"}) a.RemoveAttribute(name);
}

}  // namespace

void ReadArrayInfo::SetDriveLists(Schema::Array& a) {
    for (const char* name : {"DataDriveList", "SpareDriveList", "ActiveSpareList", "FailedDriveList", "LogicalDriveList"})
        a.RemoveAttribute(name);
    a.SetAttributeIfNotEmpty("DataDriveList", a.DataDriveList());
    a.SetAttributeIfNotEmpty("SpareDriveList", a.SpareDriveList());
    a.SetAttributeIfNotEmpty("ActiveSpareList", a.ActiveSpareList());
    a.SetAttributeIfNotEmpty("FailedDriveList", a.FailedDriveList());
    a.SetAttributeIfNotEmpty("LogicalDriveList", a.LogicalDriveList());
    a.SetAttribute("PhysicalDriveCount", std::to_string(StringList(a.DataDriveList(), true).size()));
}

void ReadArrayInfo::SetFailureAttributes(Schema::Array& a) {
    for (const char* name : {"HasFailedDataPhysicalDrive", "HasFailedSparePhysicalDrive", "HasFailedLogicalDrive"})
        a.RemoveAttribute(name);
    const StringList failed(a.FailedDriveList(), true);
    const StringList spares(a.SpareDriveList(), true);
    bool dataFailed = false, spareFailed = false;
    for (const std::string& d : failed) (spares.Contains(d) ? spareFailed : dataFailed) = true;
    if (dataFailed) a.SetAttribute("HasFailedDataPhysicalDrive", "True");
    if (spareFailed) a.SetAttribute("HasFailedSparePhysicalDrive", "True");
    if (!a.FailedLogicalDriveList().empty()) a.SetAttribute("HasFailedLogicalDrive", "True");
    a.SetAttribute("Status", failed.empty() ? "Ok" : "Failed");
}

bool ReadArrayInfo::SetCommonDriveAttributes(Schema::Array& a) {
    uint64_t total = std::numeric_limits<uint64_t>::max();
    uint32_t ris = 0;
    uint16_t blockSize = 0;
    std::string interfaceName;
    bool identified = true;
    const bool dataFailed = a.hasAttribute("HasFailedDataPhysicalDrive");
    const StringList failedDrives(a.FailedDriveList(), true);

    for (const std::string& item : StringList(a.DataDriveList(), true)) {
        const uint8_t d = FromString<uint8_t>(item);
        uint8_t bytes[512];
        const bool good = Schema::IdentifyPhysicalDrive(a, d, bytes);
        _PHYSICAL_DRIVE_STATUS id;
        id.SetBytes(0, bytes, sizeof bytes);
        if (dataFailed) {
            total = 0;
            ris = 0;
            blockSize = 0;
            interfaceName = Schema::DriveInterfaceName(id.U8(120));
            break;
        }
        // A listed failed drive answers false as well; only a command that failed counts here.
        if (!good && !failedDrives.Contains(std::to_string(d))) identified = false;
        if (id.U32(4) < total) {
            total = id.U32(4);
            ris = id.U32(8);
            blockSize = id.U16(2);
        }
        interfaceName = Schema::DriveInterfaceName(id.U8(120));
    }
    // Drives that did not answer have no size in common: zeros would read as one.
    if (!identified && !dataFailed) {
        for (const char* name : {"CommonPhysicalDriveTotalBlocks", "CommonPhysicalDriveRISBlocks",
                                 "CommonPhysicalDriveBlockSize", "CommonDriveInterface"})
            a.RemoveAttribute(name);
        return false;
    }
    a.SetAttribute("CommonPhysicalDriveTotalBlocks", ToString(total));
    a.SetAttribute("CommonPhysicalDriveRISBlocks", ToString(ris));
    a.SetAttribute("CommonPhysicalDriveBlockSize", ToString(static_cast<uint32_t>(blockSize)));
    a.SetAttributeIfNotEmpty("CommonDriveInterface", interfaceName);
    return true;
}

// Where a command of this step or an identify failed, the space is unknown: the attributes go
// rather than being computed from zeros, which would place a new drive over live data.
void ReadArrayInfo::SetSpaceAttributes(Schema::Array& a, bool identified) {
    const StringList logicalDrives(a.LogicalDriveList(), true);
    const uint64_t dataDrives = StringList(a.DataDriveList(), true).size();
    const uint64_t total = ReadU64(a, "CommonPhysicalDriveTotalBlocks");
    const uint64_t ris = FromString<uint32_t>(a.getValueFor("CommonPhysicalDriveRISBlocks"));

    if (logicalDrives.empty()) {
        if (!identified) {
            a.RemoveAttribute("NextDataOffset");
            a.RemoveAttribute("FreeBlocks");
            return;
        }
        if (!a.hasAttribute("CommonPhysicalDriveTotalBlocks")) return;
        a.SetAttribute("NextDataOffset", "0");
        a.SetAttribute("FreeBlocks", ToString(SaturatingSub(total, ris) * dataDrives));
        return;
    }

    bool transforming = false, faultTolerant = false, answered = true;
    _LOGICAL_DRIVE_CONFIG retained;
    std::string last;
    for (const std::string& item : logicalDrives) {
        const uint8_t n = FromString<uint8_t>(item);
        SenseLogicalDriveCommand<SenseLogDrvStatus, _LOGICAL_DRIVE_STATUS> status(0, n, 0);
        if (status.Execute(a)->isGood()) {
            if (IsTransformingCode(status.GetPayload().U8(0))) transforming = true;
        } else {
            answered = false;
        }
        SenseLogicalDriveCommand<SenseLogDrvConfiguration, _LOGICAL_DRIVE_CONFIG> config(0, n, 0);
        if (!config.Execute(a)->isGood()) {
            answered = false;
            continue;
        }
        const _LOGICAL_DRIVE_CONFIG& c = config.GetPayload();
        if (c.FaultTolerance() != 0) faultTolerant = true;
        if (c.DataOffset() >= retained.DataOffset()) {
            retained = c;
            last = item;
        }
    }
    a.RemoveAttribute("HasFaultTolerantDrive");
    if (faultTolerant) a.SetAttribute("HasFaultTolerantDrive", "True");
    a.RemoveAttribute("IsArrayTransforming");
    if (transforming) a.SetAttribute("IsArrayTransforming", "True");

    if (!answered || !identified) {
        RemoveSpace(a);
        return;
    }
    const uint64_t next = static_cast<uint64_t>(retained.DataOffset()) + retained.BlocksPerDrive();
    a.SetAttribute("LastDeleteableLogicalDrive", last);
    a.SetAttribute("NextDataOffset", ToString(next));
    const uint64_t free =
        a.hasAttribute("HasFailedDataPhysicalDrive") ? 0 : SaturatingSub(SaturatingSub(total, ris), next) * dataDrives;
    a.SetAttribute("FreeBlocks", ToString(free));
}

Core::StatusPtr ReadArrayInfo::Visit(Schema::Array& a) {
    SetDriveLists(a);
    SetFailureAttributes(a);
    const bool identified = SetCommonDriveAttributes(a);
    SetSpaceAttributes(a, identified);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
