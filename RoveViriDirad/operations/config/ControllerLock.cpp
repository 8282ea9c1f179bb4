/*
 * Requests and releases a controller's lock with one management command, and translates the state
 * word it answers into a lock-state attribute and a status. That attribute is what makes the
 * release available later. Every path ends in a rebuild refresh, failures included, so the device
 * information is renewed whatever the outcome.
 */
#include "operations/config/ControllerLock.h"

#include "access/BmicCatalogue.h"

namespace Operations {

namespace {
// A lock that was not obtained, or not given back, is a failure of the operation.
Core::StatusPtr NotLocked(const std::string& why) { return Core::MakeStatus(Core::Status::Failure, why); }
}  // namespace

// A good result means this host has the lock. A failed command or an unknown state word leaves the
// lock attribute as it was before the refresh.
Core::StatusPtr LockController::Visit(Schema::ArrayController& c) {
    Core::StatusPtr result;
    const std::string role = c.getValueFor("RedundantState");
    // A standby half is turned away before any command is sent, and is marked and disabled just as
    // if another host held the lock.
    if (c.hasAttribute("RedundantState") && (role == "Secondary" || role == "StandBy")) {
        c.SetAttribute("ControllerLockState", "LockedByOther");
        Schema::ArrayController::DisableController(c, "LockedByOther");
        result = NotLocked("the controller is the standby half of a redundant pair");
    } else {
        SenseControllerCommand<LockMngnt, LOCK_STATE_PAYLOAD> lock(Access::kLockRequest);
        if (!lock.Execute(c)->isGood()) {
            result = NotLocked("the lock request failed");
        } else {
            const uint32_t word = lock.GetPayload().State();
            // Either word counts as success for a request; for a release, 8 is not accepted.
            if (word == 1 || word == 8) {
                c.SetAttribute("ControllerLockState", "LockedByThis");
                result = Core::MakeStatus(Core::Status::Good);
            } else if (word == 4) {
                c.SetAttribute("ControllerLockState", "LockedByOther");
                Schema::ArrayController::DisableController(c, "LockedByOther");
                result = NotLocked("another host holds the lock");
            } else {
                result = NotLocked("the controller answered an unknown lock state");
            }
        }
    }
    c.Refresh(Core::Device::RefreshRebuild);
    return result;
}

// Starts from a failure that the two known answers replace, so a failed command or any other word
// reports that the lock was not given back.
Core::StatusPtr UnlockController::Visit(Schema::ArrayController& c) {
    Core::StatusPtr result = Core::MakeStatus(Core::Status::Failure, "the lock was not given back");
    SenseControllerCommand<LockMngnt, LOCK_STATE_PAYLOAD> unlock(Access::kLockRelease);
    if (unlock.Execute(c)->isGood()) {
        const uint32_t word = unlock.GetPayload().State();
        // The same word that means "held by this host" after a request means "held by none" after
        // a release.
        if (word == 1) {
            c.SetAttribute("ControllerLockState", "LockedByNone");
            result = Core::MakeStatus(Core::Status::Good);
        } else if (word == 4) {
            c.SetAttribute("ControllerLockState", "LockedByOther");
            result = Core::MakeStatus(Core::Status::Failure, "another host holds the lock");
        }
    }
    c.Refresh(Core::Device::RefreshRebuild);
    return result;
}

}  // namespace Operations
