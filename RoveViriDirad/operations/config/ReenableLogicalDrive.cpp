/*
 * Sends a logical drive one of two controller commands, chosen by the attribute present on it, and
 * reports whether the controller took it. The filter tests the same two attributes as Visit; a
 * drive that has neither by the time of the visit gets no command, and the result is still good.
 */
#include "operations/config/ReenableLogicalDrive.h"

#include "access/BmicCatalogue.h"
#include "access/BmicCommand.h"
#include "access/BmicPayloads.h"
#include "core/Filters.h"

namespace Operations {

bool ReenableLogicalDrive::ReenableLogicalDriveFilter::Accept(Core::Device& device) {
    return device.hasAttribute("ExpandFailure") || device.hasAttribute("MediaExchangeReady");
}

Core::StatusPtr ReenableLogicalDrive::Visit(Schema::LogicalDrive& drive) {
    // Presence decides, not the value: the status read sets these only while they hold.
    // A command the controller refused brought nothing back: the visit says so.
    Core::StatusPtr result = Core::MakeStatus(Core::Status::Good);
    // ExpandFailure goes first: with both attributes present only the bypass is sent, and the
    // medium is not accepted in this visit.
    if (drive.hasAttribute("ExpandFailure")) {
        SetLogicalDriveCommand<BypassVolState, _DUMMY_PAYLOAD> bypass(_DUMMY_PAYLOAD(), drive.DriveNumber());
        if (!bypass.Execute(drive)->isGood())
            result = Core::MakeStatus(Core::Status::Failure, "The controller refused to bring the logical drive back");
    } else if (drive.hasAttribute("MediaExchangeReady")) {
        SetLogicalDriveCommand<AcceptMedExchange, _DUMMY_PAYLOAD> accept(_DUMMY_PAYLOAD(), drive.DriveNumber());
        if (!accept.Execute(drive)->isGood())
            result = Core::MakeStatus(Core::Status::Failure, "The controller refused the exchanged medium");
    }
    if (!hasArgument("SupressReenumerate")) {
        // The re-read follows a refused command as well.
        drive.Rescan();
        if (Core::DevicePtr controller = Core::NearestOfType(drive, "arraycontroller"))
            controller->Reenumerate(Core::Device::ReenumerateFull);
    }
    return result;
}

}  // namespace Operations
