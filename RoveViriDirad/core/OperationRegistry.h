#pragma once
#include "core/DeviceOperation.h"
#include "core/Types.h"

#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

namespace Core {

using PrototypeList = std::vector<OperationPtr>;

// One device class's ordered list of operation prototypes. The lists are process-wide, filled
// once by InitializeModule before concurrent use and only read afterwards, so they carry no lock.
class OperationRegistry {
public:
    virtual ~OperationRegistry() = default;
    virtual bool IsValid() const { return true; }
    virtual PrototypeList::const_iterator begin() const = 0;
    virtual PrototypeList::const_iterator end() const = 0;
    virtual void add(const OperationPtr& prototype) = 0;

    // Identity of an operation for registration is its dynamic class.
    static bool IsRegistered(PrototypeList::const_iterator first, PrototypeList::const_iterator last,
                             const std::string& typeName);
    static void AddOnce(OperationRegistry& registry, const OperationPtr& prototype);
    static void AddIfRegistered(OperationRegistry& registry, const OperationPtr& prototype,
                                std::initializer_list<const std::type_info*> prerequisites);

    std::size_t size() const { return static_cast<std::size_t>(end() - begin()); }
};

// The registry of device class T: every object of it addresses the one list of T.
template <class T>
class DeviceOperationRegistry : public OperationRegistry {
public:
    PrototypeList::const_iterator begin() const override { return list_.begin(); }
    PrototypeList::const_iterator end() const override { return list_.end(); }
    void add(const OperationPtr& prototype) override { list_.push_back(prototype); }

    static const PrototypeList& List() { return list_; }

private:
    static PrototypeList list_;
};

template <class T>
PrototypeList DeviceOperationRegistry<T>::list_;

// One registration step: a new prototype of O added to D's registry once, when every
// prerequisite class is already there.
template <class D, class O, class... Prerequisites>
void RegisterOperation() {
    DeviceOperationRegistry<D> registry;
    OperationPtr prototype = boost::make_shared<O>();
    prototype->HoldName();  // every binding searches its list for the generic ones by name
    if (sizeof...(Prerequisites) == 0)
        OperationRegistry::AddOnce(registry, prototype);
    else
        OperationRegistry::AddIfRegistered(registry, prototype, {&typeid(Prerequisites)...});
}

}  // namespace Core
