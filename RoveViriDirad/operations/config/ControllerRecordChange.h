#pragma once
// The read-modify-write of one controller record shared by the settings operations: sense the
// whole record, change only the operation's own fields, write the whole record back, then have
// the controller re-read. A record that was not read, or came back empty, is never written.
#include "access/BmicCommand.h"
#include "core/DeviceOperation.h"
#include "core/Status.h"
#include "schema/ArrayController.h"

#include <string>

namespace Operations {

// Unless the caller asked to skip it, the controller is re-enumerated so its attributes show
// what it now holds.
Core::StatusPtr RereadController(const Core::DeviceOperation& operation, Schema::ArrayController& controller);

// Whether a record is all zero bytes.
template <class Record>
bool IsAllZero(const Record& record) {
    for (std::size_t i = 0; i < record.Size(); ++i)
        if (record.Data()[i] != 0) return false;
    return true;
}

// `plausible` tells a sensed record from an answer that never arrived; `edit` changes the
// operation's fields of the copy.
template <class SenseTag, class SetTag, class Record, class Plausible, class Edit>
Core::StatusPtr ChangeControllerRecord(const Core::DeviceOperation& operation, Schema::ArrayController& controller,
                                       const std::string& what, Plausible plausible, Edit edit) {
    SenseControllerCommand<SenseTag, Record> sense;
    Core::StatusPtr sensed = sense.Execute(controller);
    if (!sensed->isGood()) {
        sensed->setDescription("The " + what + " could not be read; nothing was written");
        return sensed;
    }
    if (!plausible(controller, sense.GetPayload()))
        return Core::MakeStatus(Core::Status::Failure, "The " + what + " came back empty; nothing was written");
    Record record = sense.GetPayload();
    edit(record);
    SetControllerCommand<SetTag, Record> set(record);
    Core::StatusPtr written = set.Execute(controller);
    if (!written->isGood()) {
        written->setDescription("The controller refused the " + what);
        return written;
    }
    return RereadController(operation, controller);
}

}  // namespace Operations
