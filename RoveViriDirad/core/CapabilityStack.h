#pragma once
#include "core/Device.h"
#include "core/DeviceOperation.h"
#include "core/Types.h"

#include <boost/thread/lock_types.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Core {

// An argument name and the value chosen for it.
using Choice = std::pair<std::string, std::string>;

// What the Java reader and other operations see of a capability tree: the node under the cursor.
class CapabilitySource : public AttributeSource {};

// The tree of allowed argument values and defaults that an operation publishes for its bound
// device, with a cursor that follows the values chosen so far. Nodes are generic devices whose
// "Type" is the value they stand for; the root's is "Root". Every call holds the instance lock of
// the operation the stack is part of (a stack on its own has a lock of its own), so readers,
// argument hooks and the first publication may come from several threads; the list and node
// accessors below are for code that holds it (a perform, the publishing code).
class CapabilityStack : public AttributeSubscriber,
                        public CapabilitySink,
                        public CapabilitySource,
                        public AttributePublisher {
public:
    CapabilityStack();
    CapabilityStack(const CapabilityStack&) = delete;
    CapabilityStack& operator=(const CapabilityStack&) = delete;
    ~CapabilityStack() override;

    bool IsValid() const override { return true; }

    // Publishing code writes plain capability attributes at the node under the cursor.
    using AttributeSubscriber::SetAttribute;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void RemoveAttribute(std::string_view name) override;
    // Builds the capability tree for the bound device, from the current node.
    virtual void PublishCapabilities(Device& device) = 0;

    // On a fresh instance that no other thread can reach yet (the list rebuild, a private
    // instance): it takes no lock, so binding under a device's lock adds no lock order.
    void BindDevice(Device& device) override;

    // The source view: publishes once, then answers from the current node.
    AttributeMap Attributes() const override;
    bool hasAttribute(std::string_view name) const override;
    std::string getValueFor(std::string_view name) const override;

    void Select(const Choice& choice);
    void Deselect(const Choice& choice);
    DevicePtr FindChild(const Choice& choice) const;
    bool IsSelected(const Choice& choice) const { return static_cast<bool>(FindChild(choice)); }
    void Push(const Choice& choice);
    void Pop();
    void Reset();
    void Reapply();

    const std::vector<Choice>& Applied() const { return applied_; }
    const std::vector<Choice>& Pending() const { return pending_; }
    const std::vector<Choice>& History() const { return history_; }
    const DevicePtr& RootNode() const {
        EnsureRoot();
        return root_;
    }
    const DevicePtr& CurrentNode() const {
        EnsureRoot();
        return current_;
    }

protected:
    // The routing argument hooks: setting pushes the choice (withdrawing an earlier choice of
    // the same name first), clearing one argument pops the last choice, clearing all resets.
    void RouteSetArgument(const Attribute& argument);
    void RouteClearArgument(const std::string& name);
    void RouteClearArgumentList();

private:
    boost::unique_lock<boost::recursive_mutex> Lock() const;
    void Publish() const;
    // The root is made on first use: most bound instances are never read.
    void EnsureRoot() const;
    void Withdraw(std::size_t historyIndex);

    std::vector<Choice> applied_;
    std::vector<Choice> pending_;
    std::vector<Choice> history_;
    Device* device_ = nullptr;
    DeviceWeakPtr deviceWeak_;  // a bound device freed meanwhile is not published
    bool boundShared_ = false;
    mutable bool computed_ = false;
    mutable DevicePtr root_;
    mutable DevicePtr current_;
    mutable boost::recursive_mutex own_;  // for a stack that is no operation
    // The lock Lock() takes, found on first use (the class of an object never changes).
    mutable std::atomic<boost::recursive_mutex*> lock_{nullptr};
};

}  // namespace Core
