#pragma once
// Controller (BMIC) commands: a tag that fixes the opcode, a payload record that fixes the
// data length, a parameter word and, for logical-drive commands, the drive's number.
#include "access/BmicDevice.h"
#include "core/Status.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class BmicForm { SenseController, SetController, SenseLogicalDrive, SetLogicalDrive };

// What a command's Execute gives: its Status, held by value. Most callers only ask it, as they
// would ask a Status pointer, and a command costs no allocation; a caller that keeps it gets a
// Status of its own with the same value and (empty) description.
class CommandStatus {
public:
    explicit CommandStatus(int value) : status_(value) {}
    const Core::Status* operator->() const { return &status_; }
    const Core::Status& operator*() const { return status_; }
    operator Core::StatusPtr() const { return Core::MakeStatus(status_.getValue()); }

private:
    Core::Status status_;
};

class BmicCommand {
public:
    // Fills a request and hands it to the device; returns the transport's flag.
    virtual bool Submit(BmicDevice& device, BmicRequest& request) = 0;
    virtual ~BmicCommand() = default;

    // Status 1 on success, 0 for a transport failure or an unknown error, 4 to 11 by the
    // error table. The description is empty.
    CommandStatus Execute(BmicDevice& device) { return CommandStatus(Run(device)); }
    // The same status value alone.
    int Run(BmicDevice& device);

    uint16_t GetCompletionCode() const { return completionCode_; }
    uint8_t GetScsiStatus() const { return scsiStatus_; }
    uint8_t GetSenseKey() const { return senseKey_; }
    uint8_t GetAsc() const { return asc_; }
    uint8_t GetQualifier() const { return qualifier_; }
    uint32_t GetParameter() const { return parameter_; }

protected:
    explicit BmicCommand(uint32_t parameter) : parameter_(parameter) {}
    BmicCommand(const BmicCommand&) = default;
    BmicCommand& operator=(const BmicCommand&) = default;

    uint16_t completionCode_ = 0;
    uint8_t scsiStatus_ = 0;
    uint8_t senseKey_ = 0;
    uint8_t asc_ = 0;
    uint8_t qualifier_ = 0;
    uint32_t parameter_;
};

// A command addressed to the controller as a whole.
template <class Tag, class Payload>
class ControllerCommand : public BmicCommand {
    static_assert(sizeof(Payload) == Tag::kDataLength, "payload record does not match the command's data length");

public:
    Payload& GetPayload() { return payload_; }
    const Payload& GetPayload() const { return payload_; }
    uint32_t GetDirection() const { return direction_; }

    bool Submit(BmicDevice& device, BmicRequest& request) override {
        request.direction = direction_;
        request.opcode = Tag::kOpcode;
        request.parameter = parameter_;
        request.unit = 0;
        request.data = payload_.Data();
        request.dataLength = static_cast<uint32_t>(sizeof(Payload));
        return device.Send(request);
    }

protected:
    ControllerCommand(const Payload& payload, uint32_t parameter, uint32_t direction)
        : BmicCommand(parameter), payload_(payload), direction_(direction) {}

    Payload payload_;
    uint32_t direction_;
};

template <class Tag, class Payload>
class SenseControllerCommand : public ControllerCommand<Tag, Payload> {
    static_assert(Tag::kForm == BmicForm::SenseController, "command tag is not a controller sense");

public:
    explicit SenseControllerCommand(uint32_t parameter = 0)
        : ControllerCommand<Tag, Payload>(Payload(), parameter, 0) {}
};

template <class Tag, class Payload>
class SetControllerCommand : public ControllerCommand<Tag, Payload> {
    static_assert(Tag::kForm == BmicForm::SetController, "command tag is not a controller set");

public:
    explicit SetControllerCommand(const Payload& payload, uint32_t parameter = 0)
        : ControllerCommand<Tag, Payload>(payload, parameter, 1) {}
};

// A command addressed to one logical drive of a controller.
template <class Tag, class Payload>
class LogicalDriveCommand : public BmicCommand {
    static_assert(sizeof(Payload) == Tag::kDataLength, "payload record does not match the command's data length");

public:
    Payload& GetPayload() { return payload_; }
    const Payload& GetPayload() const { return payload_; }
    uint32_t GetDirection() const { return direction_; }
    uint8_t GetLogicalDrive() const { return logicalDrive_; }
    uint32_t GetLocation() const { return location_; }

    bool Submit(BmicDevice& device, BmicRequest& request) override {
        request.direction = direction_;
        request.opcode = Tag::kOpcode;
        request.parameter = parameter_;
        request.unit = logicalDrive_;
        request.data = payload_.Data();
        request.dataLength = static_cast<uint32_t>(sizeof(Payload));
        request.location = location_;
        return device.Send(request);
    }

protected:
    LogicalDriveCommand(const Payload& payload, uint8_t drive, uint32_t parameter, uint32_t location,
                        uint32_t direction)
        : BmicCommand(parameter), logicalDrive_(drive), location_(location), payload_(payload),
          direction_(direction) {}

    uint8_t logicalDrive_;
    uint32_t location_;
    Payload payload_;
    uint32_t direction_;
};

template <class Tag, class Payload>
class SenseLogicalDriveCommand : public LogicalDriveCommand<Tag, Payload> {
    static_assert(Tag::kForm == BmicForm::SenseLogicalDrive, "command tag is not a logical-drive sense");

public:
    SenseLogicalDriveCommand(uint32_t parameter, uint8_t drive, uint32_t location = 0)
        : LogicalDriveCommand<Tag, Payload>(Payload(), drive, parameter, location, 0) {}
};

template <class Tag, class Payload>
class SetLogicalDriveCommand : public LogicalDriveCommand<Tag, Payload> {
    static_assert(Tag::kForm == BmicForm::SetLogicalDrive, "command tag is not a logical-drive set");

public:
    SetLogicalDriveCommand(const Payload& payload, uint8_t drive, uint32_t parameter = 0, uint32_t location = 0)
        : LogicalDriveCommand<Tag, Payload>(payload, drive, parameter, location, 1) {}
};

// One row of the error table; as a query the status value is ignored.
struct CommandErrorEntry {
    uint16_t completionCode;
    uint8_t scsiStatus;
    uint8_t senseKey;
    uint8_t asc;
    uint8_t qualifier;
    int32_t statusValue;
};

// Fills the process-wide table once; safe under concurrent first use.
void BuildCommandErrorTable();
// The table (empty until built).
const std::vector<CommandErrorEntry>& CommandErrorTable();
// Status value of the first matching row, 0 when none matches. All-ones fields of a row
// match any reported value; reported values are compared as they are.
int LookupCommandError(const CommandErrorEntry& query);
