/*
 * Reassembles a block-wise delivery in one buffer and tracks which block numbers are still
 * missing. InitializeDeliveryData decides from the sequence number whether a block starts a new
 * transfer, continues the current one or repeats an old one, and makes the buffer for a new one.
 * ReceiveBlock checks each block's number and length, copies it to its place and, once the last
 * block is in, either asks for the missing blocks or moves the buffer to the ready slot.
 * GetDeliveryData later copies the ready data into the thread's item; CheckTimeoutDelivery turns
 * silence into a resend request or a transfer time-out.
 */
#include "Engine/common/CTRV10DeliveryReceiver.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <new>

#include "Engine/common/CLogManager.h"
#include "Engine/common/ChannelLog.h"

namespace {


} // namespace

// ------------------------------------------------------------ missing blocks

void CDroppedBlockSet::Reset(uint32_t blockCount)
{
    // The bit index is the block number itself and bit 0 is unused, so count+1 bits are needed: 64
    // blocks use numbers up to 64 and take (64+64)/64 = 2 words.
    m_bits.assign((static_cast<size_t>(blockCount) + 64) / 64, 0);
    m_nBlockCount = blockCount;
    m_nCount = 0;
}

void CDroppedBlockSet::Add(uint32_t first, uint32_t last)
{
    // Numbers are clamped to 1..count, so first > last, or a set reset to 0 blocks, adds nothing.
    if (first == 0)
        first = 1;
    if (last > m_nBlockCount)
        last = m_nBlockCount;
    // A 64-bit counter so the loop ends even when last is the largest 32-bit value.
    for (uint64_t number = first; number <= last; ++number) {
        uint64_t& word = m_bits[number / 64];
        const uint64_t bit = uint64_t{1} << (number % 64);
        // The count grows only for newly set bits, so overlapping ranges are counted once.
        if (!(word & bit)) {
            word |= bit;
            ++m_nCount;
        }
    }
}

bool CDroppedBlockSet::Contains(uint32_t number) const
{
    // Out-of-range numbers report false, which also keeps Erase from touching a word past the
    // vector's end.
    if (number == 0 || number > m_nBlockCount)
        return false;
    return (m_bits[number / 64] >> (number % 64)) & 1;
}

void CDroppedBlockSet::Erase(uint32_t number)
{
    if (!Contains(number))
        return;
    m_bits[number / 64] &= ~(uint64_t{1} << (number % 64));
    --m_nCount;
}

std::vector<uint32_t> CDroppedBlockSet::Ascending() const
{
    std::vector<uint32_t> numbers;
    numbers.reserve(m_nCount);
    // Stops once m_nCount numbers are found, skipping the trailing words.
    for (size_t index = 0; index < m_bits.size() && numbers.size() < m_nCount; ++index) {
        uint64_t word = m_bits[index];
        while (word) {
            // Lowest set bit first gives ascending order, and word & (word - 1) clears it: word
            // index 1 holding bits 1 and 3 yields 65, then 67.
            const int bit = __builtin_ctzll(word);
            numbers.push_back(static_cast<uint32_t>(index * 64 + static_cast<size_t>(bit)));
            word &= word - 1;
        }
    }
    return numbers;
}

// ------------------------------------------------------------ receive state

int CTRV10DeliveryReceiver::CheckTransferValues(uint32_t totalSize, uint32_t blockCount) const
{
    // Each block holds at least one byte, so more blocks than bytes is refused; the cap bounds the
    // buffer made from network values.
    if (totalSize == 0 || blockCount == 0 || blockCount > totalSize || totalSize > m_unMaxTotalSize) {
        ControllerLog(L"%ls. %ld. Refused transfer(totalSize:%u, totalBlock:%u, max:%u)",
            LOG_AT(L"CProjectorManagerTRV10::InitializeDeliveryData"), totalSize, blockCount, m_unMaxTotalSize);
        return -5;
    }
    return 0;
}

int CTRV10DeliveryReceiver::InitializeDeliveryData(bool announced, uint32_t sequence, uint32_t totalSize,
                                                   uint32_t blockCount, uint8_t permission, uint32_t blockNo,
                                                   _e_RECV_DELIVERY_TPYE type, bool* isNew, int32_t now)
{
    *isNew = false;
    bool start = false;
    // Wrap-aware comparison: with current 0xFFFFFFF5, sequence 3 starts a new transfer; with
    // current 3, sequence 0xFFFFFFF8 is old; any other smaller number answers 1.
    if (m_bDeliveryReceiving) {
        const uint32_t current = m_unDeliverySeqNo;
        if (sequence == current)
            start = false;
        else if (current > kWrapAroundAbove && sequence < kWrapAroundBelow)
            start = true; // the numbers wrapped
        else if (current < kWrapAroundBelow && sequence > kWrapAroundAbove)
            start = false; // an old transfer from before the wrap
        else
            start = sequence > current;
        if (!start && sequence != current) {
            ControllerLog(L"%ls. %ld. Already RecvData!!", LOG_AT(L"CProjectorManagerTRV10::InitializeDeliveryData"));
            return 1;
        }
    } else {
        // The finished transfer's number is kept after completion, so a repeat of it answers 1;
        // any other number starts a new transfer.
        if (sequence == m_unDeliverySeqNo) {
            ControllerLog(L"%ls. %ld. Already RecvData!!", LOG_AT(L"CProjectorManagerTRV10::InitializeDeliveryData"));
            return 1;
        }
        start = true;
    }

    // Checked after the sequence decision and before anything is allocated.
    if (CheckTransferValues(totalSize, blockCount) != 0)
        return -5;
    if (start) {
        *isNew = true;
        ControllerLog(L"%ls. %ld. NewSeqNo!(seqNo:%d, totalBlock:%d, totalSize:%d)",
            LOG_AT(L"CProjectorManagerTRV10::InitializeDeliveryData"), sequence, blockCount, totalSize);
        // Drops the half-received buffer and block state but keeps completed data not yet taken.
        ClearDeliveryInfo(false);
        m_pucDeliveryBuf.reset(new (std::nothrow) uint8_t[totalSize]);
        // Answers -1, which ReceiveBlock turns into -6.
        if (!m_pucDeliveryBuf) {
            ControllerLog(L"%ls. %ld. malloc Error!!", LOG_AT(L"CProjectorManagerTRV10::InitializeDeliveryData"));
            return -1;
        }
        m_setDroppedBlockNo.Reset(blockCount);
        // An announcement marks every block missing; a first data block numbered 4 marks 1..3
        // missing.
        if (announced)
            m_setDroppedBlockNo.Add(1, blockCount);
        else if (blockNo > 1)
            m_setDroppedBlockNo.Add(1, blockNo - 1);
        m_unDeliverySeqNo = sequence;
        m_unDeliveryTotalBlock = blockCount;
        m_unDeliveryTotalSize = totalSize;
        // An announcement carries no permission; the first data block sets it.
        m_bDeliveryPermissionSet = !announced;
        m_ucDeliveryPermission = announced ? 0 : permission;
        m_eRecvDeliveryType = type;
        m_bDeliveryReceiving = true;
        m_nDeliveryStartTick = now;
        m_bDeliveryRecvEnd = false;
    } else {
        // The buffer was made for the transfer's first values.
        if (!SameTransferValues(totalSize, blockCount)) {
            ControllerLog(L"%ls. %ld. Refused changed transfer(seqNo:%u, totalSize:%u/%u, totalBlock:%u/%u)",
                LOG_AT(L"CProjectorManagerTRV10::InitializeDeliveryData"), sequence, totalSize, m_unDeliveryTotalSize,
                blockCount, m_unDeliveryTotalBlock);
            return -5;
        }
        if (m_eRecvDeliveryType == e_RecvDeliveryTypeUnknown)
            m_eRecvDeliveryType = type;
        if (!m_bDeliveryPermissionSet && !announced) {
            m_ucDeliveryPermission = permission;
            m_bDeliveryPermissionSet = true;
        }
    }
    // Every accepted call, new or continuing, restarts the gap timer.
    m_nDeliveryLastRecvTick = now;
    return 0;
}

bool CTRV10DeliveryReceiver::AcceptBlockLength(uint32_t blockNo, uint32_t length)
{
    const uint64_t total = m_unDeliveryTotalSize;
    // 64-bit so blocksBefore × length cannot overflow.
    const uint64_t blocksBefore = m_unDeliveryTotalBlock - 1;
    if (blockNo != m_unDeliveryTotalBlock) {
        if (m_unDeliveryBlockLength != 0)
            return length == m_unDeliveryBlockLength;
        // The first non-last block fixes the length; the last block must
        // then hold the rest, between 1 and that length.
        const uint64_t before = blocksBefore * length;
        // With total 1000 and 4 blocks: length 300 gives 900 before and a last block of 100; 250
        // gives 750 and 250; 200 is refused (800 < 1000) and so is 400 (1200 ≥ 1000).
        if (length == 0 || before >= total || before + length < total)
            return false;
        // A last block that arrived first must hold exactly the remainder this length leaves.
        if (m_unDeliveryLastLength != 0 && m_unDeliveryLastLength != total - before)
            return false;
        m_unDeliveryBlockLength = length;
        return true;
    }
    // Before the length is known the last block's length is kept and checked later.
    if (m_unDeliveryBlockLength != 0 && length != total - blocksBefore * m_unDeliveryBlockLength)
        return false;
    m_unDeliveryLastLength = length;
    return true;
}

CTRV10DeliveryReceiver::BlockOutcome CTRV10DeliveryReceiver::ReceiveBlock(
    uint32_t sequence, uint32_t totalSize, uint32_t blockCount, uint32_t blockNo, uint8_t permission,
    const uint8_t* bytes, uint32_t length, bool udp, bool participant, int32_t now)
{
    BlockOutcome outcome;
    ControllerLog(L"%ls. %ld. Start(%d, %d/%d)",
                  LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"), sequence, blockNo, blockCount);
    // Block numbers run 1..blockCount.
    if (blockNo == 0 || blockNo > blockCount || CheckTransferValues(totalSize, blockCount) != 0) {
        ControllerLog(L"%ls. %ld. Refused block(%u/%u)",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"), blockNo, blockCount);
        outcome.result = -5;
        return outcome;
    }
    if (length > totalSize) {
        outcome.result = -504;
        return outcome;
    }
    bool isNew = false;
    const int init = InitializeDeliveryData(false, sequence, totalSize, blockCount, permission, blockNo,
                                            udp ? e_RecvDeliveryTypeUDP : e_RecvDeliveryTypeTCP, &isNew, now);
    // -1 from the set-up becomes -6; other negatives pass through, and 1 (an old transfer) returns
    // result 0 with nothing done.
    if (init == -1) {
        outcome.result = -6;
        return outcome;
    }
    if (init < 0) {
        outcome.result = init;
        return outcome;
    }
    if (init == 1)
        return outcome;
    outcome.newTransfer = isNew;

    // A jump past the highest block marks the skipped numbers missing (highest 3, block 7 adds
    // 4..6); a number at or below it that is not missing is a duplicate and is dropped.
    if (blockNo > m_unDeliveryLastBlockNo + 1) {
        m_setDroppedBlockNo.Add(m_unDeliveryLastBlockNo + 1, blockNo - 1);
    } else if (blockNo <= m_unDeliveryLastBlockNo && !m_setDroppedBlockNo.Contains(blockNo)) {
        ControllerLog(L"%ls. %ld. Already RecvData!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
        return outcome;
    }
    m_setDroppedBlockNo.Erase(blockNo);

    if (!m_pucDeliveryBuf) {
        ControllerLog(L"%ls. %ld. m_pucDeliveryBuf is NULL", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
        ClearDeliveryInfo(false);
        outcome.result = -2;
        return outcome;
    }
    m_nDeliveryLastRecvTick = now;
    const uint64_t total = m_unDeliveryTotalSize;
    // The last block is placed at the end, so its place does not need the fixed length: total
    // 1000, length 300 puts block 2 at 300 and the 100-byte block 4 at 900.
    const uint64_t offset =
        blockNo == m_unDeliveryTotalBlock ? total - length : static_cast<uint64_t>(blockNo - 1) * length;
    if (!AcceptBlockLength(blockNo, length) || offset + length > total) {
        ControllerLog(L"%ls. %ld. Size Error!!(%d < (%d + %d))",
                      LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"),
            m_unDeliveryTotalSize, static_cast<uint32_t>(offset), length);
        // A size error drops the whole transfer's buffer and block state.
        ClearDeliveryInfo(false);
        outcome.result = -2;
        return outcome;
    }
    if (length > 0)
        std::memcpy(m_pucDeliveryBuf.get() + offset, bytes, length);
    if (blockNo > m_unDeliveryLastBlockNo)
        m_unDeliveryLastBlockNo = blockNo;
    m_unDeliveryRecvSize += length;

    // Missing blocks are asked for once the last block is in: the received
    // bytes cannot reach the total while blocks are missing.
    const bool allBytes = m_unDeliveryRecvSize == m_unDeliveryTotalSize;
    // Until the last block is in, nothing more is decided.
    if (!allBytes && m_unDeliveryLastBlockNo != m_unDeliveryTotalBlock)
        return outcome;
    // A resend is asked for only while none is outstanding; TakeResendRequest raises that flag.
    if (!allBytes || !m_setDroppedBlockNo.Empty()) {
        if (m_bDeliveryResendRequested) {
            ControllerLog(L"%ls. %ld. Resend Wait...", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
        } else {
            ControllerLog(L"%ls. %ld. RequestResendDeliverData!!",
                          LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
            outcome.requestResend = true;
        }
        return outcome;
    }
    ControllerLog(L"%ls. %ld. RecvEnd!!", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
    m_nDeliveryLastRecvTick = kNoTick;
    // A non-participant keeps its start tick, so CheckTimeoutDelivery later reports the end with
    // endedComplete set.
    if (participant) {
        ControllerLog(L"%ls. %ld. Reset StartDeliveryTime", LOG_AT(L"CProjectorManagerTRV10::AnalysisDeliveryData"));
        m_nDeliveryStartTick = kNoTick;
    }
    m_bDeliveryRecvEnd = true;
    // Moves the buffer to the ready slot, replacing ready data not yet taken; the sequence number
    // stays so repeats of it answer 1.
    m_pucDeliveryReadyData = std::move(m_pucDeliveryBuf);
    m_ucDeliveryReadyPermission = m_ucDeliveryPermission;
    m_nDeliveryReadySize = static_cast<int32_t>(m_unDeliveryTotalSize);
    m_bDeliveryDataReady = true;
    m_unDeliveryRecvSize = 0;
    m_bDeliveryReceiving = false;
    outcome.complete = true;
    return outcome;
}

std::vector<uint32_t> CTRV10DeliveryReceiver::TakeResendRequest()
{
    // TCP transfers get no list, and only one list is handed out per request until
    // ClearDeliveryInfo lowers the flag.
    if (m_eRecvDeliveryType == e_RecvDeliveryTypeTCP || m_bDeliveryResendRequested)
        return {};
    m_bDeliveryResendRequested = true;
    return m_setDroppedBlockNo.Ascending();
}

CTRV10DeliveryReceiver::TimeoutOutcome CTRV10DeliveryReceiver::CheckTimeoutDelivery(int32_t now)
{
    TimeoutOutcome outcome;
    // More than 500 ms without a block on a non-TCP transfer: numbers past the highest block are
    // added so the request covers the tail too (10 blocks, highest 6 adds 7..10).
    if (m_nDeliveryLastRecvTick != kNoTick && !m_bDeliveryResendRequested &&
        m_eRecvDeliveryType != e_RecvDeliveryTypeTCP && IsPast(now, m_nDeliveryLastRecvTick, kGapTimeoutMs)) {
        if (m_unDeliveryLastBlockNo < m_unDeliveryTotalBlock)
            m_setDroppedBlockNo.Add(m_unDeliveryLastBlockNo + 1, m_unDeliveryTotalBlock);
        outcome.requestResend = true;
    }
    // 60 s after the start the transfer ends; endedComplete tells whether its data was completed.
    if (m_nDeliveryStartTick != kNoTick && IsPast(now, m_nDeliveryStartTick, kTransferTimeoutMs)) {
        outcome.transferTimedOut = true;
        outcome.endedComplete = m_bDeliveryRecvEnd;
        ControllerLog(outcome.endedComplete ? L"%ls. %ld. TimeOut!!(NotifyEnd)" : L"%ls. %ld. TimeOut!!(NotifyError)",
            LOG_AT(L"CProjectorManagerTRV10::CheckTimeoutDelivery"));
        // Only the ticks and flags are reset; the buffer and missing set stay.
        EndTransfer();
    }
    return outcome;
}

void CTRV10DeliveryReceiver::EndTransfer()
{
    m_nDeliveryStartTick = kNoTick;
    m_bDeliveryRecvEnd = false;
    m_bDeliveryReceiving = false;
}

void CTRV10DeliveryReceiver::ClearDeliveryInfo(bool all)
{
    m_unDeliverySeqNo = 0;
    m_unDeliveryRecvSize = 0;
    m_unDeliveryTotalSize = 0;
    m_unDeliveryLastBlockNo = 0;
    m_unDeliveryTotalBlock = 0;
    m_setDroppedBlockNo.Clear();
    m_pucDeliveryBuf.reset();
    m_bDeliveryResendRequested = false;
    m_unDeliveryBlockLength = 0;
    m_unDeliveryLastLength = 0;
    // False resets only the transfer in progress; true also drops the ready data and both ticks.
    if (!all)
        return;
    m_bDeliveryDataReady = false;
    m_ucDeliveryReadyPermission = 0;
    m_nDeliveryLastRecvTick = kNoTick;
    m_nDeliveryStartTick = kNoTick;
    m_bDeliveryRecvEnd = false;
    m_pucDeliveryReadyData.reset();
    m_nDeliveryReadySize = 0;
}

int CTRV10DeliveryReceiver::GetDeliveryData(_SHARE_INFORMATION_MGR_DATA* item)
{
    if (!item || !m_pucDeliveryReadyData || !m_bDeliveryDataReady)
        return -1;
    const auto size = static_cast<uint32_t>(m_nDeliveryReadySize);
    // The item's buffer is grown only when too small; on failure the ready data stays for a later
    // try.
    if (!item->pData || item->nCapacity < size) {
        delete[] item->pData;
        item->pData = new (std::nothrow) unsigned char[size];
        item->nCapacity = item->pData ? size : 0;
        if (!item->pData)
            return -2;
    }
    m_bDeliveryDataReady = false;
    std::memcpy(item->pData, m_pucDeliveryReadyData.get(), size);
    item->nLength = size;
    // The permission byte is handed over in the item's flags.
    item->ucFlags = m_ucDeliveryReadyPermission;
    m_pucDeliveryReadyData.reset();
    m_nDeliveryReadySize = 0;
    return 0;
}

#undef DELIVERY_FUNCTION
