#pragma once
#include "core/Device.h"
#include "core/StringList.h"
#include "schema/ArrayController.h"
#include "schema/Visitors.h"

#include <map>
#include <string>

namespace Operations {

// The initiators of an access-control controller: every host port that the access lists, the
// connection-name table, the logged-in ports, this host's adapters or the host modes name,
// each with its connection name, where it is, whether it is logged in and its host mode.
class InitiatorDiscovery : public Schema::ArrayControllerVisitor,
                           public Core::Prototype<InitiatorDiscovery>,
                           public Core::AttributePublisher,
                           private Core::OperationValidity {
public:
    class InitiatorDiscoveryFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationDiscoverInitiators"; }
    int Type() const override { return Discover; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<InitiatorDiscoveryFilter>(); }
    Core::StatusPtr Visit(Schema::ArrayController& controller) override;

private:
    using Names = std::map<std::string, std::string>;
    static StringList ReadConnectionNames(Schema::ArrayController& controller, Names& names);
    static StringList ReadLoggedInDevices(Schema::ArrayController& controller);
    static StringList CollectLocalAdapters(const Core::Device& controller);
    static StringList ReadHostModes(Schema::ArrayController& controller, Names& modes);
};

}  // namespace Operations
