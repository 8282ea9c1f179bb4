#pragma once

#include <windows.h>

// One opened device for I/O controls.
class DeviceHandle {
public:
    DeviceHandle() = default;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    virtual ~DeviceHandle() { Close(); }

    int Open(const wchar_t* deviceName);
    void Close();
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Synchronous; both buffers stay locked in memory for the call.
    int IoControl(DWORD code, void* out, DWORD outSize, void* in, DWORD inSize);

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
