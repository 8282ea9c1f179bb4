#include "java/LiveObjects.h"

#include <algorithm>

namespace Java {

LiveObjects& LiveObjects::Instance() {
    static LiveObjects* objects = new LiveObjects();  // never destroyed: peers may outlive statics
    return *objects;
}

void LiveObjects::Put(Kind kind, int64_t address, const boost::shared_ptr<void>& object, bool owning) {
    boost::shared_ptr<void> replaced;  // freed outside the lock
    std::lock_guard<std::mutex> guard(mutex_);
    Entry& entry = entries_[Key(address, kind)];
    replaced.swap(entry.owned);
    if (owning)
        entry.owned = object;
    entry.watched = object;
    if (entries_.size() >= sweepAt_) SweepLocked();
}

boost::shared_ptr<void> LiveObjects::Get(Kind kind, int64_t address) {
    if (address == 0) return boost::shared_ptr<void>();
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(Key(address, kind));
    if (it == entries_.end()) return boost::shared_ptr<void>();
    if (it->second.owned) return it->second.owned;
    boost::shared_ptr<void> alive = it->second.watched.lock();
    if (!alive) entries_.erase(it);
    return alive;
}

bool LiveObjects::Release(Kind kind, int64_t address) {
    boost::shared_ptr<void> released;  // freed outside the lock
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(Key(address, kind));
    if (it == entries_.end()) return false;
    released.swap(it->second.owned);
    const bool alive = released || !it->second.watched.expired();
    entries_.erase(it);
    return alive;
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
    sweepAt_ = std::max<std::size_t>(64, 2 * entries_.size());
}

}  // namespace Java
