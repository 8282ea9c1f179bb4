// The bridge's native helpers without a JVM: text conversion, the live-object registry and the
// iterator cells.
#include "java/Cursor.h"
#include "java/JavaEventCallback.h"
#include "java/JniHelper.h"
#include "java/LiveObjects.h"

#include "core/Status.h"

#include <gtest/gtest.h>

#include <cstdint>

using Java::Kind;
using Java::LiveObjects;

namespace {
// Well-formed modified UTF-8: no zero byte, no four-byte form, every sequence complete.
bool IsModifiedUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
        if (b == 0 || n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}
}  // namespace

TEST(ModifiedUtf8, ConvertsEveryByteSequenceToWhatNewStringUtfAccepts) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Ok", "Ok"},
        {std::string(4, '\0'), "\xC0\x80\xC0\x80\xC0\x80\xC0\x80"},   // a firmware text of zeros
        {std::string("A\0B", 3), "A\xC0\x80" "B"},
        {"A\xE9", "A\xC3\xA9"},                                   // Latin-1
        {"\xFF\x80", "\xC3\xBF\xC2\x80"},
        {"Z\xC3\xBCrich", "Z\xC3\xBCrich"},                       // UTF-8 stays
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},         // a surrogate pair
        {"\xC0\x80", "\xC0\x80"},                                 // what Java handed in for NUL
        {"\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80"},  // and for U+1F600
        {"\xC3", "\xC3\x83"},                                     // cut sequence
        {"\xE0\x80\x80", "\xC3\xA0\xC2\x80\xC2\x80"},             // overlong
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        const std::string converted = Java::JniHelper::ToModifiedUtf8(c.first);
        EXPECT_EQ(converted, c.second) << c.first;
        EXPECT_TRUE(IsModifiedUtf8(converted)) << c.first;
    }
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_TRUE(IsModifiedUtf8(Java::JniHelper::ToModifiedUtf8(all)));
}

TEST(EventSubscription, RepeatCountsAndIntervalsKeepTheirMeaningAtEveryWidth) {
    const struct {
        int64_t given;
        int32_t repeat;
        uint32_t interval;
    } cases[] = {
        {0, 0, 0},
        {1, 1, 1},
        {-1, -1, 4294967295u},
        {-2, -1, 4294967295u},
        {INT64_MIN, -1, 4294967295u},
        {2147483647, 2147483647, 2147483647u},
        {2147483648LL, 2147483647, 2147483648u},  // 2^31
        {4294967295LL, 2147483647, 4294967295u},
        {4294967296LL, 2147483647, 4294967295u},  // 2^32: not 0
        {4294967297LL, 2147483647, 4294967295u},
        {INT64_MAX, 2147483647, 4294967295u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Java::JavaEventCallback::RepeatCount(c.given), c.repeat) << c.given;
        EXPECT_EQ(Java::JavaEventCallback::IntervalSeconds(c.given), c.interval) << c.given;
    }
}

TEST(LiveObjects, AnswersOnlyForLiveObjectsOfTheRightKind) {
    LiveObjects& objects = LiveObjects::Instance();
    auto watched = boost::make_shared<Core::Status>(1, "watched");
    const Java::Handle w = objects.Remember(Kind::Device, watched);
    EXPECT_EQ(w.address, LiveObjects::AddressOf(watched.get()));
    EXPECT_NE(w.serial, 0);
    EXPECT_EQ(objects.Find<Core::Status>(Kind::Device, w), watched);
    EXPECT_FALSE(objects.Find<Core::Status>(Kind::Operation, w));
    EXPECT_FALSE(objects.FindOwned<Core::Status>(Kind::Device, w.address));  // not adopted
    EXPECT_FALSE(objects.Find<Core::Status>(Kind::Device, Java::Handle{w.address + 8, w.serial}));
    EXPECT_FALSE(objects.Find<Core::Status>(Kind::Device, Java::Handle{w.address, 0}));
    EXPECT_FALSE(objects.Find<Core::Status>(Kind::Device, Java::Handle{w.address, w.serial + 1}));
    EXPECT_FALSE(objects.Find<Core::Status>(Kind::Device, Java::Handle{}));
    const Java::Handle none = objects.Remember(Kind::Device, Core::StatusPtr());
    EXPECT_EQ(none.address, 0);
    EXPECT_EQ(none.serial, 0);
    EXPECT_EQ(objects.Remember(Kind::Device, watched).serial, w.serial);  // the same object keeps it
    EXPECT_FALSE(objects.Release(Kind::Device, w.address));  // a watched object is not the peer's
    EXPECT_EQ(objects.Find<Core::Status>(Kind::Device, w), watched);
    watched.reset();
    EXPECT_FALSE(objects.Find<Core::Status>(Kind::Device, w));  // freed: reads as 0

    const int64_t owned = objects.Adopt(Kind::Finder, boost::make_shared<Core::Status>(2, "owned"));
    boost::weak_ptr<Core::Status> weak = objects.FindOwned<Core::Status>(Kind::Finder, owned);
    EXPECT_FALSE(weak.expired());  // the registry owns it
    EXPECT_TRUE(objects.Release(Kind::Finder, owned));
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(objects.Release(Kind::Finder, owned));  // a second dispose frees nothing
    EXPECT_FALSE(objects.FindOwned<Core::Status>(Kind::Finder, owned));
}

TEST(LiveObjects, AHandleNeverNamesANewerObjectAtItsAddress) {
    LiveObjects& objects = LiveObjects::Instance();
    // One block of storage stands for an address the allocator hands out again.
    static Core::Status storage(1, "block");
    auto place = [] { return boost::shared_ptr<Core::Status>(&storage, [](Core::Status*) {}); };
    for (bool looked : {false, true}) {  // whether the old handle was looked up before the reuse
        auto first = place();
        const Java::Handle old = objects.Remember(Kind::Device, first);
        first.reset();
        if (looked) {
            EXPECT_FALSE(objects.Find<Core::Status>(Kind::Device, old));
        }
        auto second = place();
        const Java::Handle fresh = objects.Remember(Kind::Device, second);
        EXPECT_EQ(fresh.address, old.address);
        EXPECT_NE(fresh.serial, old.serial);
        EXPECT_FALSE(objects.Find<Core::Status>(Kind::Device, old)) << looked;
        EXPECT_EQ(objects.Find<Core::Status>(Kind::Device, fresh), second);
        // A live object remembered again at its address keeps its serial.
        EXPECT_EQ(objects.Remember(Kind::Device, second).serial, fresh.serial);
        // Another owner at the same address while the first still lives is a newer object too.
        auto third = place();
        const Java::Handle other = objects.Remember(Kind::Device, third);
        EXPECT_NE(other.serial, fresh.serial);
        EXPECT_FALSE(objects.Find<Core::Status>(Kind::Device, fresh));
    }
}

TEST(LiveObjects, ForgottenObjectsDoNotPileUp) {
    LiveObjects& objects = LiveObjects::Instance();
    const std::size_t before = objects.Size();
    for (int i = 0; i < 20000; ++i) objects.Remember(Kind::Device, boost::make_shared<Core::Status>(i));
    EXPECT_LT(objects.Size(), before + 1000);
}

TEST(Cursor, WalksTheSnapshotAndNeverPastItsEnd) {
    Core::AttributeMap live{{"A", "1"}, {"B", "2"}};
    auto cells = Java::AttributeCursor::Over(live);
    live.clear();  // the walk does not see changes
    auto other = Java::AttributeCursor::Over(Core::AttributeMap{{"C", "3"}});
    EXPECT_FALSE(Java::AttributeCursor::HasMore(cells.first.get(), other.second.get()));
    EXPECT_FALSE(Java::AttributeCursor::HasMore(cells.first.get(), nullptr));

    std::vector<std::string> seen;
    Core::Attribute item;
    while (Java::AttributeCursor::HasMore(cells.first.get(), cells.second.get())) {
        ASSERT_TRUE(Java::AttributeCursor::Next(cells.first.get(), cells.second.get(), item));
        seen.push_back(item.first + "=" + item.second);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"A=1", "B=2"}));
    EXPECT_FALSE(Java::AttributeCursor::Next(cells.first.get(), cells.second.get(), item));
    // Cells handed in the wrong order (the end as current) stop at the snapshot's end.
    EXPECT_FALSE(Java::AttributeCursor::Next(cells.second.get(), cells.first.get(), item));
}
