#pragma once
#include "access/ScsiCommands.h"
#include "core/Device.h"
#include "schema/ExternalDevices.h"
#include "schema/Visitors.h"

#include <cstdint>
#include <string>

namespace Operations {

// Changes a managed switch's IP settings and SNMP community texts in its settings block; the
// fields of arguments left out keep what the switch holds.
class UpdateFibreSwitchSettings : public Schema::FibreSwitchVisitor,
                                  public Core::Prototype<UpdateFibreSwitchSettings>,
                                  private Core::OperationValidity {
public:
    class UpdateFibreSwitchSettingsFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationUpdateFibreSwitchSettings"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<UpdateFibreSwitchSettingsFilter>(); }
    Core::StatusPtr Visit(Schema::FibreSwitch& fibreSwitch) override;

    // Four decimal octets of a "*-*" list into `out`; false (out unchanged) unless the list has
    // at least four numeric items.
    static bool ParseAddress(const std::string& text, uint8_t (&out)[4]);
    // The switch's settings block as it holds it now; false when it was not read, or came back
    // empty from a managed switch (which always holds its addresses), so that it is never
    // written back.
    static bool ReadSettings(Schema::FibreSwitch& fibreSwitch, Access::SwitchSettings& block);
};

// Opens the switch's own web page in the default browser.
class SpawnFibreSwitchConfiguration : public Schema::FibreSwitchVisitor,
                                      public Core::Prototype<SpawnFibreSwitchConfiguration>,
                                      private Core::OperationValidity {
public:
    class SpawnFibreSwitchConfigurationFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };
    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationSpawnFibreSwitchConfiguration"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<SpawnFibreSwitchConfigurationFilter>(); }
    Core::StatusPtr Visit(Schema::FibreSwitch& fibreSwitch) override;

    // "http://a.b.c.d/" of the switch's "IPAddress"; empty unless it holds four octets.
    static std::string PageAddress(const std::string& ipAddress);
};

}  // namespace Operations
