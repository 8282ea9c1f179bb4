/*
 * Both classes keep only the handle number they were built with and neither open nor close it, so
 * the object must stay open in the library for as long as the device is used.
 */
#pragma once
// The transports over the information-manager library, each for one library object handle.
#include "access/BmicDevice.h"
#include "access/SCSIDevice.h"

#include <cstdint>

class QuillonBMICDevice : public BmicDevice {
public:
    explicit QuillonBMICDevice(uint32_t handle) : handle_(handle) {}
    bool Send(BmicRequest& request) override;
    uint32_t GetHandle() const { return handle_; }

private:
    uint32_t handle_;
};

class QuillonSCSIDevice : public SCSIDevice {
public:
    explicit QuillonSCSIDevice(uint32_t handle) : handle_(handle) {}
    bool Send(ScsiRequest& request) override;
    bool Rescan() override;
    uint32_t GetHandle() const { return handle_; }

private:
    uint32_t handle_;
};
