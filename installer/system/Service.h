#pragma once

#include <windows.h>

#include <functional>

#include "system/WideString.h"

// The service control manager of a machine, opened once, with its database lock.
class ServiceManager {
public:
    ServiceManager() = default;
    explicit ServiceManager(const wchar_t* machine) : machine_(machine) {}
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;
    virtual ~ServiceManager();

    int Open();
    void Close();
    // Retries while another installer holds the lock: 60 more times, a second apart.
    int Lock();
    void Unlock();

    SC_HANDLE Handle() const { return handle_; }
    DWORD LastError() const { return lastError_; }

private:
    SC_HANDLE handle_ = nullptr;
    SC_LOCK lock_ = nullptr;
    WideString machine_;
    DWORD lastError_ = 0;
};

// 0 once the service database is seen unlocked; 1 after 100 locked attempts 5 s apart, or
// when the lock status cannot be read.
int WaitForServiceDatabaseUnlock(const std::function<void()>& sleep = [] { Sleep(5000); });

// One service by name. Every operation opens what it needs and closes it again.
class Service {
public:
    Service() = default;
    explicit Service(const wchar_t* name);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    virtual ~Service();

    int Open();
    void Close();
    int Create(const wchar_t* displayName, const wchar_t* imagePath, DWORD serviceType,
               DWORD startType, const wchar_t* loadOrderGroup, const wchar_t* dependencies);
    // A running service is only disabled unless `force` is set.
    int Delete(int force);
    int RemoveRootLegacyDevice(const wchar_t* setupClassName);
    int Start();
    int Stop();
    int IsRunning();
    int Exists();
    int HasLegacyInstanceKey();
    int IsMarkedForRemoval();
    int IsDisabled();
    int Disable();
    int SetStartType(DWORD startType);

    const WideString& Name() const { return name_; }
    // The pause between two state polls of Start and Stop (100 ms); tests shorten it.
    void SetPollSleep(std::function<void()> sleep) { pollSleep_ = std::move(sleep); }

private:
    int QueryState(DWORD* state);
    void WaitFor(DWORD state, int polls);
    WideString ServiceKeyPath() const;
    WideString LegacyInstanceKeyPath(bool upperCase) const;

    WideString name_;
    SC_HANDLE handle_ = nullptr;
    ServiceManager manager_;
    WideString machine_;
    std::function<void()> pollSleep_ = [] { Sleep(100); };
};
