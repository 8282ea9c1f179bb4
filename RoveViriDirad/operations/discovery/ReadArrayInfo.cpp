/*
 * Works out an array's published attributes in one pass. Visit copies the drive lists out of the
 * array first, and the later steps work from that copy. The failure step tells whether a data
 * drive failed, the common step uses this when it identifies the drives and returns the sizes they
 * share, and the space step combines those sizes with the logical drives' records, so the calls
 * have to keep this order. A failed command shows up as missing attributes, since Visit returns
 * Good in every case.
 */
#include "operations/discovery/ReadArrayInfo.h"

#include "access/BmicCatalogue.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "operations/discovery/ReadAttributes.h"
#include "schema/Drives.h"

#include <cstring>
#include <limits>

namespace Operations {

namespace {

// Stops at zero where plain unsigned subtraction would wrap: 5 minus 8 gives 0, not a number near
// 2^64 that would pass for free space.
uint64_t SaturatingSub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

bool IsTransformingCode(uint8_t code) { return code == 3 || code == 4 || code == 5 || code == 10 || code == 12; }

void RemoveSpace(Schema::Array& a) {
    for (const char* name : {"NextDataOffset", "FreeBlocks", "LastDeleteableLogicalDrive"}) a.RemoveAttribute(name);
}

// The array's drive lists, each read from the array once for the whole read.
struct Lists {
    explicit Lists(const Schema::Array& a)
        : dataText(a.DataDriveList()),
          spareText(a.SpareDriveList()),
          failedText(a.FailedDriveList()),
          logicalText(a.LogicalDriveList()),
          data(dataText, true),
          spares(spareText, true),
          failed(failedText, true),
          logical(logicalText, true) {}
    // Members are built in the order they are declared, so the texts have to stay above the lists
    // that are parsed from them.
    const std::string dataText, spareText, failedText, logicalText;
    const StringList data, spares, failed, logical;
};

// The sizes the data drives share, as published.
struct Common {
    bool identified = true;  // false when an identify command failed, so the totals are not the drives'
    uint64_t total = 0;
    uint32_t ris = 0;
};

void SetDriveLists(Schema::Array& a, const Lists& lists) {
    SetOrRemove(a, "DataDriveList", lists.dataText);
    SetOrRemove(a, "SpareDriveList", lists.spareText);
    SetOrRemove(a, "ActiveSpareList", a.ActiveSpareList());
    SetOrRemove(a, "FailedDriveList", lists.failedText);
    SetOrRemove(a, "LogicalDriveList", lists.logicalText);
    a.SetAttribute("PhysicalDriveCount", std::to_string(lists.data.size()));
}

// Whether a data drive failed.
bool SetFailureAttributes(Schema::Array& a, const Lists& lists) {
    bool dataFailed = false, spareFailed = false;
    // A failed drive counts as a spare when the spare list holds it and as a data drive otherwise.
    // With 3 and 7 failed and 7 a spare, both flags are set.
    for (const std::string& d : lists.failed) (lists.spares.Contains(d) ? spareFailed : dataFailed) = true;
    SetTrueOrRemove(a, "HasFailedDataPhysicalDrive", dataFailed);
    SetTrueOrRemove(a, "HasFailedSparePhysicalDrive", spareFailed);
    SetTrueOrRemove(a, "HasFailedLogicalDrive", !a.FailedLogicalDriveList().empty());
    // A failed spare alone makes the status Failed, while the result handed on to the size steps
    // stays false.
    a.SetAttribute("Status", lists.failed.empty() ? "Ok" : "Failed");
    return dataFailed;
}

Common SetCommonDriveAttributes(Schema::Array& a, const Lists& lists, bool dataFailed) {
    uint64_t total = std::numeric_limits<uint64_t>::max();
    uint32_t ris = 0;
    uint16_t blockSize = 0;
    std::string interfaceName;
    bool identified = true;

    for (const std::string& item : lists.data) {
        const uint8_t d = FromString<uint8_t>(item);
        uint8_t bytes[512];
        const bool good = Schema::IdentifyPhysicalDrive(a, d, bytes);
        _PHYSICAL_DRIVE_STATUS id;
        id.SetBytes(0, bytes, sizeof bytes);
        // With a data drive failed, the sizes are published as 0 and the loop ends after the first
        // drive, which is asked just for its interface. The break comes before identified can turn
        // false, so the zeros stand as the result.
        if (dataFailed) {
            total = 0;
            ris = 0;
            blockSize = 0;
            interfaceName = Schema::DriveInterfaceName(id.U8(120));
            break;
        }
        // A listed failed drive answers false as well; only a command that failed counts here.
        if (!good && !lists.failed.Contains(std::to_string(d))) identified = false;
        // The smallest drive sets the limit for all, and its other two values are taken with it:
        // of drives with 1000 and 800 blocks, the 800 one supplies all three.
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
        return Common{false, 0, 0};
    }
    a.SetAttribute("CommonPhysicalDriveTotalBlocks", ToString(total));
    a.SetAttribute("CommonPhysicalDriveRISBlocks", ToString(ris));
    a.SetAttribute("CommonPhysicalDriveBlockSize", ToString(static_cast<uint32_t>(blockSize)));
    SetOrRemove(a, "CommonDriveInterface", interfaceName);
    return Common{true, total, ris};
}

// Where a command of this step or an identify failed, the space is unknown: the attributes go
// rather than being computed from zeros, which would place a new drive over live data.
void SetSpaceAttributes(Schema::Array& a, const Lists& lists, bool dataFailed, const Common& common) {
    const uint64_t dataDrives = lists.data.size();
    const uint64_t total = common.total;
    const uint64_t ris = common.ris;

    if (lists.logical.empty()) {
        if (!common.identified) {
            a.RemoveAttribute("NextDataOffset");
            a.RemoveAttribute("FreeBlocks");
            return;
        }
        a.SetAttribute("NextDataOffset", "0");
        // Total less ris, times the number of drives: total 1000, ris 100 and 3 drives give 2700.
        a.SetAttribute("FreeBlocks", ToString(SaturatingSub(total, ris) * dataDrives));
        return;
    }

    bool transforming = false, faultTolerant = false, answered = true;
    _LOGICAL_DRIVE_CONFIG retained;
    std::string last;
    for (const std::string& item : lists.logical) {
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
        // Keeps the drive that starts furthest in, whatever the list order; on equal offsets the
        // later one in the list wins.
        if (c.DataOffset() >= retained.DataOffset()) {
            retained = c;
            last = item;
        }
    }
    SetTrueOrRemove(a, "HasFaultTolerantDrive", faultTolerant);
    SetTrueOrRemove(a, "IsArrayTransforming", transforming);

    if (!answered || !common.identified) {
        RemoveSpace(a);
        return;
    }
    // Widened before adding, so the sum of offset and length is not cut to 32 bits.
    const uint64_t next = static_cast<uint64_t>(retained.DataOffset()) + retained.BlocksPerDrive();
    a.SetAttribute("LastDeleteableLogicalDrive", last);
    a.SetAttribute("NextDataOffset", ToString(next));
    // With total 1000, ris 100, a last drive at 200 that is 300 long and 3 data drives, next is
    // 500 and the free space 400 times 3, or 1200. A failed data drive leaves none.
    const uint64_t free = dataFailed ? 0 : SaturatingSub(SaturatingSub(total, ris), next) * dataDrives;
    a.SetAttribute("FreeBlocks", ToString(free));
}

}  // namespace

Core::StatusPtr ReadArrayInfo::Visit(Schema::Array& a) {
    const Lists lists(a);
    SetDriveLists(a, lists);
    const bool dataFailed = SetFailureAttributes(a, lists);
    const Common common = SetCommonDriveAttributes(a, lists, dataFailed);
    SetSpaceAttributes(a, lists, dataFailed, common);
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
