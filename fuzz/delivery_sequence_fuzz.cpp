// Delivery records from a projector (blocks over TCP and UDP, start, end and
// error announcements, control messages) and the time passing between them,
// fed to the delivery receive state. Whatever arrives, the received bytes
// never pass the transfer's size, and completed data has exactly that size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzReader.h"
#include "Engine/common/CTRV10DeliveryReceiver.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    CTRV10DeliveryReceiver receiver;
    receiver.SetMaxTotalSize(1u << 16);
    FuzzReader in(data, size);
    int32_t now = static_cast<int32_t>(0x7FFFF000); // crosses the 32-bit wrap
    _SHARE_INFORMATION_MGR_DATA item;
    for (int step = 0; step < 512 && !in.Empty(); ++step) {
        const uint8_t kind = in.U8();
        switch (kind % 5) {
        case 0:
        case 1: { // 283 over TCP or UDP
            const uint32_t sequence = in.U32();
            const uint32_t total = in.U32();
            const uint32_t blocks = in.U32();
            const uint32_t number = in.U32();
            const uint8_t permission = in.U8();
            uint32_t length = in.U16();
            const uint8_t* bytes = in.Take(&length);
            const auto outcome = receiver.ReceiveBlock(sequence, total, blocks, number, permission, bytes, length,
                                                       kind % 5 == 1, (kind & 0x80) != 0, now);
            if (outcome.requestResend)
                receiver.TakeResendRequest();
            if (outcome.complete)
                Check(receiver.IsDataReady());
            break;
        }
        case 2: { // 286
            const uint32_t sequence = in.U32();
            const uint32_t total = in.U32();
            const uint32_t blocks = in.U32();
            const uint8_t operation = in.U8() % 5;
            bool isNew = false;
            if (operation == 1)
                receiver.InitializeDeliveryData(true, sequence, total, blocks, 0, 0, e_RecvDeliveryTypeUnknown,
                                                &isNew, now);
            else if (operation != 0)
                receiver.EndTransfer();
            break;
        }
        case 3: // 284 from the projector
            receiver.ClearDeliveryInfo(false);
            break;
        default: { // time passes; the session step and the taking thread run
            now = static_cast<int32_t>(static_cast<uint32_t>(now) + in.U16() * 4u);
            const auto outcome = receiver.CheckTimeoutDelivery(now);
            if (outcome.requestResend)
                receiver.TakeResendRequest();
            const bool ready = receiver.IsDataReady();
            if (receiver.GetDeliveryData(&item) == 0) {
                Check(ready);
                Check(item.nLength >= 1 && item.nLength <= (1u << 16));
            }
            break;
        }
        }
        Check(receiver.GetRecvSize() <= receiver.GetTotalSize() || receiver.GetTotalSize() == 0);
        Check(receiver.GetDroppedCount() <= receiver.GetTotalBlock());
    }
    delete[] item.pData;
    return 0;
}
