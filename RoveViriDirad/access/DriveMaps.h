#pragma once
// Drive sets in payload records: a 32-bit mask at one offset, or, on controllers that use big
// drive maps, a 16-byte map at another.
#include "access/PayloadRecord.h"
#include "core/StringList.h"

namespace Access {

template <std::size_t N>
StringList ReadDriveMap(const PayloadRecord<N>& record, std::size_t mask32At, std::size_t bitmapAt, bool big) {
    if (!big) return StringList::FromMask32(record.U32(mask32At));
    StringList::DriveBitmap map{};
    record.GetBytes(bitmapAt, map.data(), map.size());
    return StringList::FromDriveBitmap(map);
}

// A big map also clears the mask, so the record never carries two readings.
template <std::size_t N>
void WriteDriveMap(PayloadRecord<N>& record, const StringList& drives, bool big, std::size_t mask32At,
                   std::size_t bitmapAt) {
    if (big) {
        const StringList::DriveBitmap map = StringList::ToDriveBitmap(drives);
        record.SetBytes(bitmapAt, map.data(), map.size());
        record.SetU32(mask32At, 0);
    } else {
        record.SetU32(mask32At, StringList::ToMask32(drives));
    }
}

}  // namespace Access
