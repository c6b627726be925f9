// The receive state of a delivery: ordering, missing blocks and resend
// requests, placement, completion, sequence numbers, time-outs and the
// refusal of values that do not describe a transfer the buffer can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "Engine/common/CTRV10DeliveryReceiver.h"

namespace {

using Outcome = CTRV10DeliveryReceiver::BlockOutcome;

// A transfer of `blocks` blocks of `length` bytes, the last one `lastLength`.
struct Transfer {
    // The default transfer is sequence 7 with ten blocks of 100 bytes, 1000 bytes in all; the
    // tests change single fields of it.
    uint32_t sequence = 7;
    uint32_t blocks = 10;
    uint32_t length = 100;
    uint32_t lastLength = 100;
    // Every block but the last has the full length, so lastLength 37 gives 9 * 100 + 37 = 937.
    uint32_t Total() const { return (blocks - 1) * length + lastLength; }
    std::vector<uint8_t> Bytes() const
    {
        // Each byte depends on its position, and the i / 251 term stops the pattern repeating
        // every 256 bytes, so a block stored at the wrong offset changes the compared result.
        std::vector<uint8_t> bytes(Total());
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
        return bytes;
    }
    // Block numbers start at 1, so with length 100 block 3 begins at byte 200.
    uint32_t Offset(uint32_t number) const { return (number - 1) * length; }
    uint32_t Length(uint32_t number) const { return number == blocks ? lastLength : length; }
};

class DeliveryReceiver : public ::testing::Test {
protected:
    // Cuts block `number` from a newly built copy of the transfer's bytes and feeds it to the
    // fixture's receiver with flags 0x0B, as a non-participant, at tick `now`; that copy lives
    // only for this call.
    Outcome Block(const Transfer& transfer, uint32_t number, bool udp = true, int32_t now = 1000)
    {
        const std::vector<uint8_t> bytes = transfer.Bytes();
        return receiver.ReceiveBlock(transfer.sequence, transfer.Total(), transfer.blocks, number, 0x0B,
                                     bytes.data() + transfer.Offset(number), transfer.Length(number), udp, false,
                                     now);
    }
    // Returns the delivered bytes, or an empty vector when GetDeliveryData does not return 0.
    std::vector<uint8_t> Taken()
    {
        _SHARE_INFORMATION_MGR_DATA item;
        std::vector<uint8_t> out;
        if (receiver.GetDeliveryData(&item) == 0)
            out.assign(item.pData, item.pData + item.nLength);
        delete[] item.pData;
        return out;
    }

    // gtest builds a new fixture for every test, so each TEST_F starts with an empty receiver.
    CTRV10DeliveryReceiver receiver;
};

TEST_F(DeliveryReceiver, LostUdpBlocksAreMarkedAskedForOnceAndCompleteTheTransfer)
{
    const Transfer transfer;
    for (uint32_t number : {1u, 2u, 3u})
        EXPECT_EQ(Block(transfer, number).result, 0);
    // Jumping from block 3 to block 6 must mark 4 and 5 as dropped, while 6 itself is not.
    EXPECT_EQ(Block(transfer, 6).result, 0);
    EXPECT_TRUE(receiver.IsDroppedBlockNo(4));
    EXPECT_TRUE(receiver.IsDroppedBlockNo(5));
    EXPECT_FALSE(receiver.IsDroppedBlockNo(6));
    for (uint32_t number : {7u, 8u, 9u})
        EXPECT_FALSE(Block(transfer, number).requestResend);
    // Only the arrival of the last block, with 4 and 5 still missing, raises the resend request;
    // blocks 7 to 9 did not.
    const Outcome last = Block(transfer, 10);
    EXPECT_TRUE(last.requestResend);
    EXPECT_FALSE(last.complete);
    // The request lists the missing numbers in ascending order, and a second take returns nothing.
    EXPECT_EQ(receiver.TakeResendRequest(), (std::vector<uint32_t>{4, 5}));
    EXPECT_TRUE(receiver.TakeResendRequest().empty()) << "once per transfer";
    EXPECT_FALSE(Block(transfer, 4).complete);
    // Block 5 closes the last gap, so the transfer completes and reception ends.
    const Outcome done = Block(transfer, 5);
    EXPECT_TRUE(done.complete);
    EXPECT_FALSE(receiver.IsReceiving());
    EXPECT_TRUE(receiver.IsRecvEnd());
    _SHARE_INFORMATION_MGR_DATA item;
    ASSERT_EQ(receiver.GetDeliveryData(&item), 0);
    EXPECT_EQ(item.ucFlags, 0x0B);
    EXPECT_EQ(std::vector<uint8_t>(item.pData, item.pData + item.nLength), transfer.Bytes());
    // After the transfer is handed over, a second GetDeliveryData returns -1.
    EXPECT_EQ(receiver.GetDeliveryData(&item), -1) << "handed over once";
    delete[] item.pData;
}

TEST_F(DeliveryReceiver, TcpTransfersNeverAskForResends)
{
    const Transfer transfer;
    // The same gaps as the UDP test, but with udp false nothing is marked for resend.
    for (uint32_t number : {1u, 2u, 3u, 6u, 7u, 8u, 9u, 10u})
        EXPECT_FALSE(Block(transfer, number, /*udp=*/false).complete);
    EXPECT_TRUE(receiver.TakeResendRequest().empty());
    // 501 ms after the last block is just past the 500 ms gap check, and TCP still asks for
    // nothing.
    EXPECT_FALSE(receiver.CheckTimeoutDelivery(1000 + 501).requestResend);
    EXPECT_FALSE(receiver.IsResendRequested());
}

TEST_F(DeliveryReceiver, GapCheckAsksForTheTailAfterHalfASecond)
{
    const Transfer transfer;
    for (uint32_t number : {1u, 2u, 3u})
        Block(transfer, number, true, 1000);
    // Exactly 500 ms after the last block is not yet past; 1501 is the first tick that triggers
    // the check.
    EXPECT_FALSE(receiver.CheckTimeoutDelivery(1500).requestResend) << "not yet past 500 ms";
    EXPECT_TRUE(receiver.CheckTimeoutDelivery(1501).requestResend);
    // With no block after 3 received, the request covers the whole tail, 4 to 10.
    EXPECT_EQ(receiver.TakeResendRequest(), (std::vector<uint32_t>{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(receiver.CheckTimeoutDelivery(2100).requestResend) << "asked for already";
}

TEST_F(DeliveryReceiver, LastBlockLandsAtTheEndAndDuplicatesAreIgnored)
{
    // lastLength 1, 37 and 100 give totals of 901, 937 and 1000, so block 10 starts at byte 900 in
    // each case.
    for (uint32_t lastLength : {1u, 37u, 100u}) {
        // A new receiver and a distinct sequence (21, 57, 120) for each case keep the cases apart.
        CTRV10DeliveryReceiver fresh;
        Transfer transfer;
        transfer.sequence = 20 + lastLength;
        transfer.lastLength = lastLength;
        const std::vector<uint8_t> bytes = transfer.Bytes();
        // Last block first, before the block length is known.
        auto send = [&](uint32_t number) {
            return fresh.ReceiveBlock(transfer.sequence, transfer.Total(), transfer.blocks, number, 0,
                                      bytes.data() + transfer.Offset(number), transfer.Length(number), true, false,
                                      0);
        };
        // Block 10 comes first, before any full-length block has shown the block length, yet the
        // final bytes must still match.
        EXPECT_EQ(send(10).result, 0);
        for (uint32_t number = 1; number <= 9; ++number) {
            EXPECT_EQ(send(number).result, 0);
            // Every block is sent twice; the repeat still returns 0 and leaves the assembled bytes
            // unchanged.
            EXPECT_EQ(send(number).result, 0) << "duplicate " << number;
        }
        ASSERT_TRUE(fresh.IsDataReady()) << lastLength;
        _SHARE_INFORMATION_MGR_DATA item;
        ASSERT_EQ(fresh.GetDeliveryData(&item), 0);
        EXPECT_EQ(std::vector<uint8_t>(item.pData, item.pData + item.nLength), bytes);
        delete[] item.pData;
    }
}

TEST_F(DeliveryReceiver, SequenceNumbersAndTheirWrapAround)
{
    struct Case {
        uint32_t first;
        uint32_t second;
        bool secondStartsNew;
    };
    // Counting across the wrap, 0xFFFFFFF5 is 14 below 3 and 0xFFFFFFF0 is 19 below it; only the
    // first pair makes 3 the newer transfer.
    const Case cases[] = {
        {5, 6, true},
        {6, 5, false},
        {0xFFFFFFF5u, 3, true},
        {3, 0xFFFFFFF5u, false},
        {0xFFFFFFF0u, 3, false}, // not above the wrap limit: 3 is older
    };
    for (const Case& item : cases) {
        CTRV10DeliveryReceiver fresh;
        bool isNew = false;
        // The first number always starts a transfer and returns 0.
        ASSERT_EQ(fresh.InitializeDeliveryData(false, item.first, 100, 10, 0, 1, e_RecvDeliveryTypeUDP, &isNew, 0), 0);
        EXPECT_TRUE(isNew);
        const int result = fresh.InitializeDeliveryData(false, item.second, 100, 10, 0, 1, e_RecvDeliveryTypeUDP,
                                                        &isNew, 0);
        // An older number returns 1, leaves isNew false and keeps the current sequence.
        EXPECT_EQ(result, item.secondStartsNew ? 0 : 1) << item.first << " then " << item.second;
        EXPECT_EQ(isNew, item.secondStartsNew);
        EXPECT_EQ(fresh.GetSequenceNo(), item.secondStartsNew ? item.second : item.first);
    }
    // A completed transfer's number again is the same transfer again.
    Transfer transfer;
    // One block of 5 bytes, so the first block completes the transfer.
    transfer.blocks = 1;
    transfer.lastLength = 5;
    EXPECT_TRUE(Block(transfer, 1).complete);
    // Resending the completed sequence is recognised as the same transfer, not a new one.
    EXPECT_FALSE(Block(transfer, 1).newTransfer);
}

TEST_F(DeliveryReceiver, TransferTimeOutReportsEndOrErrorOnce)
{
    Transfer transfer;
    Block(transfer, 1, true, 0);
    // The block arrived at tick 0, and a time-out needs more than 60000 ms, so 60000 is not enough
    // and 60001 is.
    auto early = receiver.CheckTimeoutDelivery(60000);
    EXPECT_FALSE(early.transferTimedOut);
    auto late = receiver.CheckTimeoutDelivery(60001);
    EXPECT_TRUE(late.transferTimedOut);
    EXPECT_FALSE(late.endedComplete);
    // The time-out is reported once; later checks stay false.
    EXPECT_FALSE(receiver.CheckTimeoutDelivery(200000).transferTimedOut);

    CTRV10DeliveryReceiver complete;
    const std::vector<uint8_t> one(5, 1);
    // A single-block transfer completes at tick 100, so its time-out at 60101 reports
    // endedComplete.
    complete.ReceiveBlock(9, 5, 1, 1, 0, one.data(), 5, true, /*participant=*/false, 100);
    ASSERT_TRUE(complete.IsRecvEnd());
    auto ended = complete.CheckTimeoutDelivery(60101);
    EXPECT_TRUE(ended.transferTimedOut);
    EXPECT_TRUE(ended.endedComplete);

    CTRV10DeliveryReceiver participant;
    participant.ReceiveBlock(9, 5, 1, 1, 0, one.data(), 5, true, /*participant=*/true, 100);
    // A participant's transfer records no start tick and therefore never times out.
    EXPECT_EQ(participant.GetStartTick(), CTRV10DeliveryReceiver::kNoTick);
    EXPECT_FALSE(participant.CheckTimeoutDelivery(60101).transferTimedOut);
}

TEST_F(DeliveryReceiver, TicksCompareAcrossTheWrapOfThirtyTwoBits)
{
    // Adding 60001 to 0x7FFFFF00 passes INT32_MAX, so `after` is negative and a plain signed
    // comparison would put it before `before`.
    const int32_t before = static_cast<int32_t>(0x7FFFFF00);
    // The addition is done in unsigned arithmetic, where wrapping is defined.
    const int32_t after = static_cast<int32_t>(static_cast<uint32_t>(before) + 60001u);
    EXPECT_TRUE(CTRV10DeliveryReceiver::IsPast(after, before, 60000));
    // after - 2 is 59999 ms later, not past 60000.
    EXPECT_FALSE(CTRV10DeliveryReceiver::IsPast(after - 2, before, 60000));
    Transfer transfer;
    Block(transfer, 1, true, before);
    auto later = [&](uint32_t ms) { return static_cast<int32_t>(static_cast<uint32_t>(before) + ms); };
    // The 500 ms gap check and the 60000 ms time-out must also work across that wrap.
    EXPECT_FALSE(receiver.CheckTimeoutDelivery(later(400)).requestResend);
    EXPECT_TRUE(receiver.CheckTimeoutDelivery(later(501)).requestResend);
    EXPECT_TRUE(receiver.CheckTimeoutDelivery(after).transferTimedOut);
}

// Values from another host that describe no transfer the buffer can hold:
// refused before anything is allocated, and the next good transfer works.
TEST_F(DeliveryReceiver, HostileValuesAreRefusedAndTheNextTransferIsReceived)
{
    // Caps a transfer at 1048576 bytes; the "above the cap" case is one byte over.
    receiver.SetMaxTotalSize(1 << 20);
    const std::vector<uint8_t> bytes(4096, 0x5A);
    struct Case {
        const char* what;
        uint32_t total;
        uint32_t blocks;
        uint32_t number;
        uint32_t length;
        int result;
    };
    // Only a block longer than the whole transfer expects -504; every other invalid descriptor
    // expects -5.
    const Case cases[] = {
        {"total 0", 0, 1, 1, 0, -5},
        {"block count 0", 100, 0, 1, 10, -5},
        {"more blocks than bytes", 10, 11, 1, 1, -5},
        {"above the cap", (1 << 20) + 1, 2, 1, 100, -5},
        {"block 0", 100, 10, 0, 10, -5},
        {"block above the count", 100, 10, 11, 10, -5},
        {"block near 2^32", 100, 10, 0xFFFFFFFFu, 10, -5},
        {"block longer than the total", 100, 10, 1, 101, -504},
    };
    for (const Case& item : cases) {
        const Outcome outcome =
            receiver.ReceiveBlock(50, item.total, item.blocks, item.number, 0, bytes.data(), item.length, true,
                                  false, 0);
        EXPECT_EQ(outcome.result, item.result) << item.what;
        // After each refusal there is no buffer and no transfer in progress.
        EXPECT_FALSE(receiver.HasBuffer()) << item.what;
        EXPECT_FALSE(receiver.IsReceiving()) << item.what;
    }
    Transfer good;
    // A new sequence, 60, shows the receiver still accepts a normal transfer after the refusals.
    good.sequence = 60;
    for (uint32_t number = 1; number <= good.blocks; ++number)
        EXPECT_EQ(Block(good, number).result, 0);
    EXPECT_EQ(Taken(), good.Bytes());
}

TEST_F(DeliveryReceiver, ChangedTransferValuesAndUnevenBlocksAreRefused)
{
    Transfer transfer;
    ASSERT_EQ(Block(transfer, 1).result, 0);
    const std::vector<uint8_t> bytes(4096, 1);
    // The same sequence number with another size or count.
    EXPECT_EQ(receiver.ReceiveBlock(transfer.sequence, 4000, transfer.blocks, 2, 0, bytes.data(), 100, true, false, 0)
                  .result,
              -5);
    EXPECT_EQ(receiver.ReceiveBlock(transfer.sequence, transfer.Total(), 20, 2, 0, bytes.data(), 50, true, false, 0)
                  .result,
              -5);
    // Those refusals keep the 100 bytes already received from block 1.
    EXPECT_EQ(receiver.GetRecvSize(), 100u) << "the transfer is kept";
    // A non-last block of another length clears the receive state.
    EXPECT_EQ(receiver.ReceiveBlock(transfer.sequence, transfer.Total(), transfer.blocks, 2, 0, bytes.data(), 99,
                                    true, false, 0)
                  .result,
              -2);
    EXPECT_FALSE(receiver.HasBuffer());

    // A last block longer than the others, after the length is known.
    CTRV10DeliveryReceiver other;
    Transfer uneven;
    // The last block is 60 bytes, so the total is 960.
    uneven.lastLength = 60;
    const std::vector<uint8_t> source = uneven.Bytes();
    ASSERT_EQ(other.ReceiveBlock(1, uneven.Total(), uneven.blocks, 1, 0, source.data(), 100, true, false, 0).result, 0);
    // Once block 1 has fixed the length at 100, a last block of 101 is refused.
    EXPECT_EQ(other.ReceiveBlock(1, uneven.Total(), uneven.blocks, 10, 0, source.data(), 101, true, false, 0).result,
              -2);

    // A first block whose length cannot make up the total with the others.
    CTRV10DeliveryReceiver short_blocks;
    // Two blocks of at most 10 bytes cover only 20 of 1000, so the first block is refused.
    EXPECT_EQ(short_blocks.ReceiveBlock(1, 1000, 2, 1, 0, source.data(), 10, true, false, 0).result, -2);
    // Nine blocks of 110 already reach past a total of 950: they would
    // overlap the last block and count its bytes twice.
    CTRV10DeliveryReceiver overlapping;
    // 9 * 110 = 990 already exceeds the total of 950.
    EXPECT_EQ(overlapping.ReceiveBlock(1, 950, 10, 1, 0, source.data(), 110, true, false, 0).result, -2);
}

TEST(DroppedBlockSet, CompactSetOfBlockNumbers)
{
    CDroppedBlockSet set;
    // Reset sets the range of valid numbers, 1 to 1000000 here, and empties the set.
    set.Reset(1000000);
    // Add takes an inclusive range, so 1 to 1000000 adds every number in the range.
    set.Add(1, 1000000);
    EXPECT_EQ(set.Size(), 1000000u);
    set.Erase(1);
    // Erasing a number that is absent changes nothing, so the size drops by two, not three.
    set.Erase(1);
    set.Erase(999999);
    EXPECT_EQ(set.Size(), 999998u);
    // 0 and numbers above the range are never members.
    EXPECT_FALSE(set.Contains(0));
    EXPECT_FALSE(set.Contains(1000001));
    set.Reset(130);
    set.Add(64, 66);
    // Reset(130) cleared the million entries, and Add stops at 130 even when asked for 500.
    set.Add(128, 500);
    EXPECT_EQ(set.Ascending(), (std::vector<uint32_t>{64, 65, 66, 128, 129, 130}));
}

} // namespace
