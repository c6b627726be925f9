/*
 * Fills the 48-byte command block for each command that has a builder. BuildCommandBlock switches
 * on the header's command id and calls one Make method, casting the untyped parameter to that
 * command's record type. Ids with no case leave the block as it was. Each builder writes through
 * BlockWriter, which places every field at an explicit block offset in little-endian, big-endian
 * or memory order, so the wire layout does not depend on how the parameter records or the block
 * struct are packed.
 */
#include <algorithm>
#include "Engine/common/LogSite.h"
#include <cstring>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CLogManager.h"

// The command blocks of the commands that have a builder. AddCommand has
// zeroed the block before it calls here; each builder reads its parameter
// record and writes the command-specific bytes from block offset 4. Offsets
// below are offsets in the 48-byte block.

namespace {

// Writes fields into the 48-byte command block by block offset.
class BlockWriter {
public:
    // Offsets are block offsets from 0 to 47, and the writer does not check them, so each call
    // must keep offset plus field width inside the block.
    explicit BlockWriter(vask_command& block) : m_bytes(reinterpret_cast<uint8_t*>(&block)) {}

    // Keeps only the low byte of the value: 0x1234 is written as 0x34.
    void u8(size_t offset, uint32_t value) { m_bytes[offset] = static_cast<uint8_t>(value); }
    // Low byte first: 0x1234 is written as 34 12.
    void u16le(size_t offset, uint32_t value)
    {
        u8(offset, value);
        u8(offset + 1, value >> 8);
    }
    // High byte first, used for ports: port 5900 (0x170C) is written as 17 0C.
    void u16be(size_t offset, uint32_t value)
    {
        u8(offset, value >> 8);
        u8(offset + 1, value);
    }
    // Composed from two 16-bit halves, so 0x11223344 is written as 44 33 22 11.
    void u32le(size_t offset, uint32_t value)
    {
        u16le(offset, value);
        u16le(offset + 2, value >> 16);
    }
    // A word already in network byte order: its bytes as they lie in memory.
    void raw32(size_t offset, uint32_t value) { std::memcpy(m_bytes + offset, &value, sizeof value); }
    // A null source writes nothing, which leaves those bytes zero in the freshly cleared block.
    void bytes(size_t offset, const uint8_t* data, size_t count)
    {
        if (data)
            std::memcpy(m_bytes + offset, data, count);
    }

private:
    uint8_t* m_bytes;
};

// The builders' offsets run up to 47, which relies on this size.
static_assert(sizeof(vask_command) == 48);

// The 16-byte pixel format of a connect request, by bits per pixel. A 24-bit
// stream is described as 32 bits per pixel; other depths leave it zero.
void WritePixelFormat(BlockWriter& block, size_t offset, int bitsPerPixel)
{
    // Channel maxima and shifts of a true-colour layout; the pixel format writes them field by
    // field from its base offset.
    struct Format {
        uint8_t bpp, depth;
        uint16_t redMax, greenMax, blueMax;
        uint8_t redShift, greenShift, blueShift;
    };
    // Eight bits per channel: each maximum is 255, with red at bit 0, green at bit 8 and blue at
    // bit 16.
    static constexpr Format kFull = {32, 32, 255, 255, 255, 0, 8, 16};
    // The 5-6-5 layout: red max 31 at shift 11, green max 63 at shift 5, blue max 31 at shift 0.
    static constexpr Format kHigh = {16, 16, 31, 63, 31, 11, 5, 0};
    const Format* format = nullptr;
    if (bitsPerPixel == 32 || bitsPerPixel == 24)
        format = &kFull;
    else if (bitsPerPixel == 16)
        format = &kHigh;
    // An unsupported depth such as 8 returns here, so all 16 bytes stay zero.
    if (!format)
        return;
    // Only bytes 0 to 12 of the 16 are written; bytes 13 to 15 keep the block's zeros.
    block.u8(offset + 0, format->bpp);
    block.u8(offset + 1, format->depth);
    block.u8(offset + 2, 0); // little-endian pixels
    block.u8(offset + 3, 1); // true colour
    block.u16le(offset + 4, format->redMax);
    block.u16le(offset + 6, format->greenMax);
    block.u16le(offset + 8, format->blueMax);
    block.u8(offset + 10, format->redShift);
    block.u8(offset + 11, format->greenShift);
    block.u8(offset + 12, format->blueShift);
}

// Type 3 wins over type 1. With encryption on and both flags set the result is 3, with only the
// type-1 flag it is 2, with neither flag it is 1. With encryption off the result is 0 whatever the
// flags say.
uint8_t EncryptionRequest(const _REQCONNECT_PARAM& p)
{
    if (p.encryption && p.encryptionType3)
        return 3;
    if (p.encryption && p.encryptionType1)
        return 2;
    return p.encryption ? 1 : 0;
}

} // namespace

// The parameter must point at the record type that matches the header's command id, because the
// cast here is unchecked.
void CEasyCommand::BuildCommandBlock(void* parameter)
{
    switch (m_stHeader.commandId) {
    // These three ids share the connect-request layout.
    case e_cmd_req_connect:
    case e_cmd_req_connect_second:
    case e_cmd_start_session:
        MakeReqConnect(static_cast<const _REQCONNECT_PARAM*>(parameter));
        break;
    case e_cmd_disp_wait: MakeDispWait(); break;
    case e_cmd_break_into_info: MakeBreakIntoInfo(static_cast<const _BREAKINTOINFO_PARAM*>(parameter)); break;
    case e_cmd_req_movie: MakeReqMovie(static_cast<const _REQMOVIE_PARAM*>(parameter)); break;
    case e_cmd_vsf_control: MakeReqVSFControl(static_cast<const _REQVSFCONTROL_PARAM*>(parameter)); break;
    case e_cmd_client_control: MakeClientControl(static_cast<const _CLIENTCONTROL_PARAM*>(parameter)); break;
    case e_cmd_update_client_resolution:
        MakeUpdateClientResolution(static_cast<const UPDATE_CLIENT_RESOLUTION_PARAM*>(parameter));
        break;
    case e_cmd_start_fwd_pen_data:
        MakeStartFwdPenData(static_cast<const _START_FWD_PEND_DATA_PARAM*>(parameter));
        break;
    case e_cmd_update_active_list:
        MakeUpdateActiveList(static_cast<const UPDATE_ACTIVE_LIST_PARAM*>(parameter));
        break;
    case e_cmd_update_mirror_active_list:
        MakeUpdateMirrorActiveList(static_cast<const UPDATE_MIRROR_ACTIVE_LIST_PARAM*>(parameter));
        break;
    case e_command_u2u_command: MakeU2UCommand(static_cast<const U2U_COMMAND_PARAM*>(parameter)); break;
    case e_command_control_delivery:
        MakeControlDeliveryCommand(static_cast<const CONTROL_DELIVERY_PARAM*>(parameter));
        break;
    case e_command_get_delivery_data:
        MakeDeliveryDataCommand(static_cast<const DELIVERY_COMMAND_PARAM*>(parameter));
        break;
    case e_cmd_send_offer_sdp: MakeSendOfferSDP(static_cast<const WEBRTC_SEND_OFFER_SDP_PARAM*>(parameter)); break;
    case e_cmd_play_state: MakeWebRtcClientCtrl(static_cast<const PLAY_STATE_PARAM*>(parameter)); break;
    case e_cmd_change_protocol: MakeChangeProtocol(static_cast<const CHANGE_PROTOCOL_PARAM*>(parameter)); break;
    default: break;
    }
}

void CEasyCommand::MakeReqConnect(const _REQCONNECT_PARAM* p)
{
    g_pPrjControllerLog->outW(L"%ls. %ld", LOG_AT(L"CEasyCommand::MakeReqConnect()"));
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    block.u8(4, EncryptionRequest(*p));
    block.bytes(5, p->value8, 8);
    // The masks and addresses are already in network order, so they are copied byte for byte
    // rather than converted.
    block.raw32(13, p->subnetMask);
    block.raw32(17, p->routerAddress);
    block.u8(21, static_cast<uint32_t>(p->mode));
    // Milliseconds become whole seconds and then keep one byte: 2500 gives 2, and 300000 gives
    // 300, which is sent as 44.
    block.u8(22, static_cast<uint32_t>(p->keepAliveMs / 1000));
    block.u8(23, p->options);
    // Width and height keep their low 16 bits.
    block.u16le(24, static_cast<uint32_t>(p->width));
    block.u16le(26, static_cast<uint32_t>(p->height));
    // The pixel format fills offsets 28 to 43, and the audio bytes follow at 44 and 45.
    WritePixelFormat(block, 28, p->bitsPerPixel);
    block.u8(44, p->audioOn);
    block.u8(45, p->audioFormat);
}

// This command sends no command-specific bytes, so the block stays as AddCommand left it.
void CEasyCommand::MakeDispWait() {}

void CEasyCommand::MakeBreakIntoInfo(const _BREAKINTOINFO_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    // The block has room for 8 addresses; the count sent is the count written.
    const int count = std::clamp(p->count, 0, VASK_BREAKINTO_MAX_PROJECTORS);
    block.u32le(4, static_cast<uint32_t>(count));
    block.raw32(8, p->pcAddress);
    for (int i = 0; i < count; ++i)
        block.raw32(12 + 4 * static_cast<size_t>(i), p->projectorAddress[i]);
}

void CEasyCommand::MakeReqMovie(const _REQMOVIE_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    block.raw32(4, p->pcAddress);
    block.u16be(8, static_cast<uint32_t>(p->port));
    // Any nonzero mode is sent as 2; zero is sent as 0.
    block.u16le(10, p->mode != 0 ? 2 : 0);
}

void CEasyCommand::MakeReqVSFControl(const _REQVSFCONTROL_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    block.u8(4, static_cast<uint32_t>(p->control));
    // Only control 0 carries an address, a port and a value; any other control sends its code byte
    // alone.
    if (p->control != 0)
        return;
    block.raw32(8, p->pcAddress);
    block.u16be(12, static_cast<uint32_t>(p->port));
    block.u16le(14, static_cast<uint32_t>(p->value));
}

void CEasyCommand::MakeClientControl(const _CLIENTCONTROL_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    // The value word sits at 4, and the fixed-size data block follows from 8.
    block.u32le(4, p->value);
    block.bytes(8, p->data, VASK_CLIENT_CONTROL_DATA_SIZE);
}

void CEasyCommand::MakeUpdateClientResolution(const UPDATE_CLIENT_RESOLUTION_PARAM* p)
{
    if (p)
        BlockWriter(m_stCommand).u8(4, p->resolutionId);
}

void CEasyCommand::MakeStartFwdPenData(const _START_FWD_PEND_DATA_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    block.u32le(4, p->a);
    block.u32le(8, p->b);
    block.u8(12, static_cast<uint32_t>(p->c));
    // Converted to whole seconds and truncated to one byte, just as the connect request's
    // keep-alive is.
    block.u8(13, static_cast<uint32_t>(p->timeMs / 1000));
    block.u16le(14, static_cast<uint32_t>(p->d));
    block.u16le(16, static_cast<uint32_t>(p->e));
}

void CEasyCommand::MakeUpdateActiveList(const UPDATE_ACTIVE_LIST_PARAM* p)
{
    if (p)
        BlockWriter(m_stCommand).u8(4, p->forcedUpdate);
}

void CEasyCommand::MakeUpdateMirrorActiveList(const UPDATE_MIRROR_ACTIVE_LIST_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    // The sequence word is at 4 and the forced-update byte at 8.
    block.u32le(4, p->sequenceNumber);
    block.u8(8, p->forcedUpdate);
}

void CEasyCommand::MakeU2UCommand(const U2U_COMMAND_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    block.u8(4, p->flags);
    // A negative code is written in two's complement: -2 becomes FE FF FF FF.
    block.u32le(8, static_cast<uint32_t>(p->commandCode));
    // Words 0 .. last-1 from block offset 12 on.
    auto words = [&](int last) {
        for (int i = 0; i < last; ++i)
            block.u32le(12 + 4 * static_cast<size_t>(i), p->word[i]);
    };
    // The command code decides how many words are sent: codes -3 and 6 send one, -2 sends three,
    // the free format depends on its kind, and any other code sends none.
    switch (p->commandCode) {
    case -3:
    case 6:
        words(1);
        break;
    case -2:
        words(3);
        break;
    case VASK_U2U_CMD_FREE_FORMAT:
        // The first word holds the kind. Kinds 1 and 2 send six words, kind 5 sends seven plus a
        // byte, kind 6 sends two, and any other kind sends one.
        switch (p->word[0]) {
        case 1:
        case 2: words(6); break;
        case 5:
            words(7);
            // Offset 40 is the byte right after the seventh word (12 + 7 × 4).
            block.u8(40, p->lastByte);
            break;
        case 6: words(2); break;
        default: words(1); break; // the kind alone
        }
        break;
    default:
        break;
    }
}

void CEasyCommand::MakeControlDeliveryCommand(const CONTROL_DELIVERY_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    // The layout is a sequence word at 4, bytes at 8 and 9, 16-bit values at 10, 12 and 14, and a
    // byte at 16.
    block.u32le(4, p->sequenceNumber);
    block.u8(8, p->byte1);
    block.u8(9, p->byte2);
    block.u16le(10, p->half1);
    block.u16le(12, p->half2);
    block.u16le(14, p->half3);
    block.u8(16, p->lastByte);
}

void CEasyCommand::MakeDeliveryDataCommand(const DELIVERY_COMMAND_PARAM* p)
{
    if (!p)
        return;
    BlockWriter block(m_stCommand);
    // Four words go at offsets 4, 8, 12 and 16, then one byte at 20.
    for (size_t i = 0; i < 4; ++i)
        block.u32le(4 + 4 * i, p->word[i]);
    block.u8(20, p->byte);
}

void CEasyCommand::MakeSendOfferSDP(const WEBRTC_SEND_OFFER_SDP_PARAM* p)
{
    if (p)
        BlockWriter(m_stCommand).u32le(4, p->value);
}

void CEasyCommand::MakeWebRtcClientCtrl(const PLAY_STATE_PARAM* p)
{
    if (p)
        BlockWriter(m_stCommand).u8(4, p->playState);
}

void CEasyCommand::MakeChangeProtocol(const CHANGE_PROTOCOL_PARAM* p)
{
    if (p)
        BlockWriter(m_stCommand).u8(4, p->toWebRTC);
}
