#pragma once
// The native objects that Java peers may name, by the address a peer carries. Every native looks
// its peer's address up here before touching anything: an address that names no live object of
// the expected kind (freed meanwhile, disposed, or never handed out) reads as 0.
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace Java {

enum class Kind : int { Device, Operation, Capability, Factory, Status, Finder, DeviceCell, AttributeCell };

class LiveObjects {
public:
    static LiveObjects& Instance();

    // The address a peer carries for an object: the pointer value, widened with its sign.
    template <class T>
    static int64_t AddressOf(const T* object) {
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(static_cast<const void*>(object)));
    }

    // Non-owning: the object is found while something else keeps it alive.
    template <class T>
    int64_t Remember(Kind kind, const boost::shared_ptr<T>& object) {
        if (!object) return 0;
        const int64_t address = AddressOf(object.get());
        Put(kind, address, boost::shared_ptr<void>(object), false);
        return address;
    }
    // Owning: the object lives until Release (a peer's dispose).
    template <class T>
    int64_t Adopt(Kind kind, const boost::shared_ptr<T>& object) {
        if (!object) return 0;
        const int64_t address = AddressOf(object.get());
        Put(kind, address, boost::shared_ptr<void>(object), true);
        return address;
    }
    // The live object of that kind at that address, or empty. The result keeps it alive.
    template <class T>
    boost::shared_ptr<T> Find(Kind kind, int64_t address) {
        return boost::static_pointer_cast<T>(Get(kind, address));
    }
    // Forgets the object (freeing an adopted one when nothing else holds it); false when the
    // address named nothing of that kind.
    bool Release(Kind kind, int64_t address);

    std::size_t Size() const;

private:
    struct Entry {
        boost::shared_ptr<void> owned;
        boost::weak_ptr<void> watched;
    };
    using Key = std::pair<int64_t, Kind>;

    void Put(Kind kind, int64_t address, const boost::shared_ptr<void>& object, bool owning);
    boost::shared_ptr<void> Get(Kind kind, int64_t address);
    void SweepLocked();

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::size_t sweepAt_ = 64;
};

}  // namespace Java
