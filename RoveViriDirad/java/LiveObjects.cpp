/*
 * Keeps a locked map from address and kind to an entry that either owns its object or only watches
 * it. Watch and Own fill entries and stamp them with growing serials; Get checks the serial or the
 * ownership before handing out a shared pointer. Dead watched entries go when a lookup meets them
 * or when a sweep runs.
 */
#include "java/LiveObjects.h"

#include <algorithm>

namespace Java {

namespace {
// Whether two pointers share one owner (the same object, not merely the same address).
bool SameOwner(const boost::weak_ptr<void>& a, const boost::shared_ptr<void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

LiveObjects& LiveObjects::Instance() {
    static LiveObjects* objects = new LiveObjects();  // never destroyed: peers may outlive statics
    return *objects;
}

Handle LiveObjects::Watch(Kind kind, int64_t address, const boost::shared_ptr<void>& object) {
    // Declared before the guard and therefore destroyed after it, so an object's destructor may
    // call the registry without blocking on this mutex.
    boost::shared_ptr<void> replaced;  // freed outside the lock
    std::lock_guard<std::mutex> guard(mutex_);
    Entry& entry = entries_[Key(address, kind)];
    // If an object with serial 5 dies and a new one lands on its address, the entry gets, say,
    // serial 6, and an old handle carrying 5 finds nothing.
    if (entry.serial == 0 || entry.watched.expired() || !SameOwner(entry.watched, object)) {
        replaced.swap(entry.owned);
        entry.watched = object;
        entry.serial = ++lastSerial_;
    }
    const Handle handle{address, entry.serial};
    if (entries_.size() >= sweepAt_) SweepLocked();
    return handle;
}

void LiveObjects::Own(Kind kind, int64_t address, const boost::shared_ptr<void>& object) {
    boost::shared_ptr<void> replaced;  // freed outside the lock
    std::lock_guard<std::mutex> guard(mutex_);
    Entry& entry = entries_[Key(address, kind)];
    replaced.swap(entry.owned);
    entry.owned = object;
    entry.watched = object;
    entry.serial = ++lastSerial_;
    if (entries_.size() >= sweepAt_) SweepLocked();
}

boost::shared_ptr<void> LiveObjects::Get(Kind kind, int64_t address, const int64_t* serial) {
    if (address == 0) return boost::shared_ptr<void>();
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(Key(address, kind));
    if (it == entries_.end()) return boost::shared_ptr<void>();
    Entry& entry = it->second;
    if (serial && *serial != entry.serial) return boost::shared_ptr<void>();
    // An owning lookup must not accept an object that is merely watched.
    if (!serial && !entry.owned) return boost::shared_ptr<void>();
    if (entry.owned) return entry.owned;
    boost::shared_ptr<void> alive = entry.watched.lock();
    if (!alive) entries_.erase(it);
    return alive;
}

bool LiveObjects::Release(Kind kind, int64_t address) {
    boost::shared_ptr<void> released;  // freed outside the lock
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(Key(address, kind));
    if (it == entries_.end() || !it->second.owned) return false;
    released.swap(it->second.owned);
    entries_.erase(it);
    return true;
}

std::size_t LiveObjects::Size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
}

void LiveObjects::SweepLocked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.owned && it->second.watched.expired())
            it = entries_.erase(it);
        else
            ++it;
    }
    // With 100 entries left the next sweep waits for 200, so the cost of sweeping stays small per
    // insertion.
    sweepAt_ = std::max<std::size_t>(64, 2 * entries_.size());
}

}  // namespace Java
