/*
 * Installs, starts and removes the kernel driver service used for hardware detection, and keeps
 * its file in the system directory equal to the image built into the program. Installing can first
 * bring the file up to date, which removes the old service when the content differs, and then
 * starts the existing service or creates one.
 */
#include "detect/DetectionDriver.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "detect/DetectionDriverImage.h"
#include "system/Service.h"
#include "system/SystemQueries.h"

namespace {

const wchar_t ServiceName[] = L"TKDETECT";
const wchar_t DisplayName[] = L"Torvik Hardware Detection Service";
const wchar_t ImagePath[] = L"%systemroot%\\system32\\drivers\\tkdetect.sys";

}  // namespace

const wchar_t* DetectionDriverServiceName() { return ServiceName; }

const wchar_t* DetectionDeviceName() {
    // In a Terminal Services session, the Global prefix reaches the device in the system-wide
    // namespace instead of the session's own.
    return IsTerminalServices() ? L"\\\\.\\Global\\TKDETECT" : L"\\\\.\\TKDETECT";
}

const wchar_t* DetectionDriverPath() {
    // The buffer is shared by all calls. Its 32 extra characters hold the 21 of the suffix and the
    // terminator.
    static wchar_t path[MAX_PATH + 32];
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure and the required size when the buffer is too small.
    if (n == 0 || n >= MAX_PATH) return L"";
    wcscpy(path, system);
    wcscat(path, L"\\drivers\\tkdetect.sys");
    return path;
}

int InstallDetectionDriverService(int writeFile) {
    WaitForServiceDatabaseUnlock();
    if (writeFile && !WriteDetectionDriverFile()) return 0;
    Service service(ServiceName);
    if (service.Exists()) {
        if (service.IsRunning() || service.Start()) return 1;
        // Made afresh the next time the plug-in is loaded.
        return RemoveDetectionDriverService();
    }
    if (!service.Create(DisplayName, ImagePath, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                        nullptr, nullptr))
        return 0;
    return service.Start();
}

int RemoveDetectionDriverService() {
    Service service(ServiceName);
    if (!service.Exists()) return 0;
    int stopped = service.Stop();
    int deleted = service.Delete(0);
    int removed = 0;
    // The file is deleted only once the service is stopped and deleted, so a remaining service
    // keeps its file.
    if (stopped && deleted) {
        DeleteFileW(DetectionDriverPath());
        removed = service.RemoveRootLegacyDevice(L"LegacyDriver");
    }
    return stopped && deleted && removed ? 1 : 0;
}

int WriteDetectionDriverFile() {
    if (IsDetectionDriverFileCurrent()) return 1;
    // The result is ignored because 0 also means that there was no service to remove.
    RemoveDetectionDriverService();
    const wchar_t* path = DetectionDriverPath();
    DeleteFileW(path);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    BOOL ok = WriteFile(file, DetectionDriverImage, DetectionDriverImageSize, &written, nullptr);
    CloseHandle(file);
    // A short write leaves a driver the kernel cannot load.
    return ok && written == DetectionDriverImageSize ? 1 : 0;
}

int IsDetectionDriverFileCurrent() {
    HANDLE file = CreateFileW(DetectionDriverPath(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    std::vector<unsigned char> content(DetectionDriverImageSize);
    DWORD read = 0;
    BOOL ok = ReadFile(file, content.data(), DetectionDriverImageSize, &read, nullptr);
    CloseHandle(file);
    // The byte count is checked first: a shorter file would leave zeros at the end of the buffer.
    return ok && read == DetectionDriverImageSize &&
                   std::equal(content.begin(), content.end(), DetectionDriverImage)
               ? 1
               : 0;
}
