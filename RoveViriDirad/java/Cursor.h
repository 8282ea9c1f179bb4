#pragma once
// The two position cells of an iterator peer (current and end) over a snapshot of a device's
// children or attributes taken when the iterator was made, so that changes to the device while
// Java walks never invalidate a position.
#include "core/Types.h"
#include "java/JniHelper.h"

#include <boost/make_shared.hpp>

#include <mutex>
#include <utility>

namespace Java {

template <class Items>
class Cursor {
public:
    using Position = typename Items::const_iterator;

    Cursor(boost::shared_ptr<const Items> items, Position position) : items_(std::move(items)), position_(position) {}

    // Both cells of a new iterator over the items.
    static std::pair<boost::shared_ptr<Cursor>, boost::shared_ptr<Cursor>> Over(Items items) {
        auto shared = boost::make_shared<const Items>(std::move(items));
        return {boost::make_shared<Cursor>(shared, shared->begin()), boost::make_shared<Cursor>(shared, shared->end())};
    }

    // Whether the current cell has not reached the end cell. Cells of different iterators
    // never compare.
    static bool HasMore(Cursor* current, Cursor* end) {
        if (!current || !end || current->items_ != end->items_) return false;
        const Position stop = end->Where();
        std::lock_guard<std::mutex> guard(current->mutex_);
        return current->position_ != stop && current->position_ != current->items_->end();
    }

    // The item at the current cell, moving it on; false at the end.
    template <class Out>
    static bool Next(Cursor* current, Cursor* end, Out& item) {
        if (!current || !end || current->items_ != end->items_) return false;
        const Position stop = end->Where();
        std::lock_guard<std::mutex> guard(current->mutex_);
        if (current->position_ == stop || current->position_ == current->items_->end()) return false;
        item = *current->position_;
        ++current->position_;
        return true;
    }

private:
    Position Where() {
        std::lock_guard<std::mutex> guard(mutex_);
        return position_;
    }

    boost::shared_ptr<const Items> items_;
    Position position_;
    std::mutex mutex_;
};

using DeviceCursor = Cursor<Core::DeviceList>;
using AttributeCursor = Cursor<Core::AttributeMap>;

// An iterator peer that owns both cells over the items; (0, 0) stands for no items at all.
template <class Items>
jobject IteratorPeer(JniHelper& helper, const char* cls, Kind kind, const Items* items) {
    if (!items) return helper.MakeIteratorPeer(cls, 0, 0);
    auto cells = Cursor<Items>::Over(*items);
    LiveObjects& objects = LiveObjects::Instance();
    const int64_t current = objects.Adopt(kind, cells.first);
    const int64_t end = objects.Adopt(kind, cells.second);
    jobject peer = helper.MakeIteratorPeer(cls, current, end);
    if (!peer) {
        objects.Release(kind, current);
        objects.Release(kind, end);
    }
    return peer;
}

}  // namespace Java
