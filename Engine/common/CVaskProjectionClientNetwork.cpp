/*
 * Carries a projector session client's control traffic. That traffic is a TCP control socket,
 * either connected by a separate connect thread or adopted ready-made, with paced and plain sends
 * over it, UDP datagrams for the connect request, step-by-step reads of framed messages, and the
 * bookkeeping for reconnects and keep-alive. Two process-wide mutexes order the transport: a send
 * holds the send mutex for its writability wait and takes the transport mutex only for the write,
 * while connect, reads and close take the transport mutex alone. Received bytes gather in
 * m_stRecvData across calls until a header and its payload are whole, and only then is the message
 * analysed, outside the mutex. Reconnects are rationed by a small table of tick stamps, one per
 * permitted retry within a time window.
 */
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "Engine/common/CDisplay.h"
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CKeepAlive.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskProjectionClientConnect.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ISessionDisplay.h"
#include "Engine/common/SessionSocket.h"
#include "Engine/common/StrandedSend.h"
#include "Engine/common/TickStamp.h"
#include "Engine/common/VaskCommands.h"

namespace {

// The transport's own process-wide mutex (named like the base layer's
// connect-flag mutex, but a distinct one): the control socket's connect,
// reads, writes and close of every client.
LUMORA_SYNCRO_MUTEX(sSYNCRO_PROJECTIONCLIENT_TRANSPORT);
// Held across a control send's writability wait; always taken before the
// transport mutex.
LUMORA_SYNCRO_MUTEX(sSYNCRO_PROJECTIONCLIENT_SEND);

// The Winsock number of "would block", as the send results name it.
constexpr int kWinsockWouldBlock = EWOULDBLOCK;

// Method names that open this file's log lines.
constexpr wchar_t kInitialize[] = L"CVaskProjectionClientNetwork::Initialize()";
constexpr wchar_t kConnectTCP[] = L"CVaskProjectionClientNetwork::ConnectTCP()";
constexpr wchar_t kChkConnectTCP[] = L"CVaskProjectionClientNetwork::ChkConnectTCP()";
constexpr wchar_t kAssign[] = L"CVaskProjectionClientNetwork::AssignVaskSocket()";
constexpr wchar_t kClose[] = L"CVaskProjectionClientNetwork::CloseVaskSocket()";
constexpr wchar_t kSendVaskData[] = L"CVaskProjectionClientNetwork::SendVaskData()";
constexpr wchar_t kSendCore[] = L"CVaskProjectionClientNetwork::SendVaskDataCore()";
constexpr wchar_t kSendTCPCore[] = L"CVaskProjectionClientNetwork::SendTCPCore()";
constexpr wchar_t kSendUDP[] = L"CVaskProjectionClientNetwork::SendUDP()";
constexpr wchar_t kSendUDPVaskData[] = L"CVaskProjectionClientNetwork::SendUDPVaskData()";
constexpr wchar_t kSendConnect[] = L"CVaskProjectionClientNetwork::SendVaskConnectCommand()";
constexpr wchar_t kReceive[] = L"CVaskProjectionClientNetwork::ReceiveVaskData()";
constexpr wchar_t kSetRetry[] = L"CVaskProjectionClientNetwork::SetRetryConnectingFlg()";
constexpr wchar_t kEnableReconnect[] = L"CVaskProjectionClientNetwork::IsEnableToReconnect()";
constexpr wchar_t kStartKeepAlive[] = L"CVaskProjectionClientNetwork::StartKeepAlive()";
constexpr wchar_t kStopKeepAlive[] = L"CVaskProjectionClientNetwork::StopKeepAlive()";

// Reads the payload length a message header carries in bytes 16 to 19, least significant byte
// first: bytes 0x10 0x01 0x00 0x00 give 0x110, that is 272. The header must already hold at least
// 20 bytes.
uint32_t PayloadLength(const unsigned char* header)
{
    return static_cast<uint32_t>(header[16]) | static_cast<uint32_t>(header[17]) << 8 |
           static_cast<uint32_t>(header[18]) << 16 | static_cast<uint32_t>(header[19]) << 24;
}

// Real time for socket waits, which never follow the engine clock.
int64_t RealMilliseconds()
{
    // steady_clock never jumps back, so a deadline minus now only shrinks while a wait goes on.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits through the wrapper's select for fd to become writable. A negative time, as a deadline
// already past gives, becomes 0, so the call is a single check. 2500 ms becomes 2 s and 500000 µs.
// The raw select result is passed back so callers can tell a time-out (0) from an error
// (negative); true only when it is positive.
bool WaitWritable(CWQSSocketWrapping* socket, int fd, int64_t milliseconds, int* result)
{
    fd_set writeSet;
    socket->FD_ZERO(&writeSet);
    socket->FD_SET(fd, &writeSet);
    if (milliseconds < 0)
        milliseconds = 0;
    timeval wait{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    *result = socket->select(fd + 1, nullptr, &writeSet, nullptr, &wait);
    return *result > 0;
}

// The unsent-byte count of the socket; false when the query fails. The value
// is zeroed first: the dongle adapters answer without writing it.
bool QueryUnsent(CWQSSocketWrapping* socket, int fd, int* unsent)
{
    *unsent = 0;
    unsigned int length = sizeof(int);
    // SO_NWRITE reports the bytes still held in the socket's send buffer; the length goes in and
    // out as for any getsockopt.
    return socket->getsockopt(fd, SOL_SOCKET, SO_NWRITE, reinterpret_cast<char*>(unsent), &length) == 0;
}

// UTF-8 of one code point; 0 for one that has none (surrogates, above the
// Unicode range).
int EncodeUtf8(uint32_t code, char out[4])
{
    // One to four bytes by range: below 0x80 one, below 0x800 two, below 0x10000 three, up to
    // 0x10FFFF four. For example U+00E9 gives 0xC3 0xA9, and U+20AC gives 0xE2 0x82 0xAC.
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | code >> 6);
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    // A surrogate value has no UTF-8 form of its own, so 0 is returned and the caller substitutes
    // a character.
    if (code >= 0xD800 && code <= 0xDFFF)
        return 0;
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | code >> 12);
        out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code <= 0x10FFFF) {
        out[0] = static_cast<char>(0xF0 | code >> 18);
        out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[3] = static_cast<char>(0x80 | (code & 0x3F));
        return 4;
    }
    return 0;
}

// What WriteAll reports.
constexpr int kWriteDone = 0;
// A send error other than would-block, or a time-out after part of the message has gone: the
// stream no longer ends on a message boundary.
constexpr int kWriteFailed = -1;
// send returned 0 bytes.
constexpr int kWriteZero = -2;
// The deadline passed before any byte went out, so the stream still ends on a message boundary.
constexpr int kWriteTimedOut = -3;

} // namespace

CVaskProjectionClientNetwork::CVaskProjectionClientNetwork() = default;

// The generation's reconnect settings: how many retry slots are used, the keep-alive mode and how
// long a reconnect may last.
CVaskProjectionClientNetwork::CVaskProjectionClientNetwork(const ReconnectPolicy& policy)
    : m_nRetryCountMax(policy.retryCountMax), m_nKeepAliveMode(policy.keepAliveMode),
      m_nRetryConnectTimeOut(policy.retryConnectTimeOutMs)
{
}

// CloseVaskSocket still uses the keep-alive and connect objects, stopping the one and joining the
// other. So it runs before they are released and the kept connect request is freed.
CVaskProjectionClientNetwork::~CVaskProjectionClientNetwork()
{
    StopPCon();
    CloseVaskSocket();
    m_pKeepAlive.reset();
    m_pVaskConnect.reset();
    delete[] m_pConnectCommandData;
    m_pConnectCommandData = nullptr;
    m_nConnectCommandDataSize = 0;
}

void CVaskProjectionClientNetwork::Initialize()
{
    // New thread objects are made, and earlier ones ended, outside the
    // transport mutex: an earlier keep-alive may be waiting for it.
    auto keepAlive = std::make_unique<CKeepAlive>();
    auto connect = std::make_unique<CVaskProjectionClientConnect>();
    {
        CStLock lock(&sSYNCRO_PROJECTIONCLIENT_TRANSPORT, true);
        // The base layer's reset runs under the same mutex that reads, sends and connects take, so
        // none of them sees a half-reset client.
        CVaskProjectionClient::Initialize();
        delete[] m_pConnectCommandData;
        m_pConnectCommandData = nullptr;
        m_nConnectCommandDataSize = 0;
        // The swaps leave the earlier objects in the locals, which are destroyed when the function
        // returns, after the lock above is released.
        m_pKeepAlive.swap(keepAlive);
        m_pVaskConnect.swap(connect);
        m_nVaskSocket = -1;
        m_nPconPictureSocket = -1;
        m_nPconAudioSocket = -1;
        ResetSessionRecords();
        m_nEncryptMode = 0;
        m_bConnectingPconPicture = false;
        m_bConnectingPconAudio = false;
        m_bConnectingPconInteractive = false;
        if (ISessionProjector* projector = m_pProjector.load())
            projector->UpdateCanAudioSendingFlg(false);
        // Any partly received message is dropped, so the next read starts at a header.
        m_stRecvData.length = 0;
        std::memset(m_stRecvData.data, 0, sizeof m_stRecvData.data);
        m_bVaskSocketEndedByPeer = false;
        m_bInterruptProhibition = false;
        m_bDisconnectUnsent = false;
    }
    ControllerLog(L"%ls. %ld", LOG_AT(kInitialize));
}

void CVaskProjectionClientNetwork::SetProjector(ISessionProjector* projector, ISessionProjectorManager* manager)
{
    CVaskProjectionClient::SetProjector(projector, manager);
    // Without a keep-alive object or a projector nothing more is set; the base layer has already
    // taken the projector.
    if (!m_pKeepAlive || !projector)
        return;
    Capability* capability = projector->GetCapability();
    // The keep-alive time-out is chosen from the application type, the projector's platform (0
    // when it reports no capability) and whether the manager's controller is in Marten mode.
    const int platform = capability ? capability->getPlatform() : 0;
    ISessionController* controller = manager ? manager->GetProjectionController() : nullptr;
    m_pKeepAlive->SetKeepAliveTimeout(m_nApplicationType, platform, controller && controller->IsMartenMode());
}

int CVaskProjectionClientNetwork::SetPerformanceInfo(CPerformanceInfo* info)
{
    // A negative base result is returned unchanged and the keep-alive keeps its time-out. A
    // negative global time-out also leaves it alone, so only a value of 0 or more overrides the
    // earlier one.
    const int result = CVaskProjectionClient::SetPerformanceInfo(info);
    if (result < 0)
        return result;
    if (m_pKeepAlive) {
        const int timeout = CPerformanceInfo::GetKeepAliveTimeout();
        if (timeout >= 0)
            m_pKeepAlive->SetKeepAliveTimeout(timeout);
    }
    return 0;
}

int CVaskProjectionClientNetwork::ConnectProjector(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities,
                                                   bool audio, int encryptType, unsigned char* key)
{
    return ConnectProjector(static_cast<ISessionDisplay*>(display), keyword, capabilities, audio, encryptType, key);
}

int CVaskProjectionClientNetwork::ConnectProjector(ISessionDisplay* display, wchar_t* keyword,
                                                   CapabilityList* capabilities, bool audio, int encryptType,
                                                   unsigned char* key)
{
    // A fresh connect clears the retry slots and the reconnect and receive-error records, so an
    // earlier session's reconnects don't count against this one.
    ResetSessionRecords();
    return SendVaskConnect(display, keyword, capabilities, audio, encryptType, key);
}

int CVaskProjectionClientNetwork::SendVaskConnect(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities,
                                                  bool audio, int encryptType, unsigned char* key)
{
    return SendVaskConnect(static_cast<ISessionDisplay*>(display), keyword, capabilities, audio, encryptType, key);
}

int CVaskProjectionClientNetwork::DisconnectProjector(bool, bool)
{
    // The flag goes to 1 before the picture/audio channels and the keep-alive stop, and to 2 after
    // the disconnect request, so the steps in between run with the disconnect flagged.
    SetDisconnectFlag(1);
    StopPCon();
    StopKeepAlive();
    int result = 0;
    // A disconnect request goes out only over an open control socket; otherwise the result stays
    // 0. Both arguments are ignored.
    if (m_nVaskSocket.load() != -1) {
        m_ullStartFwdPenDataTime = 0;
        result = SendVaskDisconnect();
    }
    SetDisconnectFlag(2);
    return result;
}

// ---------------------------------------------------------------- connection

int CVaskProjectionClientNetwork::ConnectTCP(CIPAddress& computer, CIPAddress& projector, int port)
{
    ControllerLog(L"%ls. %ld projectorID=%d", LOG_AT(kConnectTCP), GetProjectorID());
    // The whole start runs under the transport mutex, so a close cannot join the connect thread or
    // close the descriptor between its creation and the thread's start.
    CStLock lock(&sSYNCRO_PROJECTIONCLIENT_TRANSPORT, true);
    if (!m_pVaskConnect) {
        ControllerLog(L"%ls. %ld VaskConnect class Error", LOG_AT(kConnectTCP));
        return -1;
    }
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK);
    // The descriptor is stored even when socket() fails, so the client then holds -1.
    const int fd = socket ? socket->socket(AF_INET, SOCK_STREAM, 0) : -1;
    m_nVaskSocket = fd;
    m_bVaskSocketEndedByPeer = false;
    if (fd == -1) {
        ControllerLog(L"%ls. %ld Invalid socket Error", LOG_AT(kConnectTCP));
        return -2;
    }
    // The connect itself runs on the connect thread, and this returns at once. It gives -1 without
    // a connect object, -2 without a socket and -3 when the thread cannot start. The outcome is
    // polled through ControlConnectStatus.
    const int started = m_pVaskConnect->StartConnect(fd, computer, projector, port, this);
    if (started != 0) {
        ControllerLog(L"%ls. %ld Start Connect Error Err=%d", LOG_AT(kConnectTCP), started);
        return -3;
    }
    SetConnectStatus(VaskClientStatus::ReqConnect2);
    return 0;
}

int CVaskProjectionClientNetwork::ChkConnectTCP()
{
    ControllerLog(L"%ls. %ld", LOG_AT(kChkConnectTCP));
    // Only logs and reports -1; the TCP connect's progress comes from ControlConnectStatus.
    return -1;
}

void CVaskProjectionClientNetwork::AssignVaskSocket(int descriptor)
{
    ControllerLog(L"%ls. %ld projectorID=%d, socket=%d", LOG_AT(kAssign), GetProjectorID(), descriptor);
    CStLock lock(&sSYNCRO_PROJECTIONCLIENT_TRANSPORT, true);
    // Adopts a descriptor that is already connected, instead of ConnectTCP; the ended-by-peer mark
    // is cleared so reads resume.
    m_nVaskSocket = descriptor;
    m_bVaskSocketEndedByPeer = false;
}

bool CVaskProjectionClientNetwork::IsControlEndedOrReset() const
{
    if (m_bVaskSocketEndedByPeer.load())
        return true;
    const int fd = m_nVaskSocket.load();
    // poll reports hang-up and error even when no events are asked for; the 0 time-out keeps the
    // check from blocking.
    pollfd look{fd, 0, 0};
    return fd != -1 && ::poll(&look, 1, 0) == 1 && (look.revents & (POLLHUP | POLLERR)) != 0;
}

bool CVaskProjectionClientNetwork::IsProjectorSilent() const
{
    // False whenever there is no socket or the TCP information cannot be read. Silent means that
    // sent bytes are unacknowledged and the last acknowledgement is older than kSilentProjectorMs.
    const int fd = m_nVaskSocket.load();
    tcp_info info{};
    socklen_t length = sizeof info;
    if (fd == -1 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    // A projector that is there acknowledges within milliseconds; its
    // network may lose a few segments, but not for this long.
    return info.tcpi_unacked > 0 && info.tcpi_last_ack_recv > kSilentProjectorMs;
}

bool CVaskProjectionClientNetwork::IsControlSendStranded() const
{
    return IsSendStranded(m_nVaskSocket.load());
}

bool CVaskProjectionClientNetwork::IsControlClosedByProjector() const
{
    if (m_bVaskSocketEndedByPeer.load())
        return true;
    const int fd = m_nVaskSocket.load();
    if (fd == -1)
        return false;
    // Only looks: nothing is read, and a descriptor closed meanwhile gives
    // an answer about no socket of ours.
    pollfd look{fd, POLLRDHUP, 0};
    // POLLRDHUP is asked for explicitly: it reports that the projector shut its sending side even
    // while unread data remains.
    return ::poll(&look, 1, 0) == 1 && (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void CVaskProjectionClientNetwork::CloseVaskSocket()
{
    ControllerLog(L"%ls. %ld projectorID=%d", LOG_AT(kClose), GetProjectorID());
    // Before the keep-alive's join: a keep-alive send waiting on a projector
    // that no longer reads holds the transport mutex, and returns once the
    // socket is shut down.
    {
        // One closer at a time: the descriptor shut down is the one still
        // open, never one reused meanwhile.
        std::lock_guard<std::mutex> closing(m_vaskSocketEnd);
        // The connect thread is told to stop waiting to bind and to start no connect, before the
        // socket is shut down.
        if (CVaskProjectionClientConnect* connect = m_pVaskConnect.get())
            connect->RequestStop();
        // Shutdown, not close: the descriptor number stays taken, while blocked sends, a
        // keep-alive write and a connect under way fail at once.
        if (const int open = m_nVaskSocket.load(); open != -1) {
            CWQSSocketWrapping facade;
            if (CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK))
                socket->shutdown(open, SHUT_RDWR);
        }
    }
    // With no lock held: the keep-alive thread's lost-connection notice may
    // close this socket itself on its way out (from its own thread the stop
    // only asks it to end), so joining it under the closing or the transport
    // mutex would wait for ever.
    StopKeepAlive();
    // Second phase: the closing and transport mutexes together, so no read or send runs while the
    // descriptor is closed and set to -1.
    std::lock_guard<std::mutex> closing(m_vaskSocketEnd);
    CStLock lock(&sSYNCRO_PROJECTIONCLIENT_TRANSPORT, true);
    // The TCP connect thread uses the descriptor to its end, so it is joined
    // before the close: it never touches a number reused meanwhile. It takes
    // neither mutex, and ConnectTCP starts and joins it under the transport
    // mutex as well.
    if (CVaskProjectionClientConnect* connect = m_pVaskConnect.get())
        connect->DeleteThread();
    const int fd = m_nVaskSocket.load();
    if (fd != -1) {
        CWQSSocketWrapping facade;
        if (CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK))
            socket->closesocket(fd);
        m_nVaskSocket = -1;
    }
    // The partial message belonged to the closed socket; the peer-ended mark is cleared for the
    // next one.
    m_stRecvData.length = 0;
    std::memset(m_stRecvData.data, 0, sizeof m_stRecvData.data);
    m_bVaskSocketEndedByPeer = false;
}

CIPAddress& CVaskProjectionClientNetwork::GetPCIPAddress()
{
    // The reference points into the projector's shared record, or to m_cNoAddress when there is no
    // projector or record. Callers such as StartKeepAlive copy it.
    ISessionProjector* projector = m_pProjector.load();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    return record ? record->m_cLocalIPAddr : m_cNoAddress;
}

CIPAddress& CVaskProjectionClientNetwork::GetProjectorIPAddress()
{
    ISessionProjector* projector = m_pProjector.load();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    return record ? record->m_cProjectorIPAddr : m_cNoAddress;
}

bool CVaskProjectionClientNetwork::IsTCPConnectProjector()
{
    ISessionProjector* projector = m_pProjector.load();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    // True only for a record whose connect type is 1.
    return record && record->m_nConnectType == 1;
}

// ---------------------------------------------------------------- sending

int CVaskProjectionClientNetwork::SendVaskData(unsigned char* data, int length)
{
    // The paced path waits for the previous message to start leaving before writing; its results
    // are those of SendControl and SendVaskDataCore.
    return SendControl(data, length, true);
}

bool CVaskProjectionClientNetwork::SendTCP(unsigned char* data, int length)
{
    // Unpaced, and only 0 counts as sent, so 1 (a time-out before any byte left) also reports
    // failure.
    return SendControl(data, length, false) == 0;
}

int CVaskProjectionClientNetwork::SendControl(unsigned char* data, int length, bool paced)
{
    // The send mutex is held for the whole send, including the writability wait, and the transport
    // mutex only inside the core functions. Reads can therefore proceed while a send waits.
    CStLock sendLock(&sSYNCRO_PROJECTIONCLIENT_SEND, true);
    const int fd = m_nVaskSocket.load();
    if (fd == -1) {
        if (paced)
            ControllerLog(L"%ls. %ld m_nVaskSocket == INVALID_SOCKET. nRet=%d", LOG_AT(kSendVaskData), -11);
        // -11: no control socket.
        return -11;
    }
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK);
    if (!socket)
        return -13;
    // One 5 s bound for the wait and for completing the message.
    const int64_t deadline = RealMilliseconds() + kSendWaitSeconds * 1000;
    int ready = 0;
    // -12 when the socket did not become writable within the bound, -13 when select failed.
    if (!WaitWritable(socket, fd, kSendWaitSeconds * 1000, &ready))
        return ready == 0 ? -12 : -13;
    // The same deadline carries into the write. The paced path's drain pauses are not cut short by
    // it, and the time they take shortens what is left for the write.
    const int result = paced ? SendVaskDataCore(data, length, deadline) : SendTCPCore(data, length, deadline);
    // Only a full success refreshes the keep-alive's send time.
    if (result == 0)
        AfterControlSend();
    return result;
}

void CVaskProjectionClientNetwork::AfterControlSend()
{
    // Only while connected: sends during the connect steps don't postpone the keep-alive.
    if (IsVaskConnected() && m_pKeepAlive)
        m_pKeepAlive->UpdateSendPJKeepAliveTime(false);
}

int CVaskProjectionClientNetwork::WriteAll(CWQSSocketWrapping* socket, int fd, const unsigned char* data, int length,
                                           int64_t deadline, int* error)
{
    // Writes with MSG_DONTWAIT, and on would-block waits for writability until the deadline before
    // trying again. Example: of 300 bytes, the first send takes 200, the next would block, select
    // wakes, and the last 100 go, giving kWriteDone.
    int written = 0;
    *error = 0;
    while (written < length) {
        const int count = socket->send(fd, reinterpret_cast<const char*>(data + written), length - written,
                                       MSG_DONTWAIT);
        if (count > 0) {
            written += count;
            continue;
        }
        if (count == 0) {
            *error = socket->GetLastError();
            return kWriteZero;
        }
        *error = socket->GetLastError();
        // Any error but would-block ends the write at once, whatever was already sent.
        if (*error != EAGAIN && *error != EWOULDBLOCK)
            return kWriteFailed;
        int ready = 0;
        // After a time-out, *error keeps the would-block of the last send, which the callers test.
        if (!WaitWritable(socket, fd, deadline - RealMilliseconds(), &ready))
            return written == 0 ? kWriteTimedOut : kWriteFailed;
    }
    return kWriteDone;
}

int CVaskProjectionClientNetwork::SendVaskDataCore(unsigned char* data, int length, int64_t deadline)
{
    CStLock lock(&sSYNCRO_PROJECTIONCLIENT_TRANSPORT, true);
    const int fd = m_nVaskSocket.load();
    if (fd == -1) {
        ControllerLog(L"%ls. %ld m_nVaskSocket == INVALID_SOCKET. nRet=%d", LOG_AT(kSendCore), -1);
        return -1;
    }
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK);
    if (!socket || !data || length < 0)
        return -1;

    // Each message waits until the previous one has started to leave.
    bool drained = false;
    // Polls the unsent count up to kDrainAttempts times, kDrainStepMs apart. Drained means empty,
    // or fewer bytes than were left after the previous message. Example: 400 left after the last
    // send and 250 now, so go on. A failed query spends an attempt without a pause.
    for (int attempt = 0; attempt < kDrainAttempts && !drained; ++attempt) {
        int unsent = 0;
        if (!QueryUnsent(socket, fd, &unsent))
            continue;
        if (unsent == 0 || unsent < m_nNotSentBytes.load())
            drained = true;
        else
            CToolMac::Sleep(kDrainStepMs);
    }
    // -2 when the previous message never moved: nothing of this one is written.
    if (!drained) {
        ControllerLog(L"%ls. %ld %d bytes written not yet sent.", LOG_AT(kSendCore),
            m_nNotSentBytes.load());
        return -2;
    }

    // Cleared before the write, so after a failed write the next message waits for an empty
    // buffer, since no count is below 0.
    m_nNotSentBytes = 0;
    int error = 0;
    const int outcome = WriteAll(socket, fd, data, length, deadline, &error);
    if (outcome == kWriteDone) {
        int unsent = 0;
        // The bytes still queued after this message become the mark the next drain compares
        // against; a failed query leaves 0.
        QueryUnsent(socket, fd, &unsent);
        m_nNotSentBytes = unsent;
        return 0;
    }
    ControllerLog(L"%ls. %ld cWQSSocket.send() Error. cWQSSocket.GetLastError()=%d", LOG_AT(kSendCore),
        error);
    // A zero-byte send is logged but reported as sent.
    if (outcome == kWriteZero)
        return 0;
    // Nothing of the message left: the framing is intact.
    if (outcome == kWriteTimedOut && error == kWinsockWouldBlock)
        return 1;
    return -2;
}

int CVaskProjectionClientNetwork::SendTCPCore(unsigned char* data, int length, int64_t deadline)
{
    CStLock lock(&sSYNCRO_PROJECTIONCLIENT_TRANSPORT, true);
    const int fd = m_nVaskSocket.load();
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK);
    // No drain wait, and -1 for every failure except the would-block time-out.
    if (fd == -1 || !socket || !data || length < 0)
        return -1;
    int error = 0;
    const int outcome = WriteAll(socket, fd, data, length, deadline, &error);
    // As on the paced path, a zero-byte send counts as success.
    if (outcome == kWriteDone || outcome == kWriteZero)
        return 0;
    ControllerLog(L"%ls. %ld projectorID=%d, cWQSSocket.send() Error. cWQSSocket.GetLastError()=%d",
        LOG_AT(kSendTCPCore), GetProjectorID(), error);
    if (outcome == kWriteTimedOut && error == kWinsockWouldBlock)
        return 1;
    return -1;
}

bool CVaskProjectionClientNetwork::SendUDP(CIPAddress&, CIPAddress& destination, int port, unsigned char* data,
                                           int length)
{
    ControllerLog(L"%ls. %ld", LOG_AT(kSendUDP));
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK);
    if (!socket)
        return false;
    bool sent = false;
    // Each call makes its own datagram socket and closes it before returning; the local address
    // argument is not used.
    const int fd = socket->socket(AF_INET, SOCK_DGRAM, 0);
    if (fd != -1) {
        const int on = 1;
        const char* value = reinterpret_cast<const char*>(&on);
        // If any option fails, the send is skipped and false is returned.
        bool ready = socket->setsockopt(fd, SOL_SOCKET, SO_BROADCAST, value, sizeof on) == 0 &&
                     socket->setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, value, sizeof on) == 0;
        if (ready && socket->setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, value, sizeof on) != 0) {
            if (g_pSearchThreadLog)
                g_pSearchThreadLog->outW(L"SO_NOSIGPIPE Error!!");
            ready = false;
        }
        if (ready) {
            // The port is written into the caller's address for the send and reset to 0
            // afterwards, even when nothing was sent; both callers pass a copy.
            destination.SetPort(static_cast<unsigned short>(port), true);
            int addressLength = 0;
            sockaddr* address = destination.GetSockaddr(addressLength);
            const int result = socket->sendto(fd, reinterpret_cast<const char*>(data), length, 0, address,
                                              addressLength);
            if (result == -1) {
                // An unreachable projector counts as sent: the keep-alive or
                // the connect steps notice its silence.
                const int error = socket->GetLastError();
                sent = error == EADDRNOTAVAIL || error == EHOSTUNREACH || error == ENETUNREACH;
            } else {
                sent = true;
            }
        }
        socket->closesocket(fd);
    }
    destination.SetPort(0, true);
    return sent;
}

int CVaskProjectionClientNetwork::SendUDPVaskData(unsigned char* data, int length)
{
    // -1 without a projector record, -2 when the datagram could not be sent. Success refreshes the
    // keep-alive's send time like a TCP send.
    ISessionProjector* projector = m_pProjector.load();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    if (!record)
        return -1;
    // Copies: the record is shared with the other threads of the projector.
    CIPAddress computer(record->m_cLocalIPAddr);
    CIPAddress destination(record->m_cProjectorIPAddr);
    if (!SendUDP(computer, destination, kProjectorCommandPort, data, length)) {
        ControllerLog(L"%ls. %ld SendUDP(). nRet=%d", LOG_AT(kSendUDPVaskData), -2);
        return -2;
    }
    AfterControlSend();
    return 0;
}

void CVaskProjectionClientNetwork::SaveVaskConnectCommandData(unsigned char* data, int length)
{
    // Takes ownership of data, which must come from new[], and frees the previous request. The
    // buffer stays for resending until replaced, until Initialize, or until destruction.
    delete[] m_pConnectCommandData;
    m_pConnectCommandData = data;
    m_nConnectCommandDataSize = length;
}

int CVaskProjectionClientNetwork::SendVaskConnectCommand()
{
    // Checked in order: a kept request, its size, the projector, its record. Each failure has its
    // own code from -1 to -5, and success sets Connecting.
    int result = 0;
    ISessionProjector* projector = m_pProjector.load();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    if (!m_pConnectCommandData) {
        result = -1;
        ControllerLog(L"%ls. %ld m_pConnectCommandData == 0. nRet=%d", LOG_AT(kSendConnect), result);
    } else if (m_nConnectCommandDataSize < 1) {
        result = -2;
        ControllerLog(L"%ls. %ld m_nConnectCommandDataSize <= 0. nRet=%d", LOG_AT(kSendConnect), result);
    } else if (!projector) {
        result = -3;
        ControllerLog(L"%ls. %ld m_pProjector == 0. nRet=%d", LOG_AT(kSendConnect), result);
    } else if (!record) {
        result = -4;
        ControllerLog(L"%ls. %ld pProjectorInfo == 0. nRet=%d", LOG_AT(kSendConnect), result);
    } else {
        CIPAddress computer(record->m_cLocalIPAddr);
        CIPAddress destination(record->m_cProjectorIPAddr);
        if (!SendUDP(computer, destination, kProjectorCommandPort, m_pConnectCommandData,
                     m_nConnectCommandDataSize)) {
            result = -5;
            ControllerLog(L"%ls. %ld SendUDP(). nRet=%d", LOG_AT(kSendConnect), result);
        } else {
            SetConnectStatus(VaskClientStatus::Connecting);
        }
    }
    return result;
}

// ---------------------------------------------------------------- connect road of the generations

void CVaskProjectionClientNetwork::GetKeyword(wchar_t* out) const
{
    std::lock_guard lock(m_keywordMutex);
    // Copies the whole keyword array, so out must hold as many characters as m_wszKeyword.
    std::memcpy(out, m_wszKeyword, sizeof m_wszKeyword);
}

void CVaskProjectionClientNetwork::KeywordToRecordName(const wchar_t* keyword, char out[16])
{
    // The field is zero-filled first, so a null keyword gives all zeros and a shorter name is
    // zero-padded. A name of exactly 16 bytes has no terminator.
    std::memset(out, 0, 16);
    if (!keyword)
        return;
    int used = 0;
    // At most kKeywordLength characters, stopping at a terminator. Example: six characters of
    // three UTF-8 bytes each need 18 bytes. Five fit in 15, the sixth is dropped whole, and byte
    // 16 stays 0.
    for (int i = 0; i < kKeywordLength && keyword[i] != 0; ++i) {
        char bytes[4];
        int count = EncodeUtf8(static_cast<uint32_t>(keyword[i]), bytes);
        if (count == 0) {
            bytes[0] = '?';
            count = 1;
        }
        if (used + count > 16)
            break; // cut before a character that does not fit whole
        std::memcpy(out + used, bytes, static_cast<size_t>(count));
        used += count;
    }
}

void CVaskProjectionClientNetwork::KeepConnectArguments(ISessionDisplay* display, const wchar_t* keyword,
                                                        CapabilityList* capabilities, bool audio, int encryptType,
                                                        unsigned char* key)
{
    ControllerLog(L"%ls::ConnectProjector(). %ld projectorID=%d", LOG_AT(ClientClassName()), GetProjectorID());
    // Stores the arguments for SendKeptConnectRequest. The display, capability list and key are
    // kept as the caller's pointers, not copied, so they must outlive the connect.
    m_pDisplay = display;
    {
        std::lock_guard lock(m_keywordMutex);
        std::memset(m_wszKeyword, 0, sizeof m_wszKeyword);
        if (keyword) {
            // A copy of at most 16 characters, never read past the terminator.
            for (int i = 0; i < kKeywordLength && keyword[i] != 0; ++i)
                m_wszKeyword[i] = keyword[i];
        }
    }
    m_pCapabilityList = capabilities;
    m_bSendAudio = audio;
    m_nEncryptType = encryptType;
    m_pSessionKey = key;
    ResetSessionRecords();
}

void CVaskProjectionClientNetwork::ReportConnectFailure(int retCode)
{
    // The socket is closed and the status set to Error before any notice, so the handler already
    // sees the socket gone.
    CloseVaskSocket();
    SetConnectStatus(VaskClientStatus::Error);
    if (!GetProjector())
        return;
    // During a reconnect the failure is reported as a lost session connection with a receive
    // failure as cause, not the given code, and AfterConnectFailureNotice is skipped.
    if (GetRetryConnectingFlg()) {
        CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), kRetCodeConnectionLost,
                                                  kRetCategorySession, kRetCauseReceiveFailed);
        CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
        return;
    }
    CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), retCode, 0, 0);
    CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
    AfterConnectFailureNotice();
}

void CVaskProjectionClientNetwork::SetConnectTimeOut()
{
    ControllerLog(L"%ls::SetConnectTimeOut(). %ld projectorID=%d", LOG_AT(ClientClassName()), GetProjectorID());
    // A connect time-out is reported as a connect failure with kRetCodeConnectTimeout.
    ReportConnectFailure(kRetCodeConnectTimeout);
}

void CVaskProjectionClientNetwork::StartConnectReplyWait()
{
    // Stamps when the connect request went out; IsConnectReplyOverdue measures from this tick.
    m_connectReply.MarkSent(CToolMac::GetTickCount());
    SetConnectStatus(VaskClientStatus::Connecting);
}

bool CVaskProjectionClientNetwork::IsConnectReplyOverdue(uint64_t timeoutMs) const
{
    return m_connectReply.IsOverdue(CToolMac::GetTickCount(), timeoutMs);
}

int CVaskProjectionClientNetwork::ConnectControlChannel()
{
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    // -10 without a projector record; otherwise ConnectTCP's result, from the record's local
    // address to kProjectorCommandPort.
    if (!record)
        return -10;
    CIPAddress computer(record->m_cLocalIPAddr);
    CIPAddress destination(record->m_cProjectorIPAddr);
    return ConnectTCP(computer, destination, kProjectorCommandPort);
}

int CVaskProjectionClientNetwork::ControlConnectStatus() const
{
    CVaskProjectionClientConnect* connect = GetVaskConnect();
    // -10 without a connect object; otherwise the connect thread's status.
    return connect ? connect->GetConnectStatus() : -10;
}

int CVaskProjectionClientNetwork::SendKeptConnectRequest()
{
    // Resends the connect request with the arguments KeepConnectArguments stored; the keyword is
    // copied under its mutex.
    wchar_t keyword[kKeywordLength];
    GetKeyword(keyword);
    return SendVaskConnect(m_pDisplay.load(), keyword, m_pCapabilityList.load(), m_bSendAudio.load(),
                           m_nEncryptType.load(), m_pSessionKey.load());
}

void CVaskProjectionClientNetwork::SetConnectOptions(_REQCONNECT_PARAM& parameter, Capability* capability,
                                                     const _CProjectorInfo* record, bool audio, uint8_t audioFormat)
{
    // Pause/resume support both sets the option and records that server control is supported.
    // Audio sets its option, turns audio on and takes the format. Picture-connect authentication
    // is requested when the record asks for it.
    const bool pauseResume = capability && capability->isSupportPauseAndResume();
    if (pauseResume)
        parameter.options |= VASK_CONNECT_OPTION_PAUSE_RESUME;
    if (audio) {
        parameter.options |= VASK_CONNECT_OPTION_AUDIO;
        parameter.audioOn = 1;
        parameter.audioFormat = audioFormat;
    }
    if (record && record->m_bPicConAuth)
        parameter.options |= VASK_CONNECT_OPTION_PIC_CON_AUTH;
    m_bSupportedServerControl = pauseResume;
}

void CVaskProjectionClientNetwork::SetConnectAddressing(_REQCONNECT_PARAM& parameter, const _CProjectorInfo& record,
                                                        int encryptType)
{
    // Example: encryptType 2 sets encryption but not encryptionType1, 1 sets both, 0 neither. The
    // mask and gateway are taken as GetAddrN32 gives them.
    parameter.encryption = encryptType != 0;
    parameter.encryptionType1 = encryptType == 1;
    parameter.subnetMask = record.m_cLocalSubnetMask.GetAddrN32();
    parameter.routerAddress = record.m_cLocalGatewayAddr.GetAddrN32();
}

bool CVaskProjectionClientNetwork::RequiresMinimumPicture() const
{
    return CTool::RequireMinimumSetting(m_nApplicationType, m_pPerformanceInfo.load());
}

void CVaskProjectionClientNetwork::StartConnectRequest(CEasyCommand& command, uint32_t id, _CProjectorInfo& record,
                                                       _REQCONNECT_PARAM& parameter, const wchar_t* keyword)
{
    CIPAddress computer(record.m_cLocalIPAddr);
    // Header with the id and the computer's address, then the connect parameters, then the record
    // with the unique info, the 16-byte name and the projector's address.
    command.MakeHeader(id, computer);
    command.AddCommand(&parameter);
    // The keyword as it goes into the 16-byte name field: bounded, never
    // past the field.
    char name[16];
    KeywordToRecordName(keyword, name);
    CIPAddress projectorAddress(record.m_cProjectorIPAddr);
    command.AddRecord(record.m_ucUniqueInfo, name, projectorAddress);
}

int CVaskProjectionClientNetwork::SendConnectRequest(CEasyCommand& command)
{
    int size = 0;
    // The first call, with no buffer, only asks for the size; the second fills a buffer of that
    // size. -3 for no size or a failed build, -2 when allocation fails.
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0)
        return -3;
    auto* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (!buffer)
        return -2;
    int written = size;
    if (!command.GetCreateCmdData(buffer, &written)) {
        delete[] buffer;
        return -3;
    }
    // The buffer passes to SaveVaskConnectCommandData and is kept for resending; a failed send
    // gives -4 but keeps it.
    SaveVaskConnectCommandData(buffer, written);
    return SendVaskConnectCommand() != 0 ? -4 : 0;
}

bool CVaskProjectionClientNetwork::IsDisconnectReplyOverdue(int pending)
{
    // No pending disconnect, or no projector: nothing to wait for.
    if (pending == 0 || !GetProjector())
        return false;
    // No reply can come to a request that did not go out, or whose bytes no
    // route carries any more; nor over a control connection the projector
    // ended (all it sent is read) or reset, nor from a projector that no
    // longer even acknowledges what it is sent: the reply is not waited for.
    const wchar_t* lost = nullptr;
    if (m_bDisconnectUnsent.load())
        lost = L"the request was not sent";
    else if (IsControlEndedOrReset())
        lost = L"the projector ended the connection";
    else if (IsControlSendStranded())
        lost = L"no route to the projector";
    else if (IsProjectorSilent())
        lost = L"the projector acknowledges nothing";
    if (lost) {
        ControllerLog(L"%ls. %ld projectorID=%d control connection lost (%ls): no disconnect reply awaited",
                      LOG_AT(kReceive), GetProjectorID(), lost);
        // exchange(0) clears the disconnect send time, so only the caller that finds it set gets
        // true and the wait ends once. A later call finds 0 and returns false.
        if (m_ullDisconnectSendTime.exchange(0) == 0)
            return false;
        m_bDisconnectUnsent = false;
        return true;
    }
    // With the connection still sound, the time-out decides.
    return IsDisconnectTimeout();
}

// ---------------------------------------------------------------- receiving

int CVaskProjectionClientNetwork::ReceiveVaskData()
{
    // Nothing is read unless the connect flag is set.
    if (!m_bConnectFlag.load())
        return 0;
    // Must hold a whole message, kHeaderSize plus kMaxPayload bytes, since ReadControlMessage
    // copies a complete one into it.
    unsigned char message[kReceiveBufferSize] = {};
    int total = 0;
    int error = 0;
    // The analysis and the notices run after the transport mutex is
    // released: their handlers may send or close the socket.
    switch (ReadControlMessage(message, &total, &error)) {
    // Pending means only part of a message has arrived so far. Ended means the peer's close was
    // already reported. Both give 0.
    case ReadOutcome::Pending:
    case ReadOutcome::Ended:
        return 0;
    case ReadOutcome::Complete:
        return AnalyzeVaskData(message, total, false);
    case ReadOutcome::Error:
        return ReceiveError(error);
    case ReadOutcome::Closed:
        return ConnectionClosed();
    }
    return 0;
}

CVaskProjectionClientNetwork::ReadOutcome CVaskProjectionClientNetwork::ReadControlMessage(unsigned char* message,
                                                                                         int* total, int* error)
{
    CStLock lock(&sSYNCRO_PROJECTIONCLIENT_TRANSPORT, true);
    const int fd = m_nVaskSocket.load();
    // No socket is reported as Closed with no error; ConnectionClosed then returns -14.
    if (fd == -1) {
        *error = 0;
        return ReadOutcome::Closed;
    }
    // Once the peer's close has been reported, later reads return Ended until the socket is closed
    // or replaced.
    if (m_bVaskSocketEndedByPeer.load())
        return ReadOutcome::Ended;
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK);
    if (!socket) {
        *error = 0;
        return ReadOutcome::Error;
    }

    RecvData& pending = m_stRecvData;
    // Continued when bytes from an earlier call wait. Only then are read failures logged with the
    // split-message texts.
    const bool continued = pending.length > 0;
    // Every read takes what is there and never waits; no byte read is
    // dropped until the message it belongs to is complete.
    auto readMore = [&](int wanted) {
        return socket->recv(fd, reinterpret_cast<char*>(pending.data + pending.length), wanted, MSG_DONTWAIT);
    };
    auto closed = [&]() {
        pending.length = 0;
        m_bVaskSocketEndedByPeer = true;
        return ReadOutcome::Closed;
    };

    // Phase one, the header. With 12 bytes pending, the read asks for kHeaderSize - 12, and if
    // fewer arrive the call returns Pending.
    if (pending.length < kHeaderSize) {
        const int count = readMore(kHeaderSize - pending.length);
        if (count < 0) {
            *error = socket->GetLastError();
            if (continued)
                ControllerLog(L"%ls. %ld VaskHeader Div VaskHader Socket Error = %ld", LOG_AT(kReceive),
                    static_cast<long>(*error));
            return ReadOutcome::Error;
        }
        // A zero read is the peer's orderly close: the pending bytes are dropped and the ended
        // mark is set.
        if (count == 0) {
            if (continued)
                ControllerLog(L"%ls. %ld VaskHeader Div VaskHader Recv[0] = %ld", LOG_AT(kReceive), 0L);
            else
                ControllerLog(L"%ls. %ld Client=%p recv (0)", LOG_AT(kReceive), static_cast<void*>(this));
            return closed();
        }
        pending.length += count;
        if (pending.length < kHeaderSize)
            return ReadOutcome::Pending;
    }

    const uint32_t payload = PayloadLength(pending.data);
    // A payload larger than kMaxPayload cannot fit the buffer. The pending bytes are dropped and
    // an error returned, with the error the socket last recorded.
    if (payload > static_cast<uint32_t>(kMaxPayload)) {
        ControllerLog(L"%ls. %ld BuffError!! BuffSize:%ld, DataSize:%ld", LOG_AT(kReceive),
            static_cast<long>(kMaxPayload), static_cast<long>(payload));
        pending.length = 0;
        *error = socket->GetLastError();
        return ReadOutcome::Error;
    }
    // Phase two, the payload, possibly in the same call that completed the header. Example: a
    // header announcing 100 bytes makes wanted kHeaderSize + 100. If only 40 arrive they are kept
    // and Pending is returned, and the next call asks for the other 60.
    const int wanted = kHeaderSize + static_cast<int>(payload);
    if (pending.length < wanted) {
        const int count = readMore(wanted - pending.length);
        if (count < 0) {
            *error = socket->GetLastError();
            if (continued)
                ControllerLog(L"%ls. %ld Div Packet(2) Recv Error.", LOG_AT(kReceive));
            return ReadOutcome::Error;
        }
        if (count == 0)
            return closed();
        pending.length += count;
        if (pending.length < wanted)
            return ReadOutcome::Pending;
    }

    // Only a whole message leaves the buffer; the reset makes the next call start at a header.
    std::memcpy(message, pending.data, static_cast<size_t>(wanted));
    *total = wanted;
    pending.length = 0;
    return ReadOutcome::Complete;
}

int CVaskProjectionClientNetwork::ReceiveError(int error)
{
    ControllerLog(L"%ls. %ld Client=%p recv Err = %ld", LOG_AT(kReceive), static_cast<void*>(this),
        static_cast<long>(error));
    // Would-block and kWqsErrorTimedOut mean no data yet, not a failure.
    if (error == EAGAIN || error == EWOULDBLOCK || error == kWqsErrorTimedOut)
        return 0;
    // Any other error posts a lost-connection notice when a projector is set, and returns -13.
    if (m_pProjector.load())
        PostConnectNotice(e_ConnectFailed, kRetCodeConnectionLost, kRetCategorySession, kRetCauseReceiveFailed);
    return -13;
}

int CVaskProjectionClientNetwork::ConnectionClosed()
{
    // -14 when the socket is already closed, with no log or notice.
    if (m_nVaskSocket.load() == -1)
        return -14;
    ControllerLog(L"%ls. %ld Client=%p recv0 Err", LOG_AT(kReceive), static_cast<void*>(this));
    // When the projector ended the session, Init and a close notice are given once, and not during
    // a reconnect; -14 either way.
    if (m_bDisconnectByProjector.load()) {
        if (!m_reconnect.bRetryConnection.load() && GetConnectStatus() != VaskClientStatus::Init) {
            SetConnectStatus(VaskClientStatus::Init);
            if (m_pProjector.load())
                PostConnectNotice(e_ConnectClose, 0, 0, 0);
        }
        return -14;
    }
    // Otherwise -14 only while a disconnect of ours runs with no reconnect; else 0.
    return !m_reconnect.bRetryConnection.load() && IsNowDisconnecting() ? -14 : 0;
}

void CVaskProjectionClientNetwork::PostConnectNotice(int code, int retCode, int category, int cause)
{
    CONNECT_RETINFO info = MakeConnectRetInfo(code, GetProjectorID(), retCode, category, cause);
    CallbackMessage(code, &info, static_cast<int>(kConnectRetInfoSize));
}

void CVaskProjectionClientNetwork::SetVaskDataError(int category, int cause)
{
    // Kept in the receive-error record until ResetSessionRecords clears it.
    m_receiveError.nCategory = category;
    m_receiveError.nCause = cause;
}

int CVaskProjectionClientNetwork::GetPendingReceiveLength()
{
    CStLock lock(&sSYNCRO_PROJECTIONCLIENT_TRANSPORT, true);
    // Read under the transport mutex, under which ReadControlMessage changes it.
    return m_stRecvData.length;
}

// ---------------------------------------------------------------- reconnect

bool CVaskProjectionClientNetwork::IsDongleMode()
{
    ISessionProjectorManager* manager = m_pProjectorManager.load();
    // True only with a manager whose connect mode CTool counts as Marten mode; both reconnect
    // checks refuse in it.
    return manager && CTool::IsMartenMode(manager->GetConncectMode());
}

bool CVaskProjectionClientNetwork::SetRetryConnectingFlg()
{
    bool result = false;
    uint64_t now = 0;
    int index = 0;
    if (IsNowDisconnecting()) {
        // a disconnect runs: no reconnect
    } else if (IsDongleMode()) {
        ControllerLog(L"%ls. %ld. Not Support Reconnect(Marten)", LOG_AT(kSetRetry));
    } else if (m_reconnect.bRetryConnection.load()) {
        // a second loss during a reconnect ends it
    } else {
        now = CToolMac::GetTickCount();
        // Uses min(m_nRetryCountMax, kRetrySlots) slots, each holding the tick at which a
        // reconnect began. A slot is free when empty or at least kRetryWindowMs old, and the first
        // free one is stamped. Example: with 3 slots all stamped within the window, a fourth loss
        // finds none.
        const int slots = std::min(m_nRetryCountMax, kRetrySlots);
        for (index = 0; index < slots; ++index) {
            const uint64_t entry = m_nRetryTickCounts[index].load();
            ControllerLog(L"%ls. %ld. projectorID=%d, m_nRetryTickCounts[%d]=%d ", LOG_AT(kSetRetry),
                GetProjectorID(), index, static_cast<int>(entry));
            if (entry == 0 || TicksSince(entry, now) >= kRetryWindowMs) {
                m_nRetryTickCounts[index] = TickStamp(now);
                m_reconnect.nRetryIndex = index;
                result = true;
                break;
            }
        }
    }
    // Written on every call, so a loss while disconnecting, in Marten mode, during a reconnect or
    // with no free slot clears a running reconnect.
    m_reconnect.bRetryConnection = result;
    if (result) {
        ControllerLog(L"%ls. %ld SetWaitFCNOnlyReconnect(false)", LOG_AT(kSetRetry));
        if (ISessionProjector* projector = m_pProjector.load())
            projector->SetWaitFCNOnlyReconnect(false);
    }
    ControllerLog(L"%ls. %ld. projectorID=%d, bRetryConnection=%d nCurrentTime=%d i=%d ",
        LOG_AT(kSetRetry), GetProjectorID(), result ? 1 : 0, static_cast<int>(now), index);
    return result;
}

void CVaskProjectionClientNetwork::ResetSessionRecords()
{
    // Clears the reconnect state, the receive error and every retry slot; a zero slot counts as
    // free.
    m_reconnect.Reset();
    m_receiveError.Reset();
    for (auto& entry : m_nRetryTickCounts)
        entry = 0;
}

CVaskProjectionClientNetwork::SessionRecords CVaskProjectionClientNetwork::GetSessionRecordsForTesting() const
{
    SessionRecords records;
    // Each slot is loaded separately, so the snapshot may mix values written meanwhile.
    for (int i = 0; i < kRetrySlots; ++i)
        records.retryTicks[static_cast<size_t>(i)] = m_nRetryTickCounts[i].load();
    records.reconnect = m_reconnect.Load();
    records.receiveError = m_receiveError.Load();
    return records;
}

bool CVaskProjectionClientNetwork::IsEnableToReconnect()
{
    if (IsNowDisconnecting())
        return false;
    if (IsDongleMode()) {
        ControllerLog(L"%ls. %ld. Not Support Recconect(Marten)", LOG_AT(kEnableReconnect));
        return false;
    }
    if (!m_reconnect.bRetryConnection.load())
        return false;
    const uint64_t now = CToolMac::GetTickCount();
    // The index is clamped into the slot range. A reconnect is refused once its slot's stamp is at
    // least m_nRetryConnectTimeOut old, or once the UDP connect tries ran out. An empty stamp
    // never times out.
    const uint64_t start = m_nRetryTickCounts[std::clamp(m_reconnect.nRetryIndex.load(), 0, kRetrySlots - 1)].load();
    if (start != 0 && TicksSince(start, now) >= m_nRetryConnectTimeOut) {
        ControllerLog(L"%ls. %ld. projectorID=%d, Retry Connecting Time out.", LOG_AT(kEnableReconnect),
            GetProjectorID());
        return false;
    }
    if (m_reconnect.bUDPConnectTryCountOver.load()) {
        ControllerLog(L"%ls. %ld. projectorID=%d, Retry Connecting UDP Connect TryCount Over.",
            LOG_AT(kEnableReconnect), GetProjectorID());
        return false;
    }
    return true;
}

void CVaskProjectionClientNetwork::SetReconnectStopWatch()
{
    m_reconnect.nReconnectStopWatch = TickStamp(CToolMac::GetTickCount());
}

bool CVaskProjectionClientNetwork::IsOKReconnectInterval()
{
    const uint64_t stopWatch = m_reconnect.nReconnectStopWatch.load();
    // Zero means no reconnect has been timed yet; otherwise strictly more than
    // kReconnectIntervalMs must have passed.
    return stopWatch == 0 || TicksSince(stopWatch, CToolMac::GetTickCount()) > kReconnectIntervalMs;
}

void CVaskProjectionClientNetwork::UpdateReconnectStartTime()
{
    // Restamps the current slot, restarting the time-out that IsEnableToReconnect measures.
    m_nRetryTickCounts[std::clamp(m_reconnect.nRetryIndex.load(), 0, kRetrySlots - 1)] = TickStamp(CToolMac::GetTickCount());
}

// ---------------------------------------------------------------- keep-alive

int CVaskProjectionClientNetwork::StartKeepAlive()
{
    ControllerLog(L"%ls. %ld", LOG_AT(kStartKeepAlive));
    if (!m_pKeepAlive)
        return -1;
    // The address is copied out of the shared record first. -1 without a keep-alive object, -2
    // when it fails to start.
    CIPAddress computer(GetPCIPAddress());
    return m_pKeepAlive->StartKeepAlive(computer, m_nKeepAliveMode.load(), this) != 0 ? -2 : 0;
}

void CVaskProjectionClientNetwork::StopKeepAlive()
{
    ControllerLog(L"%ls. %ld projectorID=%d", LOG_AT(kStopKeepAlive), GetProjectorID());
    if (m_pKeepAlive)
        m_pKeepAlive->StopKeepAlive();
}
