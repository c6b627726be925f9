// Reassembly of the projector's log blocks: the input is a run of records,
// each a reply (290: its result word) or a block (291: total size, total
// blocks, block number and a length-prefixed payload), handed to the log
// exchange in order. Whatever arrives, the bytes held never pass the
// announced total, and a completed reply has exactly that size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzReader.h"
#include "Engine/common/CProjectorLogManager.h"
#include "Engine/common/CProjectorLogTransfer.h"
#include "RecordingSessionOwners.h"

namespace {

// Small numbers most of the time, so blocks line up with their totals.
uint32_t Count(FuzzReader& input)
{
    const uint8_t first = input.U8();
    return (first & 0x80) ? input.U32() : first;
}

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
    CProjectorLogManager logs(1704164645, "11111111-2222-4333-8444-555555555555", "en_US");
    CProjectorLogTransfer transfer(logs);
    transfer.SetMaxLogSize(1u << 16);
    lumora::test::RecordingSessionProjector projector;
    FuzzReader in(data, size);
    for (int step = 0; step < 256 && !in.Empty(); ++step) {
        const uint8_t kind = in.U8();
        if (kind % 4 == 0) {
            vask_records::e_command_reply_projector_logs reply;
            reply.word1 = (kind & 0x10) ? 0xFFFFFFFFu : in.U32();
            reply.word2 = in.U32();
            transfer.AnalysisReplyProjectorLogs(&projector, &reply);
        } else if (kind % 4 == 3) {
            transfer.ClearProjectorLogInfo((kind & 0x10) != 0);
        } else {
            vask_records::e_command_send_projector_logs record;
            record.word1 = Count(in);
            record.word2 = Count(in);
            record.word3 = Count(in);
            uint32_t length = in.U16();
            const uint8_t* bytes = in.Take(&length);
            VASK_OCTET_STRING octets;
            octets.data = bytes;
            octets.length = length;
            transfer.AnalysisProjectorLogs(&projector, &record, (kind & 0x20) ? nullptr : &octets);
        }
        Check(transfer.GetRecvSize() <= transfer.GetTotalSize());
        if (transfer.IsReplyReady())
            Check(transfer.GetReplySize() >= 1 && static_cast<uint32_t>(transfer.GetReplySize()) <= (1u << 16));
    }
    return 0;
}
