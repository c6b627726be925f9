// The multi-user client's requests: the active lists (264, 267), the user
// list (271), moderation (274, 277), leaving the session (260, 262), the
// user-to-user command (278) and block delivery (284, 285).
#include <cstring>
#include "Engine/common/LogSite.h"
#include <new>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CUserInfoList.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/TickStamp.h"

namespace {

// Class name passed to LOG_AT in every log line of this file.
constexpr wchar_t kRequestsClass[] = L"CVaskProjectionClientTRV10";
// Returned by DisconnectProjector when the socket descriptor is -1, so no leave request was
// attempted.
constexpr int kSocketClosed = -100;
// Returned by both list updates when there is no manager or no user list.
constexpr int kNoUserList = -10;

// Returns the projector record's local IP address, or a default-constructed CIPAddress when the
// projector or its record is null; every command below is addressed with it.
CIPAddress ComputerAddress(ISessionProjector* projector)
{
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    CIPAddress computer;
    if (record)
        computer = record->m_cLocalIPAddr;
    return computer;
}

} // namespace

// ---------------------------------------------------------------- send sequence

int CVaskProjectionClientTRV10::SendRequest(CEasyCommand& command, int firstCode)
{
    // Error codes count down from firstCode. With firstCode -1: no size gives -1, allocation
    // failure -2, encoding failure -3 and TCP failure -4, while 0 means the bytes were sent.
    int size = 0;
    // A first call with a null buffer only asks for the encoded size.
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0)
        return firstCode;
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return firstCode - 1;
    }
    // written is passed in as the buffer capacity, and the count left in it after encoding is what
    // SendTCP sends.
    int written = size;
    if (!command.GetCreateCmdData(buffer.data(), &written))
        return firstCode - 2;
    if (!SendTCP(buffer.data(), written))
        return firstCode - 3;
    return 0;
}

// Sends a command with a header and no parameter block, for the user-list, moderation and leave
// requests; the result is SendRequest's code, counting down from -1.
int CVaskProjectionClientTRV10::SendSessionRequest(uint32_t id)
{
    CIPAddress computer = ComputerAddress(GetProjector());
    CEasyCommand command(id, computer); // header only
    const int result = SendRequest(command, -1);
    ControllerLog(L"%ls::SendSessionRequest(). %ld id=%u nRet=%d", LOG_AT(kRequestsClass), id, result);
    return result;
}

// ---------------------------------------------------------------- lists and moderation

int CVaskProjectionClientTRV10::UpdateActiveList()
{
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    CUserInfoList* users = manager ? manager->GetUserInfoList() : nullptr;
    if (!users)
        return kNoUserList;
    CIPAddress computer = ComputerAddress(GetProjector());
    CEasyCommand command(e_cmd_update_active_list, computer);
    UPDATE_ACTIVE_LIST_PARAM parameter;
    // The forced-update flag from the user list is narrowed to one byte; the user ID, active list
    // and reserve list are then appended from the same list.
    parameter.forcedUpdate = static_cast<uint8_t>(users->GetCompulsionUpdateFlg());
    command.AddCommand(&parameter);
    command.AddExtParamUserID(*users);
    command.AddExtParamActiveUserList(*users);
    command.AddExtParamReserveUserList(*users);
    const int result = SendRequest(command, -1);
    ControllerLog(L"%ls::UpdateActiveList(). %ld nRet=%d", LOG_AT(kRequestsClass), result);
    return result;
}

int CVaskProjectionClientTRV10::UpdateMirrorActiveList()
{
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    CUserInfoList* users = manager ? manager->GetUserInfoList() : nullptr;
    if (!users)
        return kNoUserList;
    CIPAddress computer = ComputerAddress(GetProjector());
    CEasyCommand command(e_cmd_update_mirror_active_list, computer);
    UPDATE_MIRROR_ACTIVE_LIST_PARAM parameter;
    // Differs from UpdateActiveList only in its command id and in carrying the list's sequence
    // number.
    parameter.sequenceNumber = users->GetSeqNo();
    parameter.forcedUpdate = static_cast<uint8_t>(users->GetCompulsionUpdateFlg());
    command.AddCommand(&parameter);
    command.AddExtParamUserID(*users);
    command.AddExtParamActiveUserList(*users);
    command.AddExtParamReserveUserList(*users);
    const int result = SendRequest(command, -1);
    ControllerLog(L"%ls::UpdateMirrorActiveList(). %ld nRet=%d", LOG_AT(kRequestsClass), result);
    return result;
}

int CVaskProjectionClientTRV10::GetUserList()
{
    return SendSessionRequest(e_cmd_get_user_list);
}

int CVaskProjectionClientTRV10::RequestModeration()
{
    return SendSessionRequest(e_cmd_require_moderation);
}

int CVaskProjectionClientTRV10::ReleaseModeration()
{
    return SendSessionRequest(e_cmd_release_moderation);
}

// ---------------------------------------------------------------- leaving

int CVaskProjectionClientTRV10::SendLeaveRequest(uint32_t id)
{
    // The PCon activity and the keep-alive are stopped before the leave command goes out, even
    // when the send then fails.
    StopPCon();
    StopKeepAlive();
    const int result = SendSessionRequest(id);
    // Only a request that went out is waited for.
    if (result == 0) {
        // Records which leave command is pending and the tick at which it was sent.
        m_nDisconnectCommand = static_cast<int>(id);
        m_ullDisconnectSendTime = TickStamp(CToolMac::GetTickCount());
    }
    return result;
}

int CVaskProjectionClientTRV10::TerminateSessionProjector()
{
    return SendLeaveRequest(e_cmd_terminate_session);
}

int CVaskProjectionClientTRV10::DropSessionProjector()
{
    return SendLeaveRequest(e_cmd_drop_session);
}

// When onlyWhenMaster is set and this projector is not the master, nothing is sent and 0 is
// returned, yet the disconnect flag is still set to 2.
int CVaskProjectionClientTRV10::DisconnectProjector(bool terminate, bool onlyWhenMaster)
{
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    const bool master = projector && projector->GetTRV10MasterPrj();
    int result = 0;
    if (!onlyWhenMaster || master) {
        // The flag is set to 1 only on this branch; it is set to 2 on every path below.
        SetDisconnectFlag(1);
        StopPCon();
        StopKeepAlive();
        // With the socket at -1 no leave command is tried and kSocketClosed is returned; otherwise
        // SendLeaveRequest stops PCon and the keep-alive a second time before sending.
        if (m_nVaskSocket.load() != -1)
            result = terminate ? TerminateSessionProjector() : DropSessionProjector();
        else
            result = kSocketClosed;
    }
    SetDisconnectFlag(2);
    ControllerLog(L"%ls::DisconnectProjector(). %ld terminate=%d master=%d nRet=%d", LOG_AT(kRequestsClass),
        terminate ? 1 : 0, master ? 1 : 0, result);
    return result;
}

// ---------------------------------------------------------------- user to user

int CVaskProjectionClientTRV10::U2UCommandSub(U2U_COMMAND_PARAM* parameter, CUserInfo* target, unsigned char* payload,
                                              int length, _e_U2U_COMMAND_TARGET selection)
{
    // Returns -1 with no user list, -2 with no own entry or with a null single target, and 0 when
    // no recipient qualified; otherwise it returns SendRequest's code, counting down from -3.
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    CUserInfoList* users = manager ? manager->GetUserInfoList() : nullptr;
    if (!users)
        return -1;
    CUserInfo* own = users->GetUserInfoMySelf();
    if (!own)
        return -2;
    CIPAddress computer = ComputerAddress(GetProjector());
    CEasyCommand command(e_command_u2u_command, computer);
    command.AddCommand(parameter);

    // With U2U_FLAGS_FROM_PJ set the command goes out with no invoices, so target and selection
    // are ignored; a null parameter counts as not from the projector.
    const bool toProjector = parameter && (parameter->flags & U2U_FLAGS_FROM_PJ) != 0;
    // Neither this PC nor a user that left is ever addressed.
    auto addressable = [&](const CUserInfo* user) {
        // Comparing UniqID as well as the pointer also skips a second list entry that describes
        // this PC.
        return user && user != own && user->UniqID != own->UniqID && !user->Disconnect;
    };
    int invoices = 0;
    if (!toProjector) {
        if (selection == e_U2U_COMMAND_TARGET_USER) {
            if (!target)
                return -2;
            if (addressable(target) && command.AddExtParamInvoice(*own, target))
                ++invoices;
        } else {
            // The other selections walk the whole user list. Thumbnail and screen-lock selections
            // keep only users whose matching request flag is set, and any other selection takes
            // every addressable user.
            for (int i = 0; i < users->GetUserCount(); ++i) {
                CUserInfo* user = users->GetUserInfo(i);
                if (!addressable(user))
                    continue;
                if (selection == e_U2U_COMMAND_TARGET_THUMBNAIL_REQUEST && !user->bThumbnailRequested)
                    continue;
                if (selection == e_U2U_COMMAND_TARGET_SCREEN_LOCK && !user->bScreenLockRequest)
                    continue;
                // Only invoices that AddExtParamInvoice accepted are counted.
                if (command.AddExtParamInvoice(*own, user))
                    ++invoices;
            }
        }
        // A user-directed command with no accepted invoice is not sent and returns 0, the same
        // value as a successful send.
        if (invoices == 0) {
            ControllerLog(L"%ls::U2UCommandSub(). %ld NonInvoice", LOG_AT(kRequestsClass));
            return 0;
        }
    }
    // A payload is appended only when it is non-null and its length is at least 1.
    if (payload && length >= 1)
        command.AddExtParamOctetString(payload, static_cast<uint32_t>(length));
    const int result = SendRequest(command, -3);
    ControllerLog(L"%ls::U2UCommandSub(). %ld code=%d invoices=%d nRet=%d", LOG_AT(kRequestsClass),
        parameter ? parameter->commandCode : 0, invoices, result);
    return result;
}

int CVaskProjectionClientTRV10::U2UCommand(unsigned char flags, unsigned int code, CUserInfo* target)
{
    U2U_COMMAND_PARAM parameter;
    parameter.flags = flags;
    parameter.commandCode = static_cast<int>(code);
    return U2UCommandSub(&parameter, target, nullptr, 0, e_U2U_COMMAND_TARGET_USER);
}

int CVaskProjectionClientTRV10::U2UCommandNotifyStatus(unsigned char flags, unsigned int status, CUserInfo* target)
{
    U2U_COMMAND_PARAM parameter;
    parameter.flags = flags;
    parameter.commandCode = VASK_U2U_CMD_NOTIFY_STATUS;
    parameter.word[0] = status;
    return U2UCommandSub(&parameter, target, nullptr, 0, e_U2U_COMMAND_TARGET_USER);
}

int CVaskProjectionClientTRV10::U2UCommandKeyEmuration(unsigned int)
{
    // The one key the projector emulates; the argument is not used.
    U2U_COMMAND_PARAM parameter;
    // Sent from the projector side, so no target is needed, though the user list and the own entry
    // must still exist or U2UCommandSub returns -1 or -2.
    parameter.flags = U2U_FLAGS_FROM_PJ;
    parameter.commandCode = VASK_U2U_CMD_KEY_EMULATION;
    parameter.word[0] = 1;
    return U2UCommandSub(&parameter, nullptr, nullptr, 0, e_U2U_COMMAND_TARGET_USER);
}

int CVaskProjectionClientTRV10::U2UCommandNetWorkStandbyOn()
{
    U2U_COMMAND_PARAM parameter;
    parameter.flags = U2U_FLAGS_FROM_PJ;
    // No word is filled in; only the flag and the command code are set.
    parameter.commandCode = VASK_U2U_CMD_NETWORK_STANDBY_ON;
    return U2UCommandSub(&parameter, nullptr, nullptr, 0, e_U2U_COMMAND_TARGET_USER);
}

int CVaskProjectionClientTRV10::U2UCommandFreeFormat(unsigned char flags, e_command_u2u_free_data* data,
                                                     CUserInfo* target, unsigned char* payload, int length,
                                                     _e_U2U_COMMAND_TARGET selection)
{
    U2U_COMMAND_PARAM parameter;
    parameter.flags = flags;
    parameter.commandCode = VASK_U2U_CMD_FREE_FORMAT;
    // With null data, only flags and the command code are set in the parameter.
    if (data) {
        parameter.word[0] = data->subCode;
        // value's six entries fill word[1] to word[6], after subCode in word[0].
        for (int i = 0; i < 6; ++i)
            parameter.word[1 + i] = data->value[i];
        parameter.lastByte = data->lastByte;
    }
    return U2UCommandSub(&parameter, target, payload, length, selection);
}

// ---------------------------------------------------------------- block delivery

int CVaskProjectionClientTRV10::SendGetDeliveryDataCommand(unsigned int sequence, unsigned int block)
{
    CIPAddress computer = ComputerAddress(GetProjector());
    CEasyCommand command(e_command_get_delivery_data, computer);
    DELIVERY_COMMAND_PARAM parameter;
    // The sequence goes in word[0] and the block in word[3]; the other words are not set here.
    parameter.word[0] = sequence;
    parameter.word[3] = block;
    command.AddCommand(&parameter);
    const int result = SendRequest(command, -1);
    ControllerLog(L"%ls::SendGetDeliveryDataCommand(). %ld sequence=%u block=%u nRet=%d", LOG_AT(kRequestsClass),
        sequence, block, result);
    return result;
}

int CVaskProjectionClientTRV10::SendControlDeliveryCommand(unsigned int control, unsigned char first,
                                                           unsigned char second, unsigned short value1,
                                                           unsigned short value2, unsigned char encryption)
{
    CIPAddress computer = ComputerAddress(GetProjector());
    CEasyCommand command(e_command_control_delivery, computer);
    CONTROL_DELIVERY_PARAM parameter;
    parameter.sequenceNumber = control;
    parameter.byte1 = first;
    parameter.byte2 = second;
    // half1 is always zero; value1 and value2 go into half2 and half3.
    parameter.half1 = 0;
    parameter.half2 = value1;
    parameter.half3 = value2;
    parameter.lastByte = encryption;
    command.AddCommand(&parameter);
    const int result = SendRequest(command, -1);
    // With firstCode -1, -4 is the TCP send failure, and only that failure gets the extra ASCII
    // log line.
    if (result == -4 && g_pPrjControllerLog)
        g_pPrjControllerLog->outA("failed to send RequestDeliver");
    ControllerLog(L"%ls::SendControlDeliveryCommand(). %ld control=%u nRet=%d", LOG_AT(kRequestsClass), control,
        result);
    return result;
}
