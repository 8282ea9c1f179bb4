// What a controller's pass keeps of its sense answers: only good answers to its repeated reads,
// only for the thread running the pass, dropped by any write and when the pass ends.
#include "access/BmicCatalogue.h"
#include "schema/PassAnswers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Schema::PassAnswers;

namespace {

// Plays the controller's part for a PassAnswers table: a request whose buffer already holds known
// bytes goes to Keep as an answered one, and a later request goes to Replay, which fills its
// buffer from the table or returns false. Start and End bracket a pass, and the table answers only
// between them and only on the thread that called Start. Read holds the fields of a request
// together with its buffer, so each test can ask the same question twice with separate memory.
// Sent does the same for the bulk test, where the buffer pointer is filled in late.
struct Read {
    uint8_t opcode;
    uint32_t parameter = 0;
    uint8_t unit = 0;
    uint32_t direction = 0;
    // Anything but 0 makes the answer a failed one, which the pass must not keep even though the
    // request itself was delivered.
    uint16_t completion = 0;
    std::vector<uint8_t> data = std::vector<uint8_t>(512, 0);

    // The request points into this object's own vector, so the Read has to outlive it and its data
    // must not be resized meanwhile. That is also why callers copy a const Read before they ask
    // for its request.
    BmicRequest Request() {
        BmicRequest r;
        r.opcode = opcode;
        r.parameter = parameter;
        r.unit = unit;
        r.direction = direction;
        r.data = data.data();
        r.dataLength = static_cast<uint32_t>(data.size());
        r.completionCode = completion;
        return r;
    }
};

// The controller answered `first`; is a second request `again` answered from the pass?
bool Replayed(PassAnswers& answers, Read first, Read again) {
    // Both Reads are copies, so the caller's constants stay as they were. Only the first buffer
    // gets 0x5A; the second keeps its zeros, so finding 0x5A in it afterwards proves that Replay
    // copied the kept bytes.
    first.data.assign(first.data.size(), 0x5A);
    BmicRequest sent = first.Request();
    answers.Keep(sent, true);
    BmicRequest second = again.Request();
    if (!answers.Replay(second)) return false;
    EXPECT_EQ(again.data, std::vector<uint8_t>(again.data.size(), 0x5A));
    EXPECT_EQ(second.completionCode, 0);
    EXPECT_EQ(second.scsiStatus, 0);
    return true;
}

TEST(PassAnswersTest, OnlyGoodAnswersToTheSameReadAreReplayedWithinThePass) {
    const struct {
        const char* name;
        // The rows fill Read by position: opcode, parameter, unit, direction, completion. A
        // drive's number sits in the top byte of the parameter, so 6u << 24 is 0x06000000 for
        // drive 6, while logical drives are told apart by the unit.
        Read first, again;
        bool replayed;
    } cases[] = {
        {"a drive's identity", {IdentifyPhyDrv::kOpcode, 6u << 24}, {IdentifyPhyDrv::kOpcode, 6u << 24}, true},
        {"another drive's identity", {IdentifyPhyDrv::kOpcode, 6u << 24}, {IdentifyPhyDrv::kOpcode, 7u << 24}, false},
        {"a logical drive's status", {SenseLogDrvStatus::kOpcode, 0, 1}, {SenseLogDrvStatus::kOpcode, 0, 1}, true},
        {"another logical drive's status", {SenseLogDrvStatus::kOpcode, 0, 1}, {SenseLogDrvStatus::kOpcode, 0, 2}, false},
        {"a configuration record", {SenseLogDrvConfiguration::kOpcode, 0, 1}, {SenseLogDrvConfiguration::kOpcode, 0, 1}, true},
        {"a block", {ReadLogDrv::kOpcode, 9, 1}, {ReadLogDrv::kOpcode, 9, 1}, true},
        {"another block", {ReadLogDrv::kOpcode, 9, 1}, {ReadLogDrv::kOpcode, 10, 1}, false},
        {"the surface status", {SenseSurfStatus::kOpcode}, {SenseSurfStatus::kOpcode}, true},
        {"a failed read", {IdentifyPhyDrv::kOpcode, 0, 0, 0, 1}, {IdentifyPhyDrv::kOpcode}, false},
        {"the controller's identity", {IdentifyCtrl::kOpcode}, {IdentifyCtrl::kOpcode}, false},
        {"the controller parameters", {SenseCtrlParameters::kOpcode}, {SenseCtrlParameters::kOpcode}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each row, so that an answer kept by an earlier row cannot satisfy a
        // later one that asks for the same thing.
        PassAnswers answers;
        answers.Start();
        EXPECT_EQ(Replayed(answers, c.first, c.again), c.replayed);
    }
}

TEST(PassAnswersTest, NothingIsReplayedOutsideThePassOrItsThread) {
    const Read identity{IdentifyPhyDrv::kOpcode, 3u << 24};
    PassAnswers answers;
    // Replayed calls Keep first, so this also shows that an answer offered before Start is not
    // stored for later.
    EXPECT_FALSE(Replayed(answers, identity, identity)) << "before any pass";

    answers.Start();
    // Starts as true so that the expectation below can pass only if the thread really ran and
    // stored false.
    bool otherThread = true;
    // The join comes at once, so the table is never used by two threads at the same time: the case
    // is about which thread owns the pass, not about locking.
    std::thread([&] { otherThread = Replayed(answers, identity, identity); }).join();
    EXPECT_FALSE(otherThread) << "a request from another thread, kept by that thread";
    Read kept = identity;
    // This time the answer is kept by the pass's own thread. It is in the table, so a refusal to
    // the second thread can only come from the check on who asks.
    answers.Keep(kept.Request(), true);
    std::thread([&] {
        Read again = identity;
        BmicRequest r = again.Request();
        otherThread = answers.Replay(r);
    }).join();
    EXPECT_FALSE(otherThread) << "another thread asking what the pass kept";

    answers.End();
    EXPECT_FALSE(Replayed(answers, identity, identity)) << "after the pass";
    // No Keep follows this Start. Neither the answer of the first pass nor the one offered after
    // End may turn up in the new pass.
    answers.Start();
    Read again = identity;
    BmicRequest r = again.Request();
    EXPECT_FALSE(answers.Replay(r)) << "the next pass asks the controller again";
}

TEST(PassAnswersTest, AWriteDropsEverythingThePassKept) {
    const Read block{ReadLogDrv::kOpcode, 1, 0};
    const Read identity{IdentifyPhyDrv::kOpcode, 2u << 24};
    PassAnswers answers;
    answers.Start();
    // Both answers must be replayable before the write, or the refusals after it would prove
    // nothing.
    ASSERT_TRUE(Replayed(answers, block, block));
    ASSERT_TRUE(Replayed(answers, identity, identity));
    // The fourth value is the direction, 1 for a write. It addresses block 1 of drive 0, yet the
    // identity of physical drive 2 has to go as well: the drop is not limited to what the write
    // touched.
    Read write{WriteLogDrv::kOpcode, 1, 0, 1};
    answers.Keep(write.Request(), true);
    for (Read r : {block, identity}) {
        BmicRequest request = r.Request();
        EXPECT_FALSE(answers.Replay(request));
    }
    // A write that did not get there may still have changed something.
    ASSERT_TRUE(Replayed(answers, block, block));
    answers.Keep(write.Request(), false);
    Read again = block;
    BmicRequest request = again.Request();
    EXPECT_FALSE(answers.Replay(request));
}

// Many answers at once, some told apart by one field alone: each replays its own bytes, through
// the table's growth, after a write has emptied it, and in the next pass only what it kept.
TEST(PassAnswersTest, EveryKeptAnswerReplaysItsOwnBytes) {
    // The request's data pointer is left unset here, because a Sent is copied into the vector and
    // each copy has its own buffer. It is aimed just before use.
    struct Sent {
        BmicRequest request;
        std::vector<uint8_t> data;
    };
    auto make = [](uint8_t opcode, uint32_t parameter, uint8_t unit, uint32_t location, uint32_t length, uint8_t fill) {
        Sent s;
        s.data.assign(length, fill);
        s.request.opcode = opcode;
        s.request.parameter = parameter;
        s.request.unit = unit;
        s.request.location = location;
        s.request.dataLength = length;
        return s;
    };
    // Blocks of four drives; the same block of one drive with the other location word and with
    // another length; identities whose parameter equals a block number.
    std::vector<Sent> kept;
    // 4 * 300 = 1200 blocks, enough to make the table grow. The fill differs between neighbours:
    // block 5 of drive 1 gets 5 * 7 + 1 = 36.
    for (uint8_t unit = 0; unit < 4; ++unit)
        for (uint32_t block = 0; block < 300; ++block)
            kept.push_back(make(ReadLogDrv::kOpcode, block, unit, 1, 512, static_cast<uint8_t>(block * 7 + unit)));
    // These three are near twins of kept[305], which is 1 * 300 + 5: the first differs in location
    // alone, the second in length alone and the third in opcode alone.
    kept.push_back(make(ReadLogDrv::kOpcode, 5, 1, 0, 512, 0xE1));
    kept.push_back(make(ReadLogDrv::kOpcode, 5, 1, 1, 256, 0xE2));
    kept.push_back(make(IdentifyPhyDrv::kOpcode, 5, 1, 1, 512, 0xE3));

    auto keepAll = [&](PassAnswers& answers, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // Aimed only now, when the vector no longer grows and the buffers stay where they are.
            kept[i].request.data = kept[i].data.data();
            answers.Keep(kept[i].request, true);
        }
    };
    auto replayed = [&](PassAnswers& answers, const Sent& s) {
        std::vector<uint8_t> out(s.data.size(), 0);
        BmicRequest again = s.request;
        // The copied request would still point at the kept bytes, so it is turned to an empty
        // buffer; otherwise the comparison would hold without any replay.
        again.data = out.data();
        again.completionCode = 0x55;  // filled in by a replay
        if (!answers.Replay(again)) return false;
        EXPECT_EQ(out, s.data) << int(s.request.opcode) << " " << s.request.parameter << " " << int(s.request.unit)
                               << " " << s.request.location << " " << s.request.dataLength;
        EXPECT_EQ(again.completionCode, 0);
        return true;
    };

    PassAnswers answers;
    answers.Start();
    keepAll(answers, kept.size());
    for (const Sent& s : kept) EXPECT_TRUE(replayed(answers, s));
    // Block 300 is one past the last block kept for drive 0.
    Sent never = make(ReadLogDrv::kOpcode, 300, 0, 1, 512, 0);
    EXPECT_FALSE(replayed(answers, never));

    // A newer answer to the same request replaces the older one.
    Sent newer = kept[10];
    newer.data.assign(512, 0x99);
    // The copy still points at the bytes of kept[10], so without this line Keep would be given the
    // old answer again.
    newer.request.data = newer.data.data();
    answers.Keep(newer.request, true);
    EXPECT_TRUE(replayed(answers, newer));
    EXPECT_TRUE(replayed(answers, kept[11]));

    BmicRequest write;
    write.opcode = WriteLogDrv::kOpcode;
    write.direction = 1;
    answers.Keep(write, true);
    for (const Sent& s : kept) EXPECT_FALSE(replayed(answers, s));
    keepAll(answers, 40);
    // Only blocks 0 to 39 of drive 0 were kept after the write, so indexes 40 to 1202 must still
    // be refused.
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(replayed(answers, kept[i]), i < 40) << i;

    answers.End();
    answers.Start();
    for (const Sent& s : kept) EXPECT_FALSE(replayed(answers, s));
    // Fewer than the 40 of the previous pass, so entries 3 to 39 would show up here if End or
    // Start left them behind.
    keepAll(answers, 3);
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(replayed(answers, kept[i]), i < 3) << i;
}

}  // namespace
