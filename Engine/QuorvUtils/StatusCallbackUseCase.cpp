/*
 * Routes the engine's status events by code to handlers. They read each event record through
 * EventRecord, update the facade's CPjStatus under its data lock, and call the connect listeners
 * only after that lock is released. The status flags tie the handlers together: a failure while
 * connecting keeps the later close from reporting a disconnect, a network error while connected
 * makes the close report QU_DISCONNECT_NETWORK_ERROR, and m_bDisconnectReported limits the close
 * to one report. m_userListCount counts user list updates since the last connect success and
 * decides when TakeProjectAuthority runs and when a multi-client connection is reported.
 */
#include "Engine/QuorvUtils/StatusCallbackUseCase.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Base/ByteReader.h"
#include "Engine/QuorvUtils/CQuorvUtils.h"
#include "Engine/QuorvUtils/ConnectionUseCase.h"
#include "Engine/QuorvUtils/ErrorCodeConvertUtils.h"
#include "Engine/QuorvUtils/FacadeLog.h"
#include "Engine/QuorvUtils/InternalEngineUtils.h"
#include "Engine/common/TRVEngineUserList.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {

constexpr const wchar_t* kStatusCallbackFunction = L"StatusCallbackUseCase::OnReceivedEngineStatueCallback()";
constexpr int kClientModeConfiguration = 3;

// The event record as the bytes the engine passed: reads past them fail.
class EventRecord {
public:
    // Null data or a size of zero or less leaves m_size 0, so no read is given any bytes to take.
    EventRecord(const void* data, int size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data && size > 0 ? static_cast<size_t>(size) : 0) {}

    size_t size() const { return m_size; }

    bool ReadI32(size_t offset, int32_t& value) const { return Read(offset, &value, sizeof value); }
    bool ReadU32(size_t offset, uint32_t& value) const { return Read(offset, &value, sizeof value); }
    bool ReadU8(size_t offset, uint8_t& value) const { return Read(offset, &value, sizeof value); }

private:
    // An offset past the end is refused here, before m_size - offset, which would wrap: size 8 and
    // offset 12 would give a reader of nearly 2^64 bytes. The target is zeroed, so a caller that
    // ignores the result reads 0.
    bool Read(size_t offset, void* target, size_t count) const
    {
        if (offset > m_size) {
            std::memset(target, 0, count);
            return false;
        }
        ByteReader reader(m_data + offset, m_size - offset);
        return reader.read(target, count);
    }

    const uint8_t* m_data;
    size_t m_size;
};

// nRetCode of a CONNECT_RETINFO; 0 when the record is too short to hold it.
int RetCode(const void* data, int size)
{
    int32_t code = 0;
    EventRecord(data, size).ReadI32(offsetof(CONNECT_RETINFO, nRetCode), code);
    return code;
}

} // namespace

void StatusCallbackUseCase::OnReceivedEngineStatueCallback(int event, const void* data, int size,
                                                           ConnectionUseCase* connection)
{
    QU_UILOG(L"%ls Cmd:%d", kStatusCallbackFunction, event);
    // A close arrives as e_ConnectClose or as e_AllThreadsEnded; the second one only acts while a
    // disconnect is under way.
    switch (event) {
    case e_ConnectSuccess:
        OnConnectSuccess(data, size, connection);
        break;
    case e_ConnectFailed:
        OnConnectFailed(data, size, connection);
        break;
    case e_ConnectClose:
        OnClosed(data, size, connection, false);
        break;
    case e_UserListUpdate:
        OnUserListUpdate(data, size, connection);
        break;
    case e_ProjectionConfigurationChange:
        OnProjectionConfigurationChange(data, size);
        break;
    case e_AllThreadsEnded:
        OnClosed(data, size, connection, true);
        break;
    case e_NotifySuspendOS:
        OnNotifySuspendOS();
        break;
    default:
        break;
    }
}

void StatusCallbackUseCase::OnConnectSuccess(const void* data, int size, ConnectionUseCase* connection)
{
    // The counter restarts at each connect success, so the first user list of this session counts
    // as 1 in OnUserListUpdate.
    connection->OnConnected();
    m_userListCount.store(0);
    if (!m_facade.Listeners().Call(ListenerSlots::kConnect, &ListenerSlots::Set::connected))
        QU_UILOG(L"%ls Not Callback!!", kStatusCallbackFunction);

    const EventRecord record(data, size);
    uint8_t usesConfiguration = 0;
    // A record too short for the flag, or a zero flag, ends here with only the connected listener
    // called.
    if (!record.ReadU8(offsetof(CONNECT_RETINFO, bConfigurationValid), usesConfiguration) || !usesConfiguration)
        return;
    // The configuration inside the record as the session client writes it.
    constexpr size_t kConfigurationOffset = offsetof(CONNECT_RETINFO, ProjectionConfiguration) +
                                            offsetof(_TRVENGINE_PROJECTION_CONFIGURATION_INFO, nProjectionConfiguration);
    int32_t configuration = 0;
    if (!record.ReadI32(kConfigurationOffset, configuration))
        return;
    QU_UILOG(L"%ls UseProjectionConfiguration:%d", kStatusCallbackFunction, configuration);
    // becomeClientMode follows connected, and only for configuration 3.
    if (configuration == kClientModeConfiguration &&
        !m_facade.Listeners().Call(ListenerSlots::kConnect, &ListenerSlots::Set::becomeClientMode))
        QU_UILOG(L"%ls Not Callback!!", kStatusCallbackFunction);
}

void StatusCallbackUseCase::OnConnectFailed(const void* data, int size, ConnectionUseCase* connection)
{
    const int code = RetCode(data, size);
    int state;
    {
        // The state is read and the flags are set in one locked step. OnClosed reads these flags
        // later: m_bConnectFailed keeps it from reporting a disconnect, and
        // m_bNetworkErrorWhileConnected makes it report a network error and skip OnDisconnected.
        std::lock_guard<std::mutex> lock(m_facade.DataLock());
        CPjStatus& status = m_facade.Status();
        state = status.m_nState;
        if (state == CPjStatus::kConnecting)
            status.m_bConnectFailed = true;
        else if (state == CPjStatus::kConnected && ErrorCodeConvertUtils::IsNetworkError(code))
            status.m_bNetworkErrorWhileConnected = true;
    }
    QU_UILOG(L"%ls ErrorCode:%d", kStatusCallbackFunction, code);
    // A failure while the connection closes (the same loss told once more,
    // a send the user's disconnect broke) is no connect failure: the close
    // tells how the connection ended.
    if (state != CPjStatus::kConnecting && state != CPjStatus::kConnected) {
        QU_UILOG(L"%ls Not Connect Status:%d", kStatusCallbackFunction, state);
        return;
    }
    // Only a failure while connecting reaches the listener, as connectFailed with the converted
    // reason and the raw code. While connected, the close that follows reports it. Both states
    // then ask the engine to disconnect.
    if (state == CPjStatus::kConnecting) {
        connection->OnConnectFailed();
        if (!m_facade.Listeners().Call(ListenerSlots::kConnect, &ListenerSlots::Set::connectFailed,
                                       ErrorCodeConvertUtils::ConvertToConnectFailedReason(code), code))
            QU_UILOG(L"%ls Not Callback!!", kStatusCallbackFunction);
    }
    connection->Disconnect();
}

void StatusCallbackUseCase::OnClosed(const void* data, int size, ConnectionUseCase* connection,
                                     bool onlyWhileDisconnecting)
{
    const int code = RetCode(data, size);
    bool askEngineToClose = false;
    bool report = false;
    bool networkError = false;
    {
        std::lock_guard<std::mutex> lock(m_facade.DataLock());
        CPjStatus& status = m_facade.Status();
        // e_AllThreadsEnded passes true and is dropped unless a disconnect is under way;
        // e_ConnectClose acts in any state.
        if (onlyWhileDisconnecting && status.m_nState != CPjStatus::kDisconnecting)
            return;
        if (status.m_nState == CPjStatus::kDisconnecting)
            status.m_nState = CPjStatus::kIdle; // OnDisconnected
        else
            askEngineToClose = true; // the projector closed: close this side too
        // Once m_bDisconnectReported is set, a second close event (e_ConnectClose, then
        // e_AllThreadsEnded) finds it and reports nothing.
        if (!status.m_bConnectFailed && !status.m_bDisconnectReported) {
            report = true;
            networkError = status.m_bNetworkErrorWhileConnected;
            status.m_bDisconnectReported = true;
        }
    }
    // Disconnect and the listener calls run outside the data lock.
    if (askEngineToClose)
        connection->Disconnect();
    QU_UILOG(L"%ls ErrorCode:%d", kStatusCallbackFunction, code);
    if (!report)
        return;
    // A network error seen while connected overrides the close's code: the reason is then
    // QU_DISCONNECT_NETWORK_ERROR whatever the code, and OnDisconnected is not called.
    const int reason = networkError ? QU_DISCONNECT_NETWORK_ERROR : ErrorCodeConvertUtils::ConvertToDisconnectReason(code);
    if (!m_facade.Listeners().Call(ListenerSlots::kConnect, &ListenerSlots::Set::disconnected, reason))
        QU_UILOG(L"%ls Not Callback!!", kStatusCallbackFunction);
    if (!networkError)
        connection->OnDisconnected();
}

void StatusCallbackUseCase::OnUserListUpdate(const void* data, int size, ConnectionUseCase* connection)
{
    // fetch_add returns the count before the increment, so the first update after a connect
    // success gives 1.
    const int count = m_userListCount.fetch_add(1) + 1;
    const EventRecord record(data, size);
    uint32_t listOffset = 0;
    if (!record.ReadU32(offsetof(_TRVENGINE_USERLIST_INFO, nUserListOffset), listOffset))
        return;
    // The user list lies nUserListOffset bytes past the start of the data member.
    const size_t list = offsetof(_TRVENGINE_USERLIST_INFO, data) + static_cast<size_t>(listOffset);
    uint32_t users = 0;
    if (!record.ReadU32(list + offsetof(_TRVENGINE_USERLIST, nUserCount), users))
        return;
    // A count past the record is cut to the entries present.
    const size_t entries = list + kTRVEngineUserListFixedSize;
    // Only whole entries count: if two entries and part of a third follow the fixed part, present
    // is 2 and a nUserCount of 5 becomes 2. So every entry read below lies inside the record.
    const size_t present = record.size() > entries ? (record.size() - entries) / kTRVEngineUserInfoSize : 0;
    users = static_cast<uint32_t>(std::min<size_t>(users, present));
    if (users == 0)
        return;
    uint32_t ownId = 0;
    // The first entry is taken as this client's own, and its UniqID becomes the connection's user
    // id.
    record.ReadU32(entries + offsetof(_TRVENGINE_USERINFO, UniqID), ownId);
    connection->SetUserId(static_cast<int>(ownId));
    if (users < 2)
        return;
    // With two or more users, the first update calls TakeProjectAuthority with this client's id
    // and the second only sets the id. From the third on, each update calls multiClientConnected
    // unless another user is marked as leaving.
    if (count == 1)
        InternalEngineUtils::TakeProjectAuthority(connection->UserId());
    if (count <= 2)
        return;
    // Entry 0 is this client's own, so the scan starts at 1. One entry with Disconnect set drops
    // the report.
    for (uint32_t i = 1; i < users; ++i) {
        uint8_t leaving = 0;
        record.ReadU8(entries + i * kTRVEngineUserInfoSize + offsetof(_TRVENGINE_USERINFO, Disconnect), leaving);
        if (leaving)
            return;
    }
    if (!m_facade.Listeners().Call(ListenerSlots::kConnect, &ListenerSlots::Set::multiClientConnected))
        QU_UILOG(L"%ls Not Callback!!", kStatusCallbackFunction);
}

void StatusCallbackUseCase::OnProjectionConfigurationChange(const void* data, int size)
{
    int32_t configuration = 0;
    // Only nProjectionConfiguration is read; a record too short for it calls no listener.
    if (!EventRecord(data, size)
             .ReadI32(offsetof(_TRVENGINE_PROJECTION_CONFIGURATION_INFO, nProjectionConfiguration), configuration))
        return;
    QU_UILOG(L"%ls ProjectionConfiguration:%d", kStatusCallbackFunction, configuration);
    if (configuration == kClientModeConfiguration &&
        !m_facade.Listeners().Call(ListenerSlots::kConnect, &ListenerSlots::Set::becomeClientMode))
        QU_UILOG(L"%ls Not Callback!!", kStatusCallbackFunction);
}

void StatusCallbackUseCase::OnNotifySuspendOS()
{
    int state;
    {
        // The state is copied under the lock and the listener is called after the lock is
        // released, only while connecting or connected.
        std::lock_guard<std::mutex> lock(m_facade.DataLock());
        state = m_facade.Status().m_nState;
    }
    if (state != CPjStatus::kConnecting && state != CPjStatus::kConnected) {
        QU_UILOG(L"%ls Not Connect Status.", kStatusCallbackFunction);
        return;
    }
    if (!m_facade.Listeners().Call(ListenerSlots::kConnect, &ListenerSlots::Set::suspendOS))
        QU_UILOG(L"%ls Not Callback!!", kStatusCallbackFunction);
}
