/*
 * Controls a Windows service through the service control manager, and reads or changes its start
 * type and removal marks directly in the registry. A Service owns a manager connection and a
 * service handle. Its public operations open what they need and mostly close both again, so a
 * handle does not survive a call to a query such as IsRunning. State changes are requested first
 * and then polled for with a bounded wait.
 */
#include "system/Service.h"

#include <setupapi.h>

#include <vector>

#include "system/BoundedWait.h"
#include "system/RegistryKey.h"

ServiceManager::~ServiceManager() { Close(); }

int ServiceManager::Open() {
    if (handle_) return 1;
    handle_ = OpenSCManagerW(machine_.IsEmpty() ? nullptr : machine_.c_str(),
                             SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    lastError_ = handle_ ? 0 : GetLastError();
    return handle_ ? 1 : 0;
}

void ServiceManager::Close() {
    // The lock belongs to the connection and is released before its handle goes.
    Unlock();
    if (handle_) CloseServiceHandle(handle_);
    handle_ = nullptr;
}

// Needs an earlier successful Open. Holding the lock already counts as success, so one Unlock is
// enough after repeated calls.
int ServiceManager::Lock() {
    if (!handle_) return 0;
    if (lock_) return 1;
    bool locked = LockWithRetry(
        [this] {
            lock_ = LockServiceDatabase(handle_);
            if (lock_) return AttemptResult::Done;
            lastError_ = GetLastError();
            // Only a database locked by someone else is worth waiting for. With 60 retries of one
            // second this gives up after about a minute; other errors end it at once.
            return lastError_ == ERROR_SERVICE_DATABASE_LOCKED ? AttemptResult::Retry
                                                               : AttemptResult::Abort;
        },
        [] { Sleep(DatabaseLockRetryMs); });
    return locked ? 1 : 0;
}

void ServiceManager::Unlock() {
    if (lock_) UnlockServiceDatabase(lock_);
    lock_ = nullptr;
}

// Asks about the local machine and connects anew for each attempt, so no manager handle stays open
// during the sleeps. 100 attempts with 99 sleeps of 5 seconds make a little over eight minutes at
// most.
int WaitForServiceDatabaseUnlock(const std::function<void()>& sleep) {
    return WaitWhileLocked(
        [] {
            SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW,
                                               SC_MANAGER_QUERY_LOCK_STATUS);
            if (!manager) return AttemptResult::Abort;
            // The record holds a pointer, so its size is the platform's, not a fixed 12.
            std::vector<BYTE> buffer(sizeof(QUERY_SERVICE_LOCK_STATUSW));
            DWORD needed = 0;
            BOOL ok;
            for (;;) {
                auto* status = reinterpret_cast<QUERY_SERVICE_LOCK_STATUSW*>(buffer.data());
                ok = QueryServiceLockStatusW(manager, status, static_cast<DWORD>(buffer.size()),
                                             &needed);
                // The buffer grows only when the call asks for more than it has. Without the last
                // condition an unchanged request could repeat forever.
                if (ok || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size())
                    break;
                buffer.resize(needed + sizeof(QUERY_SERVICE_LOCK_STATUSW));
            }
            bool locked =
                ok && reinterpret_cast<QUERY_SERVICE_LOCK_STATUSW*>(buffer.data())->fIsLocked;
            // The lock flag was copied out before this point, and ok keeps the query's outcome, so
            // closing the handle cannot disturb the decision below.
            CloseServiceHandle(manager);
            if (!ok) return AttemptResult::Abort;
            return locked ? AttemptResult::Retry : AttemptResult::Done;
        },
        sleep);
}

Service::Service(const wchar_t* name) : name_(name) { manager_.Open(); }

Service::~Service() { Close(); }

int Service::Open() {
    if (handle_) return 1;
    if (name_.IsEmpty() || !manager_.Open()) return 0;
    handle_ = OpenServiceW(manager_.Handle(), name_.c_str(), SERVICE_ALL_ACCESS);
    return handle_ ? 1 : 0;
}

// Closes the manager connection as well; Open brings it back when it is needed again.
void Service::Close() {
    if (handle_) CloseServiceHandle(handle_);
    handle_ = nullptr;
    manager_.Close();
}

WideString Service::ServiceKeyPath() const {
    WideString path(L"System\\CurrentControlSet\\Services\\");
    return path += name_;
}

// For a service named "abc" the upper-case form ends in LEGACY_ABC\0000, the other in
// LEGACY_abc\0000. Registry lookups ignore case, so both reach the same key.
WideString Service::LegacyInstanceKeyPath(bool upperCase) const {
    WideString name(name_);
    if (upperCase) name.MakeUpper();
    WideString path(L"System\\CurrentControlSet\\Enum\\Root\\LEGACY_");
    path += name;
    return path += L"\\0000";
}

// Needs an open service handle. The caller's variable is left alone when the query fails.
int Service::QueryState(DWORD* state) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(handle_, &status)) return 0;
    *state = status.dwCurrentState;
    return 1;
}

// A failed query counts as not there yet and is tried again. The outcome of the wait is not passed
// on, so callers learn only that it has ended.
void Service::WaitFor(DWORD wanted, int polls) {
    WaitForState(
        polls,
        [this, wanted] {
            DWORD state = 0;
            return QueryState(&state) && state == wanted;
        },
        pollSleep_);
}

int Service::Create(const wchar_t* displayName, const wchar_t* imagePath, DWORD serviceType,
                    DWORD startType, const wchar_t* loadOrderGroup, const wchar_t* dependencies) {
    // The manager has to be open before Lock, which does not open it by itself.
    if (!manager_.Open() || name_.IsEmpty() || !manager_.Lock()) return 0;
    SC_HANDLE created = CreateServiceW(manager_.Handle(), name_.c_str(), displayName,
                                       SERVICE_ALL_ACCESS, serviceType, startType,
                                       SERVICE_ERROR_NORMAL, imagePath, loadOrderGroup, nullptr,
                                       dependencies, nullptr, nullptr);
    // Released before the result is looked at, so a failed creation does not keep the database
    // locked.
    manager_.Unlock();
    if (!created) return 0;
    CloseServiceHandle(created);
    Close();
    return 1;
}

// A running service is only disabled unless force is set, and the result then says whether that
// worked. Its event log key is removed in either case, without influence on the result.
int Service::Delete(int force) {
    int result;
    if (IsRunning() && !force) {
        result = Disable();
    } else if (Open()) {
        result = DeleteService(handle_) ? 1 : 0;
        // Windows removes a service marked for deletion only after its last open handle is closed,
        // so the handle is given up right away.
        Close();
    } else {
        result = 1;  // nothing to delete
    }
    WideString eventLog(L"System\\CurrentControlSet\\Services\\EventLog\\System\\");
    eventLog += name_;
    RegistryKey(HKEY_LOCAL_MACHINE, machine_.c_str(), eventLog.c_str()).DeleteTree();
    return result;
}

int Service::RemoveRootLegacyDevice(const wchar_t* setupClassName) {
    if (name_.IsEmpty() || !setupClassName || !setupClassName[0]) return 0;
    GUID classes[5];
    DWORD count = 0;
    if (!SetupDiClassGuidsFromNameW(setupClassName, classes, 5, &count)) return 0;
    // A class the system does not know has no device instance that could be left behind.
    if (count == 0) return 1;
    // The first GUID found for the class name is used. More than five matches do not fit the array
    // and make the lookup above fail.
    HDEVINFO set = SetupDiCreateDeviceInfoList(&classes[0], nullptr);
    if (set == INVALID_HANDLE_VALUE) return 0;
    WideString instance(L"Root\\LEGACY_");
    instance += name_;
    instance += L"\\0000";
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    int result;
    if (SetupDiOpenDeviceInfoW(set, instance.c_str(), nullptr, DIOD_INHERIT_CLASSDRVS, &device)) {
        result = SetupDiRemoveDevice(set, &device) ? 1 : 0;
    } else {
        // The error code is read before the list is destroyed, as that call could replace it.
        result = GetLastError() == ERROR_NO_SUCH_DEVINST ? 1 : 0;  // already gone
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

int Service::Start() {
    // This check comes before Open because IsRunning closes the handles when it is done.
    if (IsRunning()) return 1;
    if (!Open()) return 0;
    int started = StartServiceW(handle_, 0, nullptr) ? 1 : 0;
    if (started) WaitFor(SERVICE_RUNNING, ServiceStartPolls);
    Close();
    // Reports that the start request was accepted, even when the service did not reach the running
    // state within the polls.
    return started;
}

int Service::Stop() {
    if (!Open()) return 0;
    DWORD state = 0;
    int result;
    if (QueryState(&state) && state == SERVICE_STOPPED) {
        result = 1;  // stopped already
    } else {
        SERVICE_STATUS status{};
        result = ControlService(handle_, SERVICE_CONTROL_STOP, &status) ? 1 : 0;
        if (result) {
            WaitFor(SERVICE_STOPPED, ServiceStopPolls);
        } else if (GetLastError() == ERROR_SERVICE_NOT_ACTIVE) {
            // The service may have stopped between the query and the request, which is the wanted
            // outcome too.
            result = 1;
        }
    }
    Close();
    return result;
}

int Service::IsRunning() {
    if (!Open()) return 0;
    DWORD state = 0;
    // Everything but stopped counts as running, including a pending start or stop and a paused
    // service.
    int running = QueryState(&state) && state != SERVICE_STOPPED;
    Close();
    return running;
}

// Asks for both an entry the manager can open and its registry key.
int Service::Exists() {
    if (!Open()) return 0;
    Close();
    return RegistryKey(HKEY_LOCAL_MACHINE, machine_.c_str(), ServiceKeyPath().c_str()).Exists();
}

int Service::HasLegacyInstanceKey() {
    RegistryKey key(HKEY_LOCAL_MACHINE, LegacyInstanceKeyPath(true).c_str());
    // Read access is enough here. The Enum branch normally refuses full access, and the key would
    // then look absent.
    key.SetAccessMask(KEY_READ);
    return key.Exists();
}

// Looks first for the service's own delete flag, then at its legacy device instance, which is also
// checked when the service no longer exists.
int Service::IsMarkedForRemoval() {
    DWORD value = 0;
    if (Exists() &&
        RegistryKey(HKEY_LOCAL_MACHINE, machine_.c_str(), ServiceKeyPath().c_str())
            .ReadDword(L"DeleteFlag", &value) &&
        value == 1)
        return 1;
    RegistryKey legacy(HKEY_LOCAL_MACHINE, LegacyInstanceKeyPath(false).c_str());
    legacy.SetAccessMask(KEY_READ);
    // The whole value is compared, not single bits, so further flags beside these make the answer
    // no.
    return legacy.ReadDword(L"StatusFlags", &value) && value == 0x40008 ? 1 : 0;
}

int Service::IsDisabled() {
    DWORD start = 0;
    return Exists() &&
                   RegistryKey(HKEY_LOCAL_MACHINE, machine_.c_str(), ServiceKeyPath().c_str())
                       .ReadDword(L"Start", &start) &&
                   start == SERVICE_DISABLED
               ? 1
               : 0;
}

int Service::Disable() {
    // Exists comes first because WriteDword creates a missing key and would leave a stray entry
    // for an unknown service.
    return Exists() && RegistryKey(HKEY_LOCAL_MACHINE, machine_.c_str(), ServiceKeyPath().c_str())
                           .WriteDword(L"Start", SERVICE_DISABLED)
               ? 1
               : 0;
}

int Service::SetStartType(DWORD startType) {
    if (!Exists()) return 0;
    RegistryKey key(HKEY_LOCAL_MACHINE, machine_.c_str(), ServiceKeyPath().c_str());
    // The result is ignored: the value is usually absent, and DeleteValue then returns 0.
    key.DeleteValue(L"DeleteFlag");
    return key.WriteDword(L"Start", startType);
}
