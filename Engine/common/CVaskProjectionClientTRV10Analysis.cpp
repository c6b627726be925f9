/*
 * Turns each received message of the multi-user generation into calls on the projector manager and
 * projector. AnalyzeVaskData parses the bytes and looks the command id up in a static table of
 * member handlers; ids without an entry go to the common analysis. Handlers read little-endian
 * fields of the 48-byte command block through BlockReader and the extension parameters through
 * CEasyCommand. They note a failed message's category and cause in ReceivedMessage, which becomes
 * the data error only when the handler returns nonzero. Successes and failures go through
 * ProjectorCallback, which maps category and cause to a notice and engine code, then through
 * CallbackMessage, which starts a reconnect, drops a repeated session end, or forwards the notice
 * to the projector.
 */
#include <cstring>
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/LogSite.h"
#include <memory>
#include <optional>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CKeepAlive.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CModeratorPasswordConverter.h"
#include "Engine/common/CUserInfoList.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/CommandTable.h"
#include "Engine/common/ProjectorFunctionFlags.h"
#include "Engine/common/SessionEndNotices.h"
#include "Engine/common/ChannelLog.h"

// What the multi-user client does with the projector's messages: the
// dispatcher and its table, the session, list and moderation messages, block
// delivery and projector logs, the start-session replies, the data-channel
// and WebRTC requests, and the notices it builds from categories and causes.

namespace {

// Class name given to every log line written in this file.
constexpr wchar_t kAnalysisClass[] = L"CVaskProjectionClientTRV10";

// Little-endian values of the 48-byte command block by block offset.
class BlockReader {
public:
    // Offsets must stay inside the 48-byte block. The highest byte read in this file is 40
    // (ReadU2URecord), and a u32 at 36 ends at byte 39.
    explicit BlockReader(const vask_command* block) : m_bytes(reinterpret_cast<const uint8_t*>(block)) {}
    uint8_t u8(size_t offset) const { return m_bytes[offset]; }
    // Assembled byte by byte, so the result does not depend on host byte order: bytes 0x34, 0x12
    // give 0x1234.
    uint16_t u16(size_t offset) const { return static_cast<uint16_t>(m_bytes[offset] | m_bytes[offset + 1] << 8); }
    // Two halves, low first: bytes 78 56 34 12 give 0x12345678.
    uint32_t u32(size_t offset) const { return static_cast<uint32_t>(u16(offset)) | static_cast<uint32_t>(u16(offset + 2)) << 16; }

private:
    const uint8_t* m_bytes;
};

// Notice code and engine code of an error category and cause; notice 0
// means none is sent (the result is then given).
struct ErrorNotice {
    // Notice code passed on to CallbackMessage; 0 means nothing is sent and `result` is returned
    // instead.
    int notice;
    // Engine code written to nRetCode of the notice.
    int retCode;
    // Returned by ProjectorCallback only when `notice` is 0.
    int result;
};

// Used only by ProjectorCallback for e_ConnectFailed. `managerEnding` is the base manager's end
// flag, so an end the manager started itself closes without a code.
ErrorNotice MapCategory(unsigned int category, unsigned int cause, bool terminated, bool managerEnding)
{
    switch (category) {
    case 1: {
        int code = 0;
        // A code is given only when the projector terminated the session and the manager is not
        // ending. For example, (1, 1, true, false) gives -424, (1, 2, true, false) gives -403, and
        // (1, 1, false, false) gives 0.
        if (terminated && !managerEnding)
            code = cause == 1 ? -424 : -403;
        return {e_ConnectClose, code, 0};
    }
    // Category 2 sends nothing and closes nothing; ProjectorCallback returns -3.
    case 2: return {0, 0, -3};
    case 3: return {e_ConnectFailed, -405, 0};
    case 4:
        switch (cause) {
        case 1: return {e_ConnectFailed, -415, 0};
        case 2: return {e_ConnectFailed, -416, 0};
        case 3: return {e_ConnectFailed, -402, 0};
        // Cause 4 is likewise silent (-4). AnalyzeDisconnectPictureControl returns early for the
        // same (4, 4) pair.
        case 4: return {0, 0, -4};
        case 5:
        case 6: return {e_ConnectFailed, -411, 0};
        case 7: return {e_ConnectFailed, -418, 0};
        case 8: return {e_ConnectFailed, -419, 0};
        case 10: return {e_ConnectFailed, -401, 0};
        // Any unlisted cause, like any unlisted category below, counts as a lost connection, which
        // CallbackMessage may turn into a reconnect.
        default: return {e_ConnectFailed, kRetCodeConnectionLost, 0};
        }
    default: return {e_ConnectFailed, kRetCodeConnectionLost, 0};
    }
}

// Decodes a password block; false when there is none or it does not decode.
bool DecodePasswordBlock(const VASK_SCRAMBLED_DATA* block, unsigned char* digits, unsigned int* length)
{
    // A missing block, missing data, or data shorter than the converter's block size is refused
    // before the converter sees it.
    if (!block || !block->data || block->length < static_cast<uint32_t>(CModeratorPasswordConverter::kBlockSize))
        return false;
    CModeratorPasswordConverter converter;
    bool authenticated = false;
    *length = 0;
    // Only the converter's boolean result decides success; `digits` and `length` receive the
    // decoded password.
    return converter.GetModeratorPassword(block->data, &authenticated, digits, length);
}

// The user-to-user record: which words the block carries depends on the
// code, and for code -1 on the first word.
vask_records::e_command_u2u_command ReadU2URecord(const BlockReader& block)
{
    vask_records::e_command_u2u_command record;
    // Flags at byte 4; the code at byte 8 is read as signed, so bytes FF FF FF FF give -1.
    record.flags = block.u8(4);
    record.code = static_cast<int32_t>(block.u32(8));
    switch (record.code) {
    // Codes -5 and -2 carry three words at offsets 12, 16 and 20.
    case -5:
    case -2:
        record.word[0] = block.u32(12);
        record.word[1] = block.u32(16);
        record.word[2] = block.u32(20);
        break;
    case -3: record.word[0] = block.u32(12); break;
    // For code -1 the first word, at offset 12, selects which further words follow.
    case -1:
        record.word[0] = block.u32(12);
        switch (record.word[0]) {
        // Sub-codes 1 and 2 carry words 1 to 5 at offsets 16 to 32.
        case 1:
        case 2:
            record.word[3] = block.u32(24);
            record.word[4] = block.u32(28);
            record.word[5] = block.u32(32);
            record.word[1] = block.u32(16);
            record.word[2] = block.u32(20);
            break;
        // Sub-code 5 carries words 1 to 6 at offsets 16 to 36, plus one byte at 40, the last byte
        // this file reads.
        case 5:
            record.word[1] = block.u32(16);
            record.word[2] = block.u32(20);
            record.word[3] = block.u32(24);
            record.word[4] = block.u32(28);
            record.word[5] = block.u32(32);
            record.word[6] = block.u32(36);
            record.lastByte = block.u8(40);
            break;
        // Sub-code 6 carries a single further word.
        case 6: record.word[1] = block.u32(16); break;
        default: break;
        }
        break;
    // Any other code carries only flags and code.
    default: break;
    }
    return record;
}

} // namespace

// ---------------------------------------------------------------- dispatcher

CVaskProjectionClientTRV10::MessageHandler CVaskProjectionClientTRV10::FindMessageHandler(uint32_t id)
{
    using Self = CVaskProjectionClientTRV10;
    // Built once. Each entry binds a command id to a member handler, and several ids may share one
    // handler, which then tells them apart by `message.id`.
    static constexpr command_table::Entry<MessageHandler> kHandlers[] = {
        {e_cmd_keepalive, &Self::AnalyzeKeepAlive},
        {e_cmd_server_control, &Self::AnalyzeServerControl},
        {e_cmd_start_session, &Self::IgnoreOwnRequest},
        {e_cmd_drop_session, &Self::IgnoreOwnRequest},
        {e_cmd_terminate_session, &Self::IgnoreOwnRequest},
        {e_cmd_update_active_list, &Self::IgnoreOwnRequest},
        {e_cmd_update_mirror_active_list, &Self::IgnoreOwnRequest},
        {e_cmd_get_user_list, &Self::IgnoreOwnRequest},
        {e_cmd_started_session, &Self::AnalyzeStartedSession},
        {e_cmd_reject_start_session, &Self::AnalyzeRejectStartSession},
        {e_cmd_dropped_session, &Self::AnalyzeSessionEnd},
        {e_cmd_terminated_session, &Self::AnalyzeSessionEnd},
        {e_cmd_reject_terminate_session, &Self::AnalyzeSessionEnd},
        {e_cmd_accept_active_list, &Self::AnalyzeAcceptActiveList},
        {e_cmd_accept_mirror_active_list, &Self::AnalyzeAcceptActiveList},
        {e_cmd_reject_active_list, &Self::AnalyzeRejectActiveList},
        {e_cmd_reject_mirror_active_list, &Self::AnalyzeRejectActiveList},
        {e_cmd_user_list, &Self::AnalyzeUserList},
        {e_cmd_require_connect_picture_control, &Self::AnalyzeRequireConnectPictureControl},
        {e_cmd_disconn_picture_control, &Self::AnalyzeDisconnectPictureControl},
        {e_cmd_require_accept_moderation, &Self::AnalyzeAcceptModeration},
        {e_cmd_reject_moderation, &Self::AnalyzeRejectModeration},
        {e_command_u2u_command, &Self::AnalyzeU2UCommand},
        {e_cmd_rwd_control_mode, &Self::AnalyzeRWDControlMode},
        {e_command_delivery_data, &Self::AnalyzeDeliveryData},
        {e_command_control_delivery, &Self::AnalyzeControlDelivery},
        {e_command_notify_delivery, &Self::AnalyzeNotifyDelivery},
        {e_cmd_update_client_random, &Self::AnalyzeUpdateClientRandom},
        {e_command_reply_projector_logs, &Self::AnalyzeReplyProjectorLogs},
        {e_command_send_projector_logs, &Self::AnalyzeProjectorLogs},
        {e_cmd_require_connect_webrtc, &Self::AnalyzeRequireConnectWebRTC},
        {e_cmd_send_answer_sdp, &Self::AnalyzeAnswerSDP},
        {e_cmd_disconnect_webrtc, &Self::AnalyzeDisconnectWebRTC},
    };
    // Fails the build if an id appears twice, so each lookup has exactly one answer.
    static_assert(command_table::IdsAreDistinct(kHandlers));
    // Gives null for an id not in the table; AnalyzeVaskData then hands the bytes to the common
    // analysis.
    return command_table::Find(kHandlers, id);
}

int CVaskProjectionClientTRV10::AnalyzeVaskData(unsigned char* data, int length, bool udp)
{
    // Cleared first, so a message without an error never reports the previous message's error.
    SetVaskDataError(0, 0);
    ISessionProjector* projector = GetProjector();
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    // Without every owner, the user list or data, nothing is parsed and -2 is returned. Because of
    // this check, handlers may use `projector` and `manager` without testing them.
    if (!projector || !projectorTRV10 || !manager || !manager->GetUserInfoList() || !data || length <= 0)
        return -2;
    // The parsed command is owned here until return. ReceivedMessage holds only a reference to it,
    // valid for the handler call alone.
    std::unique_ptr<CEasyCommand> command(CEasyCommand::ParseReceivedCommand(data, length));
    if (!command)
        return -2;
    // While connected, any parsed message counts as a sign of life from the projector, not only
    // the keep-alive command.
    if (IsVaskConnected() && m_pKeepAlive)
        m_pKeepAlive->UpdateReceivePJKeepAliveTime();

    // category and cause start at 0, so a handler that notes nothing leaves no error.
    ReceivedMessage message{*command, command->GetVaskCommandID(), udp, projector, manager};
    ControllerLog(L"%ls::AnalyzeVaskData(). %ld projectorID=%d id=%u udp=%d", LOG_AT(kAnalysisClass),
        GetProjectorID(), message.id, udp ? 1 : 0);
    const MessageHandler handler = FindMessageHandler(message.id);
    if (!handler)
        return CVaskProjectionClientNetwork::AnalyzeVaskData(data, length, udp);
    const int result = (this->*handler)(message);
    // The noted pair is stored only when the handler failed and both values are at least 1. For
    // example, AnalyzeSessionEnd notes the received pair, but if the manager returns 0 the data
    // error stays (0, 0).
    if (result != 0 && message.category >= 1 && message.cause >= 1)
        SetVaskDataError(message.category, message.cause);
    return result;
}

int CVaskProjectionClientTRV10::ReportHandlerError(ReceivedMessage& message, int result)
{
    // Noted even on success; the dispatcher turns it into the data error only for a nonzero
    // result.
    message.NoteError(kCategoryHandlerError, kCauseHandlerError);
    // MapCategory's default maps 97/14 to e_ConnectFailed with kRetCodeConnectionLost, so
    // CallbackMessage may start a reconnect. Without a reconnect, this 97/14 pair keeps it from
    // setting projection mode 4 and stopping the picture channels. Positive results come back
    // without any notice.
    if (result < 0)
        ProjectorCallback(e_ConnectFailed, kCategoryHandlerError, kCauseHandlerError, false);
    return result;
}

void CVaskProjectionClientTRV10::PostShortNotice(int state)
{
    // The short notice carries `state` in nValue; the states sent from this file are 2 and 3.
    ProjectorCallback(e_ProjectorCommand, static_cast<unsigned int>(state), 0, false);
}

// Requests this client sends: one that comes back is taken without action,
// and the common analysis does not see it either.
int CVaskProjectionClientTRV10::IgnoreOwnRequest(ReceivedMessage&)
{
    // Returning 0 reports no error. These ids never reach the common analysis, because they have a
    // table entry.
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeKeepAlive(ReceivedMessage&)
{
    // Refreshes the keep-alive time even when not connected; the dispatcher's own refresh needs a
    // connection.
    if (m_pKeepAlive)
        m_pKeepAlive->UpdateReceivePJKeepAliveTime();
    return 0;
}

// ---------------------------------------------------------------- session, lists and moderation

int CVaskProjectionClientTRV10::AnalyzeSessionEnd(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    // Category at offset 4 and cause at offset 8, noted before the manager runs so that a failing
    // result reports them.
    const int category = static_cast<int>(block.u32(4));
    const int cause = static_cast<int>(block.u32(8));
    message.NoteError(category, cause);
    const int result =
        message.manager->AnalysisRecvDisconnectCmd(message.projector, static_cast<int>(message.id), category, cause);
    // A refused termination is given to the manager alone; no notice follows and the connection
    // stays.
    if (message.id == e_cmd_reject_terminate_session)
        return result;
    // Dropped and terminated sessions become a failure notice. Only the terminated one passes
    // `terminated`, so category 1 then closes with -424 or -403, while a drop closes with code 0.
    return ProjectorCallback(e_ConnectFailed, static_cast<unsigned int>(category), static_cast<unsigned int>(cause),
                             message.id == e_cmd_terminated_session);
}

int CVaskProjectionClientTRV10::AnalyzeAcceptActiveList(ReceivedMessage& message)
{
    CEasyCommand& command = message.command;
    VASK_USER_ID* user = command.GetExtParamUserID();
    VASK_USER_ID_LIST* active = command.GetExtParamActiveUserList();
    VASK_USER_ID_LIST* reserve = command.GetExtParamReserveUserList();
    // All three lists are required; without one, nothing is changed and -2 is returned.
    if (!user || !active || !reserve)
        return -2;
    ISessionProjectorManagerTRV10* manager = message.manager;
    // The own user's status is taken from the active list before the manager analyses the reply.
    manager->SetCurrentStatusOfMyself(active);
    const uint32_t sequence = BlockReader(command.GetVaskCommand()).u32(4);
    // The id chooses the normal or the mirror list. Both read the sequence at offset 4.
    const int result =
        message.id == e_cmd_accept_active_list
            ? manager->AnalysisAcceptUpdateActiveList(message.projector, sequence, user, active, reserve)
            : manager->AnalysisAcceptMirrorUpdateActiveList(message.projector, sequence, user, active, reserve);
    return ReportHandlerError(message, result);
}

int CVaskProjectionClientTRV10::AnalyzeRejectActiveList(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    // Unlike the session end, the sequence comes first, then category at 8 and cause at 12.
    const uint32_t sequence = block.u32(4);
    const int category = static_cast<int>(block.u32(8));
    const int cause = static_cast<int>(block.u32(12));
    ISessionProjectorManagerTRV10* manager = message.manager;
    // The received category and cause go only to the manager; ReportHandlerError notes 97/14 as
    // the message's error.
    const int result =
        message.id == e_cmd_reject_active_list
            ? manager->AnalysisRejectUpdateActiveList(message.projector, sequence, category, cause)
            : manager->AnalysisRejectMirrorUpdateActiveList(message.projector, sequence, category, cause);
    return ReportHandlerError(message, result);
}

int CVaskProjectionClientTRV10::AnalyzeUserList(ReceivedMessage& message)
{
    CEasyCommand& command = message.command;
    VASK_USER_ID_LIST* active = command.GetExtParamActiveUserList();
    VASK_USER_ID_LIST* all = command.GetExtParamAllUserList();
    // The reserve list is optional here and may reach the manager as null; the other two lists are
    // required.
    if (!active || !all)
        return -2;
    message.manager->SetCurrentStatusOfMyself(active);
    // The sequence comes from offset 4, and `false` means this is not a first-user report.
    const int result =
        message.manager->AnalysisUserList(message.projector, BlockReader(command.GetVaskCommand()).u32(4), active,
                                          command.GetExtParamReserveUserList(), all, false);
    // The refusal the manager does not report is still the message's error.
    if (result == kUserListNotReported) {
        // -417 is noted as the message's error but sends no failure notice, so the connection is
        // left as it is.
        message.NoteError(kCategoryHandlerError, kCauseHandlerError);
        return result;
    }
    return ReportHandlerError(message, result);
}

int CVaskProjectionClientTRV10::AnalyzeAcceptModeration(ReceivedMessage& message)
{
    return ReportHandlerError(message, message.manager->AnalysisAcceptModeration(message.projector));
}

int CVaskProjectionClientTRV10::AnalyzeRejectModeration(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    // The manager receives the category at offset 4 and the cause at offset 8 of the refusal.
    return ReportHandlerError(message, message.manager->AnalysisRejectModeration(
                                           message.projector, static_cast<int>(block.u32(4)),
                                           static_cast<int>(block.u32(8))));
}

int CVaskProjectionClientTRV10::AnalyzeU2UCommand(ReceivedMessage& message)
{
    CEasyCommand& command = message.command;
    // The record is decoded from the block by ReadU2URecord; the invoice and octet string
    // extensions are passed alongside it.
    vask_records::e_command_u2u_command record = ReadU2URecord(BlockReader(command.GetVaskCommand()));
    return ReportHandlerError(message,
                              message.manager->AnalysisU2UCommand(message.projector, &record,
                                                                  command.GetExtParamInvoice(),
                                                                  command.GetExtParamOctetString()));
}

int CVaskProjectionClientTRV10::AnalyzeRWDControlMode(ReceivedMessage& message)
{
    // `false` marks a mid-session change. AnalyzeStartedSession passes `true` when the master
    // reconnects.
    return ReportHandlerError(message, message.manager->AnalysisRWDControlMode(
                                           message.projector, message.command.GetExtParamRWDControlMode(), false));
}

// ---------------------------------------------------------------- block delivery and projector logs

int CVaskProjectionClientTRV10::AnalyzeDeliveryData(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    vask_records::e_command_delivery_data record;
    // Words 0 to 3 come from offsets 4, 8, 12 and 16, followed by two bytes at 20 and 21.
    for (int i = 0; i < 4; ++i)
        record.word[i] = block.u32(4 + 4 * static_cast<size_t>(i));
    record.byte1 = block.u8(20);
    record.byte2 = block.u8(21);
    // The manager's result is not passed on. The message always counts as handled (0), so it never
    // sets a data error, and likewise for the delivery and log handlers below.
    message.manager->AnalysisDeliveryData(message.projector, &record, message.command.GetExtParamOctetString(),
                                          message.udp);
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeControlDelivery(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    vask_records::e_command_control_delivery record;
    // Layout: word at 4, bytes at 8 and 9, halves at 10, 12 and 14, byte at 16.
    record.sequenceNumber = block.u32(4);
    record.byte1 = block.u8(8);
    record.byte2 = block.u8(9);
    record.half1 = block.u16(10);
    record.half2 = block.u16(12);
    record.half3 = block.u16(14);
    record.lastByte = block.u8(16);
    message.manager->AnalysisControlDelivery(message.projector, &record);
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeNotifyDelivery(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    vask_records::e_command_notify_delivery record;
    record.word1 = block.u32(4);
    record.word2 = block.u32(8);
    record.word3 = block.u32(12);
    // A single byte at 16; the words resume at 20, leaving bytes 17 to 19 unread.
    record.byte = block.u8(16);
    record.word4 = block.u32(20);
    record.word5 = block.u32(24);
    message.manager->AnalysisNotifyDeliveryData(message.projector, &record);
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeReplyProjectorLogs(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    vask_records::e_command_reply_projector_logs record;
    // Two words, at offsets 4 and 8.
    record.word1 = block.u32(4);
    record.word2 = block.u32(8);
    message.manager->AnalysisReplyProjectorLogs(message.projector, &record);
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeProjectorLogs(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    vask_records::e_command_send_projector_logs record;
    // Three words at offsets 4, 8 and 12, followed by the log bytes in the octet string extension.
    record.word1 = block.u32(4);
    record.word2 = block.u32(8);
    record.word3 = block.u32(12);
    message.manager->AnalysisProjectorLogs(message.projector, &record, message.command.GetExtParamOctetString());
    return 0;
}

// ---------------------------------------------------------------- start-session replies

int CVaskProjectionClientTRV10::AnalyzeStartedSession(ReceivedMessage& message)
{
    CEasyCommand& command = message.command;
    // The owners are fetched again rather than taken from `message`; the dispatcher has already
    // checked that they exist.
    ISessionProjector* projector = GetProjector();
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    CUserInfoList* users = manager->GetUserInfoList();
    _CProjectorInfo* record = projector->GetProjectorInfo();
    // Moderation settings apply only when a projector record exists and supports a moderator.
    const bool moderatorFlag = record && SupportsModerator(*record);
    const BlockReader block(command.GetVaskCommand());

    // When FCN is allowed its parameters are required. Without them the failure goes straight to
    // CallbackMessage with kRetCodeConnectFailed, which puts the status in Error.
    if (projectorTRV10->IsAllowFCN()) {
        VASK_FCN_PARAMS* fcn = command.GetExtParamFCNParams();
        if (!fcn) {
            ControllerLog(L"%ls::AnalyzeStartedSession(). %ld no FCNParam", LOG_AT(kAnalysisClass));
            CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), kRetCodeConnectFailed, 0, 0);
            CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
            return kRetCodeConnectFailed;
        }
        projectorTRV10->SetUseFCNInfo(static_cast<int>(fcn->protocol), static_cast<int>(fcn->connType),
                                      static_cast<int>(fcn->version), fcn->port, static_cast<int>(fcn->numOfDevice));
    }
    // Keep-alive mode from byte 4, used below to decide whether keep-alive starts.
    m_nKeepAliveMode = block.u8(4);
    // Bit 3 of byte 5 becomes the identifier later passed to OpenPictureControl: 0x0C gives true,
    // 0x04 gives false.
    m_bPconIdentifier = (block.u8(5) & 8) != 0;

    VASK_USER_ID* user = command.GetExtParamUserID();
    // A missing user id returns -2 with the FCN info and keep-alive mode already stored, and
    // without any notice.
    if (!user) {
        ControllerLog(L"%ls::AnalyzeStartedSession(). %ld no UserID", LOG_AT(kAnalysisClass));
        return -2;
    }
    users->UpdateUserIDMySelf(*user);
    // The resolution result is not checked; it fails only without a command or projector.
    AnalyzeClientResolution(&command);

    bool firstUser = false;
    // Only the master projector takes the first-user mark, the control mode and the delivery
    // settings.
    if (projectorTRV10->GetTRV10MasterPrj()) {
        firstUser = command.GetExtParamFirstUser() != nullptr;
        VASK_RWD_CONTROL_MODE* mode = command.GetExtParamRWDControlMode();
        // On a master reconnect the control mode goes through the full analysis (`true`); on a
        // first connect it is only recorded.
        if (GetConnectStatus() == VaskClientStatus::Connecting && GetRetryConnectingFlg() && moderatorFlag)
            manager->AnalysisRWDControlMode(projector, mode, true);
        else if (moderatorFlag)
            manager->SetRWDControlModeInfo(projector, mode);
        VASK_FCN_ENC_PARAMS* encryption = nullptr;
        VASK_DELIVERY_PARAMETER* delivery = command.GetExtParamDeliveryParameter(&encryption);
        if (delivery) {
            manager->SetSupportRWDThumbnailFlg(delivery->thumbnail != 0);
            manager->SetSupportRWDImageDeliveryFlg(delivery->imageDelivery != 0);
            // Without encryption parameters the kind is 0, meaning no encryption.
            const uint32_t kind = encryption ? encryption->encType : 0;
            if (kind == 0) {
                manager->SetUseRWDShareInformationEncryption(false);
                projectorTRV10->SetEncryptInfo(0, nullptr, true);
            } else if (kind <= 3) {
                manager->SetUseRWDShareInformationEncryption(true);
                projectorTRV10->SetEncryptInfo(kind == 1 ? 2 : 1, encryption->key, true);
            } else {
                // An unknown kind returns -2 before keep-alive starts or the session is reported.
                ControllerLog(L"%ls::AnalyzeStartedSession(). %ld unknown delivery encryption %u",
                    LOG_AT(kAnalysisClass), kind);
                return -2;
            }
        } else {
            // Without delivery parameters, thumbnails, image delivery and encryption are all off.
            manager->SetSupportRWDThumbnailFlg(false);
            manager->SetSupportRWDImageDeliveryFlg(false);
            projectorTRV10->SetEncryptInfo(0, nullptr, true);
        }
    }

    // Passwords are taken only on a first connect; a reconnect keeps those already stored.
    if (!GetRetryConnectingFlg())
        ApplyPasswords(command);

    const int keepAlive = m_nKeepAliveMode.load();
    // Modes 0 and 2 start keep-alive. A failure returns its code before the session is reported
    // connected.
    if (keepAlive == 0 || keepAlive == 2) {
        const int result = StartKeepAlive();
        if (result != 0)
            return result;
    }

    // A session that ended meanwhile is not reported connected.
    if (GetConnectStatus() == VaskClientStatus::Connecting && SteerSessionStatus(VaskClientStatus::Connected)) {
        // Reached only when the status was Connecting and the change to Connected took effect.
        // Otherwise the reply is accepted silently with 0.
        if (!GetRetryConnectingFlg()) {
            ProjectorCallback(e_ConnectSuccess, 0, 0, false);
            // AfterConnect runs after the success notice, so its listeners already see the session
            // as connected.
            manager->AfterConnect(false);
        } else {
            ProjectorCallback(e_ReconnectSuccess, 0, 0, false);
            // The retry ends here: the reconnect succeeded.
            m_reconnect.bRetryConnection = false;
            manager->AfterConnect(true);
        }
        // The master asks for the projector logs here, at most once per
        // session (the request checks the capability and the setting itself).
        if (projectorTRV10->GetTRV10MasterPrj())
            SendRequestProjctorLog();
        // Without a control pad, the manager gets an empty user list carrying the first-user mark.
        if (!manager->IsHasControlPad())
            manager->AnalysisUserList(projector, 0, nullptr, nullptr, nullptr, firstUser);
        manager->ReportSessionStatus(ManagerStatus::Session);
    }
    return 0;
}

void CVaskProjectionClientTRV10::ApplyPasswords(CEasyCommand& command)
{
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    // One byte longer than the largest password and zeroed; the buffer is shared by the password
    // and the PIN code.
    unsigned char digits[CModeratorPasswordConverter::kMaxDigits + 1] = {};
    unsigned int length = 0;
    if (VASK_PASSWORD* password = command.GetExtParamPassword()) {
        // A block that does not decode is only logged; the stored password stays unchanged.
        if (DecodePasswordBlock(password, digits, &length))
            projector->SetModeratorPassword(length, digits);
        else if (g_pPrjControllerLog)
            g_pPrjControllerLog->outA("failed to GetModeratorPassword()");
    }
    if (VASK_SHARED_PIN_CODE* pin = command.GetExtParamSharedPinCode()) {
        if (DecodePasswordBlock(pin, digits, &length))
            projector->SetSharedWBPinCode(length, digits);
        else if (g_pPrjControllerLog)
            g_pPrjControllerLog->outA("failed to GetModeratorPassword() for a shared WB PIN code.");
    }
    // The decoded digits are wiped from the stack before returning.
    std::memset(digits, 0, sizeof digits);
}

int CVaskProjectionClientTRV10::AnalyzeRejectStartSession(ReceivedMessage& message)
{
    const BlockReader block(message.command.GetVaskCommand());
    // Category at offset 4 and cause at offset 8, noted and then mapped; for example (4, 1) gives
    // e_ConnectFailed with -415.
    message.NoteError(static_cast<int>(block.u32(4)), static_cast<int>(block.u32(8)));
    const int result = ProjectorCallback(e_ConnectFailed, block.u32(4), block.u32(8), false);
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    // A refusal on the master cancels the connect sequence of the other projectors too.
    if (projector && projector->GetTRV10MasterPrj())
        GetProjectorManagerTRV10()->ConnectCancel();
    return result;
}

int CVaskProjectionClientTRV10::AnalyzeUpdateClientRandom(ReceivedMessage& message)
{
    VASK_OCTET_STRING* random = message.command.GetExtParamOctetString();
    // Without random bytes the message is refused with -2 and nothing changes.
    if (!random || !random->data)
        return -2;
    GetProjectorTRV10()->UpdateClientRandom(const_cast<unsigned char*>(random->data), random->length);
    // Sets m_bReqSendUpdateServerRandom after the client random is stored.
    m_bReqSendUpdateServerRandom = true;
    return 0;
}

// ---------------------------------------------------------------- data channels and server control

int CVaskProjectionClientTRV10::AnalyzeServerControl(ReceivedMessage& message)
{
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    const BlockReader block(message.command.GetVaskCommand());
    // Control value at offset 4 and picture partition at offset 8.
    const uint32_t control = block.u32(4);
    const int partition = static_cast<int>(block.u32(8));
    // Before the session starts the message is dropped with 0; IsSessionStarted gives the reason.
    if (!IsSessionStarted()) {
        ControllerLog(L"%ls::AnalyzeServerControl(). %ld not taken in status %d", LOG_AT(kAnalysisClass),
            static_cast<int>(GetConnectStatus()));
        return 0;
    }
    int state = 3;
    // 0 or 3 resumes sending: the data-channel flag is cleared, the status becomes Sending, and
    // the state is 2.
    if (control == 0 || control == 3) {
        projector->SetNonSendPconDataFlg(false);
        SteerSessionStatus(VaskClientStatus::Sending);
        state = 2;
    } else if (control == 1) {
        SteerSessionStatus(VaskClientStatus::Pause);
    }
    // Only a resume applies a positive partition, marks the server control as received, and
    // returns an applied resolution to idle.
    if (state == 2) {
        if (partition > 0)
            projector->SetPicturePartition(partition);
        projector->ReceiveServerControl(ServerControlState::kReceived);
        if (projector->GetClientResolutionStatus() == ClientResolutionStatus::kApplied)
            projector->SetClientResolutionStatus(ClientResolutionStatus::kIdle);
    }
    PostShortNotice(state);
    return 0;
}

bool CVaskProjectionClientTRV10::IsSessionStarted() const
{
    // The picture channels and the sending belong to a started session:
    // taken before the start (258), they would move the status past the one
    // in which the start is reported, and the session would never be
    // reported as started nor time out.
    const VaskClientStatus status = GetConnectStatus();
    return status == VaskClientStatus::Connected || status == VaskClientStatus::PconConnecting ||
           status == VaskClientStatus::Pause || status == VaskClientStatus::Sending;
}

int CVaskProjectionClientTRV10::AnalyzeRequireConnectPictureControl(ReceivedMessage& message)
{
    ISessionProjector* projector = GetProjector();
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    // Encryption type 3 marks counter mode, in which the data key travels in this message.
    const bool counterMode = projectorTRV10->GetEncryptType(GetEncryptMode() != 0) == 3;
    VASK_OCTET_STRING* dek = message.command.GetExtParamOctetString();
    // Under counter mode the data key is the message's content: without it
    // the message is unusable and nothing is touched.
    if (counterMode && (!dek || !dek->data))
        return -2;
    // While disconnecting the message is dropped with 0. A missing key in counter mode is checked
    // first, so it still returns -2.
    if (IsNowDisconnecting())
        return 0;
    if (!IsSessionStarted()) {
        ControllerLog(L"%ls::AnalyzeRequireConnectPictureControl(). %ld not taken in status %d",
            LOG_AT(kAnalysisClass), static_cast<int>(GetConnectStatus()));
        return 0;
    }
    // Any pending reconnect wait ends once the channels are requested.
    projector->SetWaitFCNOnlyReconnect(false);
    projectorTRV10->SetWaitReconnect(false, -1, -1);
    // A refused key returns 0 without opening the channels or changing the status.
    if (counterMode &&
        !projectorTRV10->UpdateDEK(const_cast<unsigned char*>(dek->data), static_cast<int>(dek->length))) {
        ControllerLog(L"%ls::AnalyzeRequireConnectPictureControl(). %ld data key refused", LOG_AT(kAnalysisClass));
        return 0;
    }
    // Uses the identifier bit from the 258 reply. A failure is returned with the status unchanged.
    const int result = OpenPictureControl(m_bPconIdentifier.load());
    if (result != 0)
        return result;
    // When server control is supported the client waits in Pause until control 0 or 3 moves it to
    // Sending.
    SteerSessionStatus(m_bSupportedServerControl.load() ? VaskClientStatus::Pause : VaskClientStatus::Sending);
    if (projectorTRV10->GetTRV10MasterPrj())
        GetProjectorManagerTRV10()->NotifyNowProjectionModeToModerator();
    // The picture channels, not WebRTC, now carry the picture.
    m_bWebRTCStopped = true;
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeDisconnectPictureControl(ReceivedMessage& message)
{
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    const BlockReader block(message.command.GetVaskCommand());
    // Category at offset 4 and cause at offset 8, noted before the channels are torn down.
    const uint32_t category = block.u32(4);
    const uint32_t cause = block.u32(8);
    message.NoteError(static_cast<int>(category), static_cast<int>(cause));
    GetProjector()->SetWaitFCNOnlyReconnect(false);
    projectorTRV10->SetWaitReconnect(false, -1, -1);
    GetProjectorManagerTRV10()->SetProjectionModeParameterSub(-1, 1);
    // The status goes back to Connected, so a later request to connect the channels passes
    // IsSessionStarted.
    StopPCon();
    SteerSessionStatus(VaskClientStatus::Connected);
    // Category 0, or category 1 with cause 1, is an ordinary end: state 3 is posted and nothing
    // fails.
    if (category == 0 || (category == 1 && cause == 1)) {
        PostShortNotice(3);
        return 0;
    }
    if (category == 4 && cause == 4)
        return 0;
    // Any other pair becomes a failure notice through MapCategory.
    return ProjectorCallback(e_ConnectFailed, category, cause, false);
}

int CVaskProjectionClientTRV10::AnalyzeRequireConnectWebRTC(ReceivedMessage& message)
{
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    const BlockReader block(message.command.GetVaskCommand());
    // The data channels stop sending while WebRTC carries the picture.
    projector->SetNonSendPconDataFlg(true);
    SteerSessionStatus(VaskClientStatus::Sending);
    PostShortNotice(2);
    // Width at offset 4 and height at offset 6 as 16-bit values; partition at offset 8.
    m_nWebRTCWidth = block.u16(4);
    m_nWebRTCHeight = block.u16(6);
    const int partition = static_cast<int>(block.u32(8));
    if (partition > 0)
        projector->SetPicturePartition(partition);
    // Raises the flag that IsSendOfferSDP reports.
    SetIsSendOfferSDP(true);
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeAnswerSDP(ReceivedMessage& message)
{
    VASK_OCTET_STRING* answer = message.command.GetExtParamOctetString();
    // Without answer bytes -2 is returned; the result of StartWebRTC is not checked.
    if (!answer || !answer->data)
        return -2;
    StartWebRTC(const_cast<unsigned char*>(answer->data), answer->length);
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeDisconnectWebRTC(ReceivedMessage&)
{
    // Pauses, posts state 3 and stops WebRTC, then lets the data channels send again.
    SteerSessionStatus(VaskClientStatus::Pause);
    PostShortNotice(3);
    StopWebRTC();
    GetProjectorTRV10()->SetNonSendPconDataFlg(false);
    m_bWebRTCStopped = true;
    return 0;
}

int CVaskProjectionClientTRV10::AnalyzeClientResolution(CEasyCommand* command)
{
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    // Returns -1 without a command or projector; otherwise always 0.
    if (!command || !projector)
        return -1;
    projector->RequireDynamicClientResolution(command->GetExtParamDynamicClientResolution());
    // The resolution fields are read only when the projector requires a dynamic resolution.
    if (projector->IsRequiredDynamicClientResolution()) {
        uint8_t id = 0;
        // A missing resolution id marks the request as rejected.
        if (command->GetExtParamClientResolution(&id))
            projector->SetClientResolution(id);
        else
            projector->SetClientResolutionStatus(ClientResolutionStatus::kRejected);
        uint8_t multi = 0;
        // A multi-user resolution also switches on the high-resolution mode.
        if (command->GetExtParamResolutionMultiUser(&multi)) {
            projector->SetMultiHighResoMode(true);
            projector->SetMultiClientResolution(multi);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- notices

int CVaskProjectionClientTRV10::ProjectorCallback(int code, unsigned int param1, unsigned int param2, bool terminated)
{
    ISessionProjector* projector = GetProjector();
    // Without a projector nothing is sent and -1 is returned.
    if (!projector)
        return -1;
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    CONNECT_RETINFO info = MakeConnectRetInfo(code, GetProjectorID(), 0, 0, 0);
    VASK_SHORT_NOTICE notice{kShortNoticeSize, static_cast<uint32_t>(e_ProjectorCommand),
                             static_cast<uint32_t>(GetProjectorID()), 0};
    const int size = static_cast<int>(kConnectRetInfoSize);
    switch (code) {
    case e_ConnectSuccess:
        // The projection configuration goes only to the master projector's success notice.
        if (projectorTRV10 && manager && projectorTRV10->GetTRV10MasterPrj()) {
            CUserInfoList* users = manager->GetUserInfoList();
            // The record is packed: the configuration is filled aligned, then copied.
            _TRVENGINE_PROJECTION_CONFIGURATION_INFO configuration{};
            if (users && users->GetProjectionConfigurationInfo(&configuration) == 0) {
                std::memcpy(&info.ProjectionConfiguration, &configuration, sizeof configuration);
                info.bConfigurationValid = 1;
                info.bSupportThumbnail = manager->GetSupportRWDThumbnailFlg() ? 1 : 0;
                info.bSupportImageDelivery = manager->GetSupportRWDImageDeliveryFlg() ? 1 : 0;
            }
        }
        if (projectorTRV10) {
            info.bModeratorPassword = projectorTRV10->HasModeratorPassword() ? 1 : 0;
            unsigned char pin[sizeof info.ucPinCode] = {};
            const unsigned int pinLength = projectorTRV10->GetSharedWBPinCode(pin);
            // A length that does not fit the notice's field is not copied; the PIN fields are left
            // as MakeConnectRetInfo set them.
            if (pinLength <= sizeof pin) {
                info.nPinCodeLength = pinLength;
                std::memcpy(info.ucPinCode, pin, pinLength);
            }
            // The local PIN copy is wiped, and the notice's copy is wiped after the callback.
            std::memset(pin, 0, sizeof pin);
            info.nProjectionLevel = static_cast<uint32_t>(projectorTRV10->GetRWDVersion());
        }
        CallbackMessage(code, &info, size);
        std::memset(info.ucPinCode, 0, sizeof info.ucPinCode);
        return 0;
    case e_ConnectFailed: {
        // The raw category and cause travel in the notice whatever MapCategory returns.
        info.nRetCategory = static_cast<int32_t>(param1);
        info.nRetCause = static_cast<int32_t>(param2);
        ISessionProjectorManager* base = GetProjectorManager();
        const ErrorNotice mapped = MapCategory(param1, param2, terminated, base && base->IsEndFlg());
        // For notice 0 the socket stays open and -3 or -4 is returned.
        if (mapped.notice == 0)
            return mapped.result;
        info.nMessageCode = static_cast<uint32_t>(mapped.notice);
        info.nRetCode = mapped.retCode;
        // The socket is closed and the status reset before forwarding; CallbackMessage then
        // decides whether a reconnect starts.
        CloseVaskSocket();
        SetConnectStatus(VaskClientStatus::Init);
        CallbackMessage(mapped.notice, &info, size);
        return 0;
    }
    case e_ConnectClose:
    // Close and reconnect notices carry no fields beyond code and projector id.
    case e_ReconnectSuccess: CallbackMessage(code, &info, size); return 0;
    case e_ProjectorCommand:
        notice.nValue = param1;
        CallbackMessage(code, &notice, static_cast<int>(kShortNoticeSize));
        return 0;
    // Any other code returns -2 and sends nothing.
    default: return -2;
    }
}

int CVaskProjectionClientTRV10::CallbackMessage(int code, void* data, int size)
{
    ISessionProjector* projector = GetProjector();
    if (!data || !projector)
        return -2;
    // Only a failure carrying a full CONNECT_RETINFO gets the reconnect and session-end handling
    // below.
    if (code != e_ConnectFailed || size < static_cast<int>(kConnectRetInfoSize))
        return projector->CallbackMessage(code, data, size);
    auto* info = static_cast<CONNECT_RETINFO*>(data);
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    bool retryBegan = false;
    // A loss that ends the session is recorded before anything is closed or
    // cancelled: the close that brings about then carries it (see
    // SessionEndNotices).
    std::optional<SessionEndNotices::LossNotice> loss;
    // Records from `info` at the moment of the call, so a code changed just before (as in the
    // branch below) is the one recorded.
    auto recordLoss = [&] {
        loss.emplace(manager ? manager->GetSessionEndNotices() : nullptr,
                     SessionEndCause{info->nRetCode, info->nRetCategory, info->nRetCause});
    };
    // While already reconnecting, a failure is dropped if the reconnect can go on; otherwise it
    // becomes a recorded loss.
    if (GetRetryConnectingFlg()) {
        if (IsEnableToReconnect())
            return 0;
        info->nRetCode = kRetCodeConnectionLost;
        recordLoss();
    } else if (info->nRetCode == kRetCodeConnectionLost) {
        // A lost connection ends any reconnect wait first.
        if (projectorTRV10)
            projectorTRV10->SetWaitReconnect(false, -1, -1);
        Capability* capability = projector->GetCapability();
        const bool mayRetry = capability && capability->isSupportRetryConnection();
        // While the others still connect there is no reconnect: losing the
        // master cancels their connect, which ends the session.
        const bool othersConnect = mayRetry && manager && manager->IsConnecting();
        // A retry needs the capability and no other projector still connecting;
        // SetRetryConnectingFlg can still refuse it.
        if (mayRetry && !othersConnect)
            retryBegan = SetRetryConnectingFlg();
        // Recorded before the cancel and close below, so the end they bring about carries this
        // loss.
        if (!retryBegan)
            recordLoss();
        // Losing the master while others connect cancels their connect sequence.
        if (othersConnect && projectorTRV10 && projectorTRV10->GetTRV10MasterPrj())
            manager->ConnectCancel();
        // Without a retry the picture channels stop and the socket closes. The handler-error pair
        // 97/14 is left out of this step.
        if (!retryBegan && !(info->nRetCategory == kCategoryHandlerError && info->nRetCause == kCauseHandlerError)) {
            if (projectorTRV10)
                projectorTRV10->SetProjectionMode(4);
            StopPCon();
            CloseVaskSocket();
        }
    }
    // A plain connect failure also puts the status in Error.
    if (info->nRetCode == kRetCodeConnectFailed)
        SetConnectStatus(VaskClientStatus::Error);
    // When a retry began, nothing is forwarded. The status becomes ReqReconnect and the reconnect
    // timing starts afresh.
    if (retryBegan) {
        if (manager)
            manager->ReportSessionStatus(ManagerStatus::ReconnectBegin);
        m_ullStartFwdPenDataTime = 0;
        StopPCon();
        SetConnectStatus(VaskClientStatus::ReqReconnect);
        ClearReconnectStopWatch();
        return 0;
    }
    SetConnectStatus(VaskClientStatus::Error);
    // The session's end was already posted once, so this repeat is dropped.
    if (loss && !loss->MayPost()) {
        ControllerLog(L"%ls::CallbackMessage(). %ld the session's end was already told", LOG_AT(kAnalysisClass));
        return 0;
    }
    // Everything else is forwarded to the projector unchanged.
    return projector->CallbackMessage(code, data, size);
}
