/*
 * Runs a UDP listener on a worker thread. StartVaskServer stores the interface, address, port and
 * callback, creates the thread and briefly waits for it to report running and, if asked, for its
 * socket to be bound. EndVaskServer raises the kill flag, waits for Run to clear its running flag
 * and joins the thread. RunCore sets up and binds the socket, then passes each datagram to
 * OnReceive. The run, kill and socket-ready flags are only touched under gSYNCRO_VASKSERVER, which
 * is how the caller's thread and the worker see each other's changes.
 */
#include "Engine/common/CVaskServer.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/CommonMac/CWQSSocketMac.h"
#include "Engine/common/ChannelLog.h"

LUMORA_SYNCRO_MUTEX(gSYNCRO_VASKSERVER);

namespace {

constexpr wchar_t kVaskServerRun[] = L"CVaskServer::Run()";

} // namespace

CVaskServer::CVaskServer() = default;

CVaskServer::~CVaskServer()
{
    EndVaskServer();
}

void CVaskServer::SetKillFlg(bool kill)
{
    CStLock lock(&gSYNCRO_VASKSERVER, true);
    m_bKillFlg = kill;
}

bool CVaskServer::GetKillFlg()
{
    CStLock lock(&gSYNCRO_VASKSERVER, true);
    return m_bKillFlg;
}

void CVaskServer::SetRunThread(bool running)
{
    CStLock lock(&gSYNCRO_VASKSERVER, true);
    m_bRunThread = running;
}

bool CVaskServer::IsRunThread()
{
    CStLock lock(&gSYNCRO_VASKSERVER, true);
    return m_bRunThread;
}

void CVaskServer::SetCreatedSocketFlg(bool created)
{
    CStLock lock(&gSYNCRO_VASKSERVER, true);
    m_bCreatedSocket = created;
}

// This is true only while the thread also counts as running.
bool CVaskServer::IsCreatedSocketFlg()
{
    CStLock lock(&gSYNCRO_VASKSERVER, true);
    return m_bRunThread && m_bCreatedSocket;
}

int CVaskServer::StartVaskServer(int interfaceId, CIPAddress& localAddress, int port, Callback callback, void* user,
                                 bool waitForSocket)
{
    // With the same interface, address and port while running there is nothing to do. Otherwise
    // the old thread is stopped first, and -1 is returned if it would not end.
    if (IsRunThread()) {
        if (interfaceId == m_nNICID && m_cLocalAddr.Equals(localAddress, false) && port == m_nPort)
            return 0;
        EndVaskServer();
        if (IsRunThread())
            return -1;
    }

    // This clears a finished earlier thread, and the kill flag left by the last stop, before the
    // new thread reads the settings.
    DeleteThread();
    SetKillFlg(false);
    m_nNICID = interfaceId;
    m_cLocalAddr = localAddress;
    m_nPort = port;
    m_pCallback = callback;
    m_pUser = user;

    if (CreateThread(0, this) != 0)
        return -2;

    // One budget of 20 serves both waits and sleeps 100 ms per miss, so together they last at most
    // about 1.9 s. 0 is returned even when the thread did not report in time.
    int budget = kWaitBudget;
    while (!IsRunThread()) {
        if (--budget <= 0)
            break;
        CToolMac::Sleep(kWaitStepMs);
    }
    if (waitForSocket) {
        while (!IsCreatedSocketFlg()) {
            if (--budget <= 0)
                break;
            CToolMac::Sleep(kWaitStepMs);
        }
    }
    return 0;
}

int CVaskServer::EndVaskServer()
{
    // Also a thread that has not marked itself running yet must see the
    // stop: the join below waits for it.
    SetKillFlg(true);
    // There are at most 19 sleeps of 100 ms for Run to clear the running flag, then a 100 ms pause
    // and the join.
    if (IsRunThread()) {
        int budget = kWaitBudget;
        while (IsRunThread()) {
            if (--budget <= 0)
                break;
            CToolMac::Sleep(kWaitStepMs);
        }
    }
    CToolMac::Sleep(kWaitStepMs);
    DeleteThread();
    return 0;
}

void CVaskServer::OnReceive(CIPAddress& sender, char* data, int length)
{
    // Without a callback the datagram is dropped. The callback runs on the server thread, and the
    // local address passed to it carries the listening port set in RunCore.
    if (m_pCallback)
        m_pCallback(m_pUser, m_cLocalAddr, sender, data, length);
}

int CVaskServer::Run(void*)
{
    // Both flags are cleared on every exit from RunCore, which ends the waits in StartVaskServer
    // and EndVaskServer.
    const int result = RunCore();
    SetCreatedSocketFlg(false);
    SetRunThread(false);
    ExitThread(static_cast<unsigned int>(result));
    return result;
}

int CVaskServer::RunCore()
{
    m_cLocalAddr.SetPort(static_cast<unsigned short>(m_nPort), true);
    int addressLength = 0;
    sockaddr* address = m_cLocalAddr.GetSockaddr(addressLength);
    // This returns before the running flag is set, so StartVaskServer waits out its whole budget.
    if (!address) {
        SearchThreadLog(L"%ls sockaddr is NULL", kVaskServerRun);
        return kExitNoSocket;
    }
    SearchThreadLog(L"%ls use ip address. [%ls]", kVaskServerRun, m_cLocalAddr.GetWString());
    SetRunThread(true);

    // The search server always listens on the network, never through the dongle.
    CWQSSocketMac socket;
    const int fd = socket.socket(AF_INET, SOCK_DGRAM, 0);
    if (fd == -1) {
        SearchThreadLog(L"%ls INVALID_SOCKET == socket", kVaskServerRun);
        return kExitNoSocket;
    }

    int result = kExitNoSocket;
    bool bound = false;
    const int on = 1;
    const timeval receiveTimeout{0, kReceiveTimeoutUs};
    // Each option failure ends the thread with its own exit code, after the socket is closed
    // below.
    if (socket.setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on)) == -1) {
        SearchThreadLog(L"%ls setsockopt(SO_REUSEADDR) Error!!", kVaskServerRun);
        result = kExitNoSocket;
    } else if (socket.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeout),
                                 sizeof(receiveTimeout)) == -1) {
        result = kExitReceiveTimeoutRefused;
    } else if (socket.setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof(on)) ==
               -1) {
        result = kExitReceiveError;
    } else {
        // Up to 27 binds are tried 200 ms apart, about 5.2 s in all, while the port cannot be
        // bound. A stop request ends the retries.
        result = kExitBindFailed;
        for (int attempt = 1; attempt <= kBindAttempts; ++attempt) {
            SearchThreadLog(L"%ls call bind()", kVaskServerRun);
            if (socket.bind(fd, address, addressLength) == 0) {
                SearchThreadLog(L"%ls bind Success!!", kVaskServerRun);
                bound = true;
                break;
            }
            if (GetKillFlg()) {
                result = kExitStopped;
                break;
            }
            if (attempt == kBindAttempts) {
                SearchThreadLog(L"%ls bind Error!!", kVaskServerRun);
                break;
            }
            SearchThreadLog(L"%ls bind Waiting...", kVaskServerRun);
            CToolMac::Sleep(kBindRetryMs);
        }
    }

    // Being stopped while binding also enters the loop. This sets the socket-ready flag, which
    // ends a StartVaskServer wait, and the first kill check then leaves at once.
    if (bound || result == kExitStopped) {
        SetCreatedSocketFlg(true);
        SearchThreadLog(L"%ls recv start", kVaskServerRun);
        // Starting true skips the pause on the first pass; a later pass that delivered nothing
        // pauses 10 ms.
        bool delivered = true;
        // Each pass waits at most the receive time-out; the stop flag ends the loop.
        for (;;) {
            if (GetKillFlg()) {
                result = kExitStopped;
                SearchThreadLog(L"%ls recv end", kVaskServerRun);
                break;
            }
            if (!delivered)
                CToolMac::Sleep(kIdleMs);
            delivered = false;
            char buffer[kMaxDatagram + 1];
            // The buffer is one byte longer than the largest read, so the data handed on always
            // ends in a zero byte.
            std::memset(buffer, 0, sizeof(buffer));
            sockaddr_storage sender{};
            int senderLength = sizeof(sender);
            const int count = socket.recvfrom(fd, buffer, kMaxDatagram, 0, reinterpret_cast<sockaddr*>(&sender),
                                              &senderLength);
            if (count == -1) {
                const int error = socket.GetLastError();
                // Time-outs and interrupts are normal between datagrams. Each pass is bounded by
                // the 50 ms receive time-out, so the kill flag is checked again soon.
                if (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT || error == EINTR)
                    continue;
                result = kExitReceiveError;
                break;
            }
            // Empty datagrams are not delivered.
            if (count == 0)
                continue;
            CIPAddress from;
            from.SetAddr(reinterpret_cast<sockaddr*>(&sender), static_cast<unsigned int>(senderLength));
            OnReceive(from, buffer, count);
            delivered = true;
        }
    }

    // This is reached on every path after the socket was made.
    socket.closesocket(fd);
    return result;
}
