#pragma once
// The devices between the host system and the external storage: host bus adapters, the
// enclosures (subsystems) behind them and the fibre switches they see.
#include "access/BmicDevice.h"
#include "access/PayloadRecord.h"
#include "access/QuillonDevices.h"
#include "core/Device.h"
#include "core/DeviceClass.h"
#include "schema/Visitors.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Schema {

// An adapter of the host; its library object is the parent of the switch and enclosure walks.
class HostBusAdapter : public Core::Device, public Core::DeviceOperationRegistry<HostBusAdapter> {
public:
    explicit HostBusAdapter(uint32_t handle) : handle_(handle) {}
    HostBusAdapter(const HostBusAdapter& other);
    ~HostBusAdapter() override;

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override;
    Core::DevicePtr Clone() const override;

    uint32_t Handle() const { return handle_; }

private:
    DeviceValidity validity_;
    uint32_t handle_;
};

// The 64-byte record the library gives for each controller target of an enclosure.
using TargetRecord = Access::PayloadRecord<64>;
using TargetMap = std::map<uint32_t, TargetRecord>;

// An external enclosure with one or more controller targets. Its controller commands go to the
// first target found; a rediscovery may bring another first target and a new target map.
class Subsystem : public Core::Device, public Core::DeviceOperationRegistry<Subsystem>, public BmicDevice {
public:
    Subsystem(uint32_t handle, const TargetRecord& record);
    Subsystem(const Subsystem& other);
    ~Subsystem() override;

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    void Merge(const Core::DevicePtr& twin) override;
    std::string Name() const override { return getValueFor("ChassisSerialNumber"); }
    Core::DevicePtr Clone() const override;
    BmicDevice* BmicTransport() override { return this; }
    bool IsEventNode() const override { return true; }

    bool Send(BmicRequest& request) override;

    uint32_t Handle() const { return handle_.load(); }
    TargetMap Targets() const;
    void AddTarget(uint32_t handle, const TargetRecord& record);

private:
    DeviceValidity validity_;
    std::atomic<uint32_t> handle_;
    mutable std::mutex targetsLock_;
    TargetMap targets_;
};

// A fibre channel switch seen by an adapter, known by its world-wide name.
class FibreSwitch : public Core::Device, public Core::DeviceOperationRegistry<FibreSwitch>, public QuillonSCSIDevice {
public:
    FibreSwitch(uint32_t handle, const std::string& key) : QuillonSCSIDevice(handle), key_(key) {}
    FibreSwitch(const FibreSwitch& other);
    ~FibreSwitch() override;

    bool IsValid() const override { return validity_.ValidByte(); }
    bool IsSame(const Core::Device& other) const override;
    Core::StatusPtr Accept(const Core::OperationPtr& operation) override;
    std::string Name() const override { return key_; }
    Core::DevicePtr Clone() const override;
    SCSIDevice* ScsiTransport() override { return this; }

    const std::string& Key() const { return key_; }

private:
    DeviceValidity validity_;
    std::string key_;
};

}  // namespace Schema
