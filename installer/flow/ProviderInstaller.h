#pragma once

#include "flow/ComponentInstaller.h"

// The installer of this package: the general install wrapped in the steps around the CIM
// object manager (its install when missing, its service stopped and started again, its
// post-install batch file and its count of users).
class ProviderInstaller : public ComponentInstaller {
public:
    ProviderInstaller() = default;
    ~ProviderInstaller() override;
    int Install(int, LogCallback log, wchar_t* errorText, int, const wchar_t* language) override;
};

extern const wchar_t ObjectManagerKey[];
extern const wchar_t ProviderKey[];
extern const wchar_t ObjectManagerService[];
extern const wchar_t ObjectManagerInstaller[];

// The key opens and its "Version" value, of any type and length, reads.
int HasVersionValue(const wchar_t* key);
int IsObjectManagerInstalled();
int IsProviderInstalled();
// Adds one to the object manager's "RefCount" text; 0 when its key does not exist.
int IncrementObjectManagerRefCount();
// Runs a command line and waits for its end, dispatching the thread's window messages
// meanwhile: 1 with the exit code when the process ran, 0 when it could not be started.
int RunCommandAndWait(const wchar_t* commandLine, const wchar_t* directory, DWORD* exitCode);
// The object manager's post-install batch file below this system's program files folder.
WideString ObjectManagerBatchFile();
