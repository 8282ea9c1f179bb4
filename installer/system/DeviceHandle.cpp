/*
 * Holds one device handle and passes control codes through it, with INVALID_HANDLE_VALUE as the
 * closed state, so repeated closing does nothing.
 */
#include "system/DeviceHandle.h"

int DeviceHandle::Open(const wchar_t* deviceName) {
    Close();
    if (!deviceName) return 0;
    handle_ = CreateFileW(deviceName, GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return IsOpen() ? 1 : 0;
}

void DeviceHandle::Close() {
    if (IsOpen()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

int DeviceHandle::IoControl(DWORD code, void* out, DWORD outSize, void* in, DWORD inSize) {
    if (!IsOpen()) return 0;
    bool outLocked = out && outSize && VirtualLock(out, outSize);
    // A buffer used for both directions is locked once, because locks are not counted. A failed
    // lock does not stop the request.
    bool inLocked = in && inSize && in != out && VirtualLock(in, inSize);
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(handle_, code, in, inSize, out, outSize, &returned, nullptr);
    if (inLocked) VirtualUnlock(in, inSize);
    if (outLocked) VirtualUnlock(out, outSize);
    return ok ? 1 : 0;
}
