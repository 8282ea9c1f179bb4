/*
 * Runs a controller command and reduces the controller's answer to one status value. Run lets the
 * concrete command's Submit fill and send the request, keeps the error fields that come back, and
 * hands them to LookupCommandError, which walks a table built on first use and shared by the whole
 * process. When no error is reported, the transport's flag alone decides the result.
 */
#include "access/BmicCommand.h"

#include <array>
#include <mutex>

namespace {

constexpr std::size_t kSenseBufferSize = 32;

std::vector<CommandErrorEntry>& Table() {
    static std::vector<CommandErrorEntry> table;
    return table;
}

std::once_flag& TableOnce() {
    static std::once_flag once;
    return once;
}

// The wildcard counts in the table row only: a reported 0xFF does not match a row that holds 0x24.
bool FieldMatches(unsigned row, unsigned reported, unsigned wildcard) {
    return row == wildcard || row == reported;
}

}  // namespace

void BuildCommandErrorTable() {
    std::call_once(TableOnce(), [] {
        // Order counts, as the first matching row wins. Completion code 1 with SCSI status 2 and
        // sense 5/0x24/0 gives 5.
        Table() = {
            {0x0000, 0x00, 0x00, 0x00, 0x00, 1},
            {0x0004, 0xFF, 0xFF, 0xFF, 0xFF, 0},
            {0x0001, 0x02, 0x05, 0x20, 0x00, 4},
            {0x0001, 0x02, 0x05, 0x24, 0x00, 5},
            {0x0001, 0x02, 0x02, 0x6E, 0x00, 6},
            {0x0001, 0x02, 0x02, 0x44, 0x00, 7},
            {0x0001, 0x02, 0x05, 0x11, 0x00, 8},
            {0x0001, 0x02, 0x05, 0x0C, 0x08, 9},
            {0x0001, 0x02, 0x05, 0x04, 0x03, 10},
            {0x0001, 0x02, 0x05, 0x25, 0x00, 11},
        };
    });
}

const std::vector<CommandErrorEntry>& CommandErrorTable() {
    BuildCommandErrorTable();
    return Table();
}

int LookupCommandError(const CommandErrorEntry& query) {
    for (const CommandErrorEntry& row : CommandErrorTable()) {
        if (FieldMatches(row.completionCode, query.completionCode, 0xFFFF) &&
            FieldMatches(row.scsiStatus, query.scsiStatus, 0xFF) &&
            FieldMatches(row.senseKey, query.senseKey, 0xFF) && FieldMatches(row.asc, query.asc, 0xFF) &&
            FieldMatches(row.qualifier, query.qualifier, 0xFF)) {
            return row.statusValue;
        }
    }
    return Core::Status::Failure;
}

int BmicCommand::Run(BmicDevice& device) {
    // Zeroed, so sense bytes that the transport leaves unwritten read as 0.
    std::array<uint8_t, kSenseBufferSize> sense{};
    BmicRequest request;
    request.sense = sense.data();
    request.senseLength = kSenseBufferSize;
    scsiStatus_ = senseKey_ = asc_ = qualifier_ = 0;

    const bool delivered = Submit(device, request);

    int value;
    if (request.completionCode != 0 || request.scsiStatus != 0) {
        completionCode_ = request.completionCode;
        scsiStatus_ = request.scsiStatus;
        if (request.senseLength > 1) {
            // Fixed-format sense data has the key in the low four bits of byte 2 and the
            // additional code and its qualifier in bytes 12 and 13.
            senseKey_ = sense[2] & 0x0F;
            asc_ = sense[12];
            qualifier_ = sense[13];
        }
        value = LookupCommandError({completionCode_, scsiStatus_, senseKey_, asc_, qualifier_, 0});
        // The controller reported a failure: whatever row matched, this is not success.
        if (value == Core::Status::Good) value = Core::Status::Failure;
    } else {
        value = delivered ? Core::Status::Good : Core::Status::Failure;
    }
    return value;
}
