#pragma once
// The native objects that Java peers may name. Every native looks its peer up here before
// touching anything: a peer that names no live object of the expected kind (freed meanwhile,
// disposed, or never handed out) reads as 0.
//
// A peer of an object the engine owns (a device, an operation, a capability part, the factory)
// carries, beside the address, the serial the registry gave that object. The allocator may give
// a freed object's address to a newer one; the newcomer gets a new serial, so an old peer never
// names it. Owning peers need no serial: their object lives until their own dispose.
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace Java {

enum class Kind : int { Device, Operation, Capability, Factory, Status, Finder, DeviceCell, AttributeCell };

// What a peer of a non-owning kind carries: the address and the serial of one registered object.
struct Handle {
    int64_t address = 0;
    int64_t serial = 0;
};

class LiveObjects {
public:
    static LiveObjects& Instance();

    // The address a peer carries for an object: the pointer value, widened with its sign.
    template <class T>
    static int64_t AddressOf(const T* object) {
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(static_cast<const void*>(object)));
    }

    // Non-owning: the object is found while something else keeps it alive. The same live object
    // keeps its serial; (0, 0) for an empty pointer.
    template <class T>
    Handle Remember(Kind kind, const boost::shared_ptr<T>& object) {
        if (!object) return Handle();
        return Watch(kind, AddressOf(object.get()), boost::shared_ptr<void>(object));
    }
    // The object a handle of Remember names, while it lives and no newer object took its place.
    template <class T>
    boost::shared_ptr<T> Find(Kind kind, const Handle& handle) {
        return boost::static_pointer_cast<T>(Get(kind, handle.address, &handle.serial));
    }

    // Owning: the object lives until Release (a peer's dispose).
    template <class T>
    int64_t Adopt(Kind kind, const boost::shared_ptr<T>& object) {
        if (!object) return 0;
        const int64_t address = AddressOf(object.get());
        Own(kind, address, boost::shared_ptr<void>(object));
        return address;
    }
    // The adopted object of that kind at that address, or empty. The result keeps it alive.
    template <class T>
    boost::shared_ptr<T> FindOwned(Kind kind, int64_t address) {
        return boost::static_pointer_cast<T>(Get(kind, address, nullptr));
    }
    // Forgets the object (freeing an adopted one when nothing else holds it); false when the
    // address named nothing of that kind.
    bool Release(Kind kind, int64_t address);

    std::size_t Size() const;

private:
    struct Entry {
        boost::shared_ptr<void> owned;
        boost::weak_ptr<void> watched;
        int64_t serial = 0;
    };
    using Key = std::pair<int64_t, Kind>;

    Handle Watch(Kind kind, int64_t address, const boost::shared_ptr<void>& object);
    void Own(Kind kind, int64_t address, const boost::shared_ptr<void>& object);
    // serial: the one the entry must have, or null for an owning lookup.
    boost::shared_ptr<void> Get(Kind kind, int64_t address, const int64_t* serial);
    void SweepLocked();

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    int64_t lastSerial_ = 0;
    std::size_t sweepAt_ = 64;
};

}  // namespace Java
