#pragma once
// The receive state of one block-wise delivery from the master projector:
// the transfer's sequence number and size, the receive buffer, the blocks
// still missing, the ticks of the time-outs and the completed data waiting
// for the share-information thread.
//
// The receiver takes no lock: the manager calls every operation with the
// share-information lock held. Sizes and numbers come from the network and
// are checked before anything is allocated.
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/TRV10ShareInformationRecords.h"

// Block numbers 1..count still missing, one bit each.
class LUMORA_EXPORT CDroppedBlockSet {
public:
    void Reset(uint32_t blockCount);
    void Clear() { Reset(0); }
    void Add(uint32_t first, uint32_t last); // inclusive; numbers outside 1..count ignored
    bool Contains(uint32_t number) const;
    void Erase(uint32_t number);
    bool Empty() const { return m_nCount == 0; }
    uint32_t Size() const { return m_nCount; }
    std::vector<uint32_t> Ascending() const;

private:
    std::vector<uint64_t> m_bits;
    uint32_t m_nBlockCount = 0;
    uint32_t m_nCount = 0;
};

class LUMORA_EXPORT CTRV10DeliveryReceiver {
public:
    static constexpr int32_t kNoTick = -1;
    static constexpr int32_t kGapTimeoutMs = 500;
    static constexpr int32_t kTransferTimeoutMs = 60000;
    // Above this current number, a number below 16 starts the next transfer.
    static constexpr uint32_t kWrapAroundAbove = 0xFFFFFFF0u;
    static constexpr uint32_t kWrapAroundBelow = 16;

    // What a received block asks the manager to do after the lock.
    struct BlockOutcome {
        int result = 0;
        bool newTransfer = false;
        bool requestResend = false; // the missing blocks are to be asked for
        bool complete = false;
    };
    // What the time-out check asks for.
    struct TimeoutOutcome {
        bool requestResend = false;
        bool transferTimedOut = false;
        bool endedComplete = false; // with transferTimedOut: end notice, else error
    };

    CTRV10DeliveryReceiver() = default;
    ~CTRV10DeliveryReceiver() = default;
    CTRV10DeliveryReceiver(const CTRV10DeliveryReceiver&) = delete;
    CTRV10DeliveryReceiver& operator=(const CTRV10DeliveryReceiver&) = delete;

    // The largest total size accepted (the share-information cap).
    void SetMaxTotalSize(uint32_t bytes) { m_unMaxTotalSize = bytes; }
    uint32_t GetMaxTotalSize() const { return m_unMaxTotalSize; }

    // Whether a transfer of these values may be received at all (-5 if not).
    int CheckTransferValues(uint32_t totalSize, uint32_t blockCount) const;
    // 0 continuing or new (`isNew`), 1 an old transfer again, -1 the buffer
    // could not be made, -5 refused values.
    int InitializeDeliveryData(bool announced, uint32_t sequence, uint32_t totalSize, uint32_t blockCount,
                               uint8_t permission, uint32_t blockNo, _e_RECV_DELIVERY_TPYE type, bool* isNew,
                               int32_t now);
    void AddDroppedBlockNo(uint32_t first, uint32_t last) { m_setDroppedBlockNo.Add(first, last); }
    bool IsDroppedBlockNo(uint32_t number) const { return m_setDroppedBlockNo.Contains(number); }
    void EraseDroppedBlockNo(uint32_t number) { m_setDroppedBlockNo.Erase(number); }

    // One block (already decrypted). `participant`: configuration 3.
    BlockOutcome ReceiveBlock(uint32_t sequence, uint32_t totalSize, uint32_t blockCount, uint32_t blockNo,
                              uint8_t permission, const uint8_t* bytes, uint32_t length, bool udp,
                              bool participant, int32_t now);
    // The block numbers to ask for, ascending, and the mark that they were
    // asked for; empty for TCP transfers or when asked for already.
    std::vector<uint32_t> TakeResendRequest();
    TimeoutOutcome CheckTimeoutDelivery(int32_t now);
    // The end of a transfer (time-out, end or error announcement, reconnect).
    void EndTransfer();

    void ClearDeliveryInfo(bool all);
    // The completed data for the share-information thread: -1 none, -2 no
    // buffer for the item, 0 handed over.
    int GetDeliveryData(_SHARE_INFORMATION_MGR_DATA* item);

    // Readers.
    uint32_t GetSequenceNo() const { return m_unDeliverySeqNo; }
    uint32_t GetRecvSize() const { return m_unDeliveryRecvSize; }
    uint32_t GetTotalSize() const { return m_unDeliveryTotalSize; }
    uint32_t GetTotalBlock() const { return m_unDeliveryTotalBlock; }
    uint32_t GetLastBlockNo() const { return m_unDeliveryLastBlockNo; }
    bool IsReceiving() const { return m_bDeliveryReceiving; }
    bool IsRecvEnd() const { return m_bDeliveryRecvEnd; }
    bool IsDataReady() const { return m_bDeliveryDataReady; }
    bool IsResendRequested() const { return m_bDeliveryResendRequested; }
    bool HasBuffer() const { return m_pucDeliveryBuf != nullptr; }
    int32_t GetStartTick() const { return m_nDeliveryStartTick; }
    int32_t GetLastRecvTick() const { return m_nDeliveryLastRecvTick; }
    _e_RECV_DELIVERY_TPYE GetRecvType() const { return m_eRecvDeliveryType; }
    uint32_t GetDroppedCount() const { return m_setDroppedBlockNo.Size(); }
    void SetStartTick(int32_t tick) { m_nDeliveryStartTick = tick; }
    void SetRecvEnd(bool value) { m_bDeliveryRecvEnd = value; }

    // Wrap-safe: whether `now` is more than `limit` ms after `tick`.
    static bool IsPast(int32_t now, int32_t tick, int32_t limit)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(tick)) > limit;
    }

private:
    bool SameTransferValues(uint32_t totalSize, uint32_t blockCount) const
    {
        return totalSize == m_unDeliveryTotalSize && blockCount == m_unDeliveryTotalBlock;
    }
    // The length of every non-last block: fixed by the first one, checked
    // against the transfer's geometry. False: refuse the block.
    bool AcceptBlockLength(uint32_t blockNo, uint32_t length);

    uint32_t m_unMaxTotalSize = 64u * 1024u * 1024u;

    uint32_t m_unDeliverySeqNo = 0;
    uint32_t m_unDeliveryRecvSize = 0;
    uint32_t m_unDeliveryTotalSize = 0;
    uint32_t m_unDeliveryLastBlockNo = 0;
    uint32_t m_unDeliveryTotalBlock = 0;
    uint8_t m_ucDeliveryPermission = 0;
    bool m_bDeliveryPermissionSet = false;
    bool m_bDeliveryReceiving = false;
    CDroppedBlockSet m_setDroppedBlockNo;
    std::unique_ptr<uint8_t[]> m_pucDeliveryBuf;
    bool m_bDeliveryResendRequested = false;
    int32_t m_nDeliveryLastRecvTick = kNoTick;
    int32_t m_nDeliveryStartTick = kNoTick;
    bool m_bDeliveryRecvEnd = false;
    _e_RECV_DELIVERY_TPYE m_eRecvDeliveryType = e_RecvDeliveryTypeUnknown;
    bool m_bDeliveryDataReady = false;
    uint8_t m_ucDeliveryReadyPermission = 0;
    std::unique_ptr<uint8_t[]> m_pucDeliveryReadyData;
    int32_t m_nDeliveryReadySize = 0;
    // Length of the non-last blocks (0 until known) and of the last block
    // received (0 until it arrives).
    uint32_t m_unDeliveryBlockLength = 0;
    uint32_t m_unDeliveryLastLength = 0;
};
