/*
 * Adds operation prototypes to a device class's list without repeating a dynamic class. Both
 * adding routines rely on one linear search over typeid names, so registering a class again leaves
 * the list unchanged.
 */
#include "core/OperationRegistry.h"

namespace Core {

bool OperationRegistry::IsRegistered(PrototypeList::const_iterator first, PrototypeList::const_iterator last,
                                     const std::string& typeName) {
    for (; first != last; ++first) {
        if (!*first) continue;
        const auto& operation = **first;  // typeid of a plain reference: no call inside typeid
        if (typeName == typeid(operation).name()) return true;
    }
    return false;
}

void OperationRegistry::AddOnce(OperationRegistry& registry, const OperationPtr& prototype) {
    if (!prototype) return;
    const auto& operation = *prototype;
    if (IsRegistered(registry.begin(), registry.end(), typeid(operation).name())) return;
    registry.add(prototype);
}

void OperationRegistry::AddIfRegistered(OperationRegistry& registry, const OperationPtr& prototype,
                                        std::initializer_list<const std::type_info*> prerequisites) {
    // Prerequisites must already be listed, so the order of registrations matters; if one is
    // absent, the prototype is dropped without a report.
    for (const std::type_info* p : prerequisites)
        if (!IsRegistered(registry.begin(), registry.end(), p->name())) return;
    AddOnce(registry, prototype);
}

}  // namespace Core
