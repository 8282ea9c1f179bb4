#pragma once
#include "core/Device.h"
#include "schema/ExternalDevices.h"
#include "schema/Visitors.h"

#include <cstddef>
#include <cstdint>

namespace Operations {

// A switch's network settings and description from its settings block. The SNMP community
// texts of the block are secrets and are not published.
class ReadFibreSwitchInfo : public Schema::FibreSwitchVisitor,
                            public Core::Prototype<ReadFibreSwitchInfo>,
                            public Core::AttributePublisher,
                            private Core::OperationValidity {
public:
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReadFibreSwitchInfo"; }
    int Type() const override { return ReadInformation; }
    Core::StatusPtr Visit(Schema::FibreSwitch& fibreSwitch) override;
};

// The settings block's fields.
struct SwitchSettingsLayout {
    static constexpr std::size_t kStatus = 2;
    static constexpr uint16_t kLinkUp = 0x8000;
    static constexpr std::size_t kAddress = 4;
    static constexpr std::size_t kGateway = 8;
    static constexpr std::size_t kSubnetMask = 12;
    static constexpr std::size_t kBlinkTime = 16;  // tens of the blink duration
    static constexpr std::size_t kDescription = 32;
    static constexpr std::size_t kDescriptionWidth = 256;
    static constexpr std::size_t kReadCommunity = 288;
    static constexpr std::size_t kWriteCommunity = 320;
    static constexpr std::size_t kCommunityWidth = 32;
};

}  // namespace Operations
