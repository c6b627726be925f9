/*
 * Runs the keep-alive loop on a thread of its own. StartKeepAlive joins any earlier thread, stores
 * the address, mode and client, picks the send interval and starts Exec through Run. Exec builds
 * the keep-alive message once. Then, every pass, it checks the stop flag, the receive time-out
 * (supervised modes only) and whether the interval since the last send has passed, and sends
 * through the client's UDP or Vask path. The client's traffic moves the two last-times through
 * UpdateReceivePJKeepAliveTime and UpdateSendPJKeepAliveTime. A time-out or send failure ends the
 * loop and reports a lost connection through the client's callback.
 */
#include "Engine/common/CKeepAlive.h"
#include "Engine/common/LogSite.h"

#include <memory>
#include <new>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/TickStamp.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {

// Guards the last receive and last send times of every keep-alive.
LUMORA_SYNCRO_MUTEX(sSYNCRO_KEEPALIVE);

// The keep-alive whose thread is the calling thread, if any.
thread_local const CKeepAlive* t_runningKeepAlive = nullptr;

constexpr wchar_t kKeepAliveStart[] = L"CKeepAlive::StartKeepAlive()";
constexpr wchar_t kStop[] = L"CKeepAlive::StopKeepAlive()";
constexpr wchar_t kTimeout[] = L"CKeepAlive::SetKeepAliveTimeout()";
constexpr wchar_t kUpdateSend[] = L"CKeepAlive::UpdateSendPJKeepAliveTime()";
constexpr wchar_t kExec[] = L"CKeepAlive::Exec()";

} // namespace

CKeepAlive::CKeepAlive()
{
    m_stopEvent.Initialize(nullptr);
}

CKeepAlive::~CKeepAlive()
{
    // On its own thread the destructor cannot join itself, so it only raises the kill flag for the
    // loop to see at its next check.
    if (IsOwnThread()) {
        m_bKillThread = true;
        return;
    }
    // Otherwise the join mutex keeps a concurrent start or stop from joining or replacing the
    // thread at the same moment.
    std::lock_guard<std::mutex> joining(m_joinMutex);
    EndThreadLocked();
}

bool CKeepAlive::IsOwnThread() const
{
    // True only while Run is executing Exec on this object's thread, so calls made from inside
    // Exec, the client's callback included, see it.
    return t_runningKeepAlive == this;
}

void CKeepAlive::EndThreadLocked()
{
    // Also before the thread has begun: it ends at its first look.
    m_bKillThread = true;
    // The flag is raised before the signal, so the woken pause returns into a loop that already
    // sees it and breaks.
    m_stopEvent.SetSignal();
    DeleteThread();
}

int CKeepAlive::StartKeepAlive(CIPAddress& local, int mode, CVaskProjectionClientNetwork* client)
{
    // From its own thread the earlier thread cannot be joined (nor replaced).
    std::unique_lock<std::mutex> joining(m_joinMutex, std::defer_lock);
    if (!IsOwnThread()) {
        // A thread of an earlier session is joined before its values change.
        joining.lock();
        EndThreadLocked();
    }
    // Written only after any earlier thread has been joined, so an earlier Exec never sees the new
    // session's values.
    m_cLocalAddr = local;
    m_nMode = mode;
    m_pClient = client;
    // Worked through: UDP sends every 1000 ms; otherwise 5000 ms when the last
    // SetKeepAliveTimeout(type, platform, dongle) passed a dongle, else 15000 ms.
    if (mode == e_KeepAlive_UDP)
        m_nInterval = kIntervalUdpMs;
    else
        m_nInterval = m_bDongle.load() ? kIntervalDongleMs : kIntervalMs;
    {
        // Both times at zero mean nothing has been sent or received yet. Exec's first passes then
        // skip the time-out, and m_bFirstSend makes unforced send updates ignored.
        CStLock lock(&sSYNCRO_KEEPALIVE, true);
        m_lastReceivePJKeepAlive = 0;
        m_bFirstSend = true;
        m_lastSendPJKeepAlive = 0;
    }
    ControllerLog(L"%ls. %ld m_nMode=%d m_nKeepAliveInterval=%d m_lastReceivePJKeepAlive=%d ",
        LOG_AT(kKeepAliveStart), mode, m_nInterval.load(), 0);
    m_bRunThread = false;
    m_bKillThread = false;
    // Reset after the join, so the signal that stopped the earlier thread does not cut short the
    // new thread's pauses.
    m_stopEvent.ResetSignal();
    // 0 when CreateThread returns 0, otherwise -1.
    return CreateThread(0, this) == 0 ? 0 : -1;
}

int CKeepAlive::StopKeepAlive()
{
    // Its own notice handling may stop it: then it only asks itself to end.
    if (IsOwnThread()) {
        m_bKillThread = true;
        return 0;
    }
    ControllerLog(L"%ls. %ld", LOG_AT(kStop));
    std::lock_guard<std::mutex> joining(m_joinMutex);
    EndThreadLocked();
    return 0;
}

void CKeepAlive::SetKeepAliveTimeout(int applicationType, int platform, bool dongle)
{
    m_bDongle = dongle;
    // Type 3 or platform 5 gives 20000 ms with a dongle and 45000 ms without; any other pair gives
    // 10000 ms. The dongle flag also picks the interval at the next start.
    if (applicationType == 3 || platform == kProjectorPlatformMultiUser)
        m_nReceiveTimeout = dongle ? kTimeoutMultiUserDongleMs : kTimeoutMultiUserMs;
    else
        m_nReceiveTimeout = kTimeoutOtherMs;
}

void CKeepAlive::SetKeepAliveTimeout(int milliseconds)
{
    // Exec reads the time-out on every pass, so a new value applies to a running loop at once.
    m_nReceiveTimeout = milliseconds;
    ControllerLog(L"%ls. %ld. KeepAliveTimeout=%d", LOG_AT(kTimeout), milliseconds);
}

void CKeepAlive::UpdateReceivePJKeepAliveTime()
{
    CStLock lock(&sSYNCRO_KEEPALIVE, true);
    m_lastReceivePJKeepAlive = TickStamp(CToolMac::GetTickCount());
}

void CKeepAlive::UpdateSendPJKeepAliveTime(bool compulsion)
{
    CStLock lock(&sSYNCRO_KEEPALIVE, true);
    // Before the first keep-alive is sent, only a forced update (Exec's own at its start) moves
    // the send time; client sends are logged and ignored.
    if (!compulsion && m_bFirstSend.load()) {
        ControllerLog(L"%ls. %ld(bCompulsion:%d, m_bFirstSend:%d) NotUpdate", LOG_AT(kUpdateSend),
            compulsion ? 1 : 0, 1);
        return;
    }
    m_lastSendPJKeepAlive = TickStamp(CToolMac::GetTickCount());
}

uint64_t CKeepAlive::GetReceivePJKeepAliveTime()
{
    CStLock lock(&sSYNCRO_KEEPALIVE, true);
    return m_lastReceivePJKeepAlive;
}

uint64_t CKeepAlive::GetSendPJKeepAliveTime()
{
    CStLock lock(&sSYNCRO_KEEPALIVE, true);
    return m_lastSendPJKeepAlive;
}

void CKeepAlive::SleepThread(unsigned int milliseconds)
{
    // Returns after the time-out or as soon as the stop event is signalled; the loop checks the
    // kill flag itself afterwards.
    m_stopEvent.WaitForSignal(static_cast<int>(milliseconds));
}

int CKeepAlive::Run(void* parameter)
{
    // Set for the life of Exec, so a stop or destruction from inside it only raises the kill flag.
    t_runningKeepAlive = this;
    m_bRunThread = true;
    const int result = Exec(parameter);
    m_bRunThread = false;
    t_runningKeepAlive = nullptr;
    ExitThread(static_cast<unsigned int>(result));
    return result;
}

int CKeepAlive::Exec(void*)
{
    CVaskProjectionClientNetwork* client = m_pClient.load();
    // The message is built once; a failure ends the thread without a notice.
    if (m_cLocalAddr.IsInvalid())
        return -1;
    if (!client)
        return -2;
    CEasyCommand command(kKeepAliveCommand, m_cLocalAddr);
    int size = 0;
    // The first call, with a null buffer, only asks for the size; the second fills a buffer of
    // that size.
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0)
        return -3;
    std::unique_ptr<unsigned char[]> message(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
    if (!message)
        return -4;
    if (!command.GetCreateCmdData(message.get(), &size))
        return -5;
    ControllerLog(L"%ls. %ld Command Created.", LOG_AT(kExec));
    // Forced because m_bFirstSend is still set. Since the send time is now stamped, the first
    // keep-alive goes out only after one full interval.
    UpdateSendPJKeepAliveTime(true);

    const int mode = m_nMode.load();
    // Only UDP and duplex TCP watch for the projector's replies; plain TCP only sends.
    const bool supervised = mode == e_KeepAlive_UDP || mode == e_KeepAlive_TCP_duplex;
    int result = 0;
    for (;;) {
        const uint64_t now = CToolMac::GetTickCount();
        const uint64_t lastReceive = GetReceivePJKeepAliveTime();
        const uint64_t lastSend = GetSendPJKeepAliveTime();
        if (m_bKillThread.load())
            break;
        const int receiveTimeout = m_nReceiveTimeout.load();
        // A last-receive of 0 means supervision has not started; a negative time-out counts as 0.
        if (supervised && lastReceive != 0 &&
            TicksSince(lastReceive, now) > static_cast<uint64_t>(receiveTimeout < 0 ? 0 : receiveTimeout)) {
            ControllerLog(L"%ls. %ld KeepAlive Timeout Error. nCurrentTime=%d nLastReceiveTime=%d ",
                LOG_AT(kExec), static_cast<int>(now), static_cast<int>(lastReceive));
            result = kRetCodeConnectionLost;
            break;
        }
        // Sends when no send is stamped or the ticks since the last send exceed the interval;
        // client traffic reported through UpdateSendPJKeepAliveTime pushes this back.
        if (lastSend == 0 || TicksSince(lastSend, now) > static_cast<uint64_t>(m_nInterval.load())) {
            // Cleared before the first send, so from now on the client's own sends count as
            // traffic.
            m_bFirstSend = false;
            const int sent = mode == e_KeepAlive_UDP ? client->SendUDPVaskData(message.get(), size)
                                                     : client->SendVaskData(message.get(), size);
            if (sent != 0) {
                ControllerLog(L"%ls. %ld Send Error. nRet=%d ", LOG_AT(kExec), sent);
                result = kRetCodeConnectionLost;
                break;
            }
            ControllerLog(L"Send.");
            if (supervised) {
                // Supervision starts with the first keep-alive sent.
                CStLock lock(&sSYNCRO_KEEPALIVE, true);
                // Stamped only when no reply has been stamped yet; later replies come in through
                // UpdateReceivePJKeepAliveTime.
                if (m_lastReceivePJKeepAlive == 0)
                    m_lastReceivePJKeepAlive = TickStamp(now);
            }
        }
        // The checks repeat every 100 ms, so a send or time-out may come up to about one pause
        // late.
        SleepThread(kPassMs);
    }

    // Only the time-out and send-error breaks set result; a stop leaves it 0 and the thread ends
    // without a notice.
    if (result != 0) {
        ControllerLog(L"%ls. %ld Error. nRet=%d ", LOG_AT(kExec), result);
        // The notice carries the client's projector id; a stop or close made from inside the
        // callback is turned into the kill flag by IsOwnThread.
        CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectFailed, client->GetProjectorID(), kRetCodeConnectionLost,
                                                  kRetCategorySession, kRetCauseKeepAlive);
        client->CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
    }
    ControllerLog(L"%ls. %ld cleanup.", LOG_AT(kExec));
    return result;
}
