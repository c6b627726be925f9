/*
 * Connects a session socket to the projector on a thread of its own and lets other code poll the
 * outcome. StartConnect waits briefly for any earlier run, deletes its thread, stores the socket,
 * addresses, port and client, marks the run as running and starts the thread. Run calls Connect,
 * which binds, starts a non-blocking connect and waits in select. Run then restores the socket's
 * flags and exits with Connect's result. GetConnectStatus turns the run status and that exit code
 * into running, connected, failed or no thread.
 */
#include "Engine/common/CVaskProjectionClientConnect.h"
#include "Engine/common/LogSite.h"

#include <cerrno>
#include <fcntl.h>

#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskProjectionClient.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/SessionSocket.h"

namespace {

constexpr wchar_t kConnectStart[] = L"CVaskProjectionClientConnect::StartConnect()";
constexpr wchar_t kConnectRun[] = L"CVaskProjectionClientConnect::Run()";

// A failed connect that the readiness wait still decides.
bool ConnectGoesOn(int error)
{
    // For these errors the outcome is left to select. Any other error fails at once with -7.
    return error == EINPROGRESS || error == EADDRNOTAVAIL || error == EHOSTUNREACH || error == ENETUNREACH;
}

} // namespace

CVaskProjectionClientConnect::~CVaskProjectionClientConnect()
{
    DeleteThread();
}

int CVaskProjectionClientConnect::StartConnect(int socket, CIPAddress& local, CIPAddress& projector, int port,
                                               CVaskProjectionClient* client)
{
    // The previous connect of this object ends first: the values below are
    // its thread's too.
    int status = 0;
    // The pre-decrement allows at most kPreviousRunChecks minus one pauses; for example, 3 allows
    // two sleeps. DeleteThread then runs whether or not the earlier run has ended.
    for (int checks = kPreviousRunChecks; --checks > 0;) {
        if (GetRunStatus(&status) != 0 || status != kRunning)
            break;
        CToolMac::Sleep(kPauseMs);
    }
    DeleteThread();

    m_nSocket = socket;
    m_cLocalAddr = local;
    m_cProjectorAddr = projector;
    m_nPort = port;
    m_pClient = client;
    m_bStop = false;

    // Set before the thread exists, so the status reads running from now on.
    SetRunStatus(kRunning);
    const int error = CreateThread(0, this);
    if (error != 0) {
        ControllerLog(L"%ls. %ld CreateThread Error. Err=%d", LOG_AT(kConnectStart), error);
        SetRunStatus(kNotRunning);
        return -1;
    }
    return 0;
}

int CVaskProjectionClientConnect::GetConnectStatus()
{
    int status = 0;
    // A finished thread with exit code 0 counts as connected, and any other code as failed.
    if (GetRunStatus(&status) != 0)
        return kStatusNoThread;
    if (status == kRunning)
        return kStatusRunning;
    return GetExitCode(nullptr) == 0 ? kStatusConnected : kStatusFailed;
}

int CVaskProjectionClientConnect::Run(void* parameter)
{
    ControllerLog(L"%ls. %ld start", LOG_AT(kConnectRun));
    int savedFlags = 0;
    bool flagsRead = false;
    // Connect reports the flags it changed, so Run can restore them on every path: the saved flags
    // if they were read, otherwise 0.
    const int result = Connect(parameter, &savedFlags, &flagsRead);

    CWQSSocketWrapping facade;
    if (CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK); socket && m_nSocket.load() != -1)
        socket->fcntl(m_nSocket.load(), F_SETFL, flagsRead ? savedFlags : 0);
    ControllerLog(L"%ls. %ld end(%ld)", LOG_AT(kConnectRun), static_cast<long>(result));
    // The exit code is Connect's result, 0 or -1 to -9, and GetConnectStatus reads it.
    ExitThread(static_cast<unsigned int>(result));
    return result;
}

int CVaskProjectionClientConnect::Connect(void* parameter, int* savedFlags, bool* flagsRead)
{
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK);
    if (!parameter) {
        ControllerLog(L"Param Error.");
        return -1;
    }
    const int fd = m_nSocket.load();
    if (fd == -1 || !socket) {
        ControllerLog(L"Socket Error.");
        return -2;
    }
    // Port 0 lets the system choose the local port. The projector side uses m_nPort.
    m_cLocalAddr.SetPort(0, true);
    int localLength = 0;
    sockaddr* localAddress = m_cLocalAddr.GetSockaddr(localLength);
    m_cProjectorAddr.SetPort(static_cast<unsigned short>(m_nPort), true);
    int projectorLength = 0;
    sockaddr* projectorAddress = m_cProjectorAddr.GetSockaddr(projectorLength);

    const int flags = socket->fcntl(fd, F_GETFL);
    if (flags != -1) {
        *savedFlags = flags;
        *flagsRead = true;
        // Non-blocking mode makes connect return at once, so the select below bounds the wait.
        socket->fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }

    const int on = 1;
    if (socket->setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        ControllerLog(L"SO_REUSEADDR Error.");
        return -4;
    }
    if (socket->setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        if (g_pSearchThreadLog)
            g_pSearchThreadLog->outW(L"SO_NOSIGPIPE Error!!");
        return -5;
    }

    // Bind is retried with kPauseMs pauses until it succeeds, a stop is asked for, or the retries
    // pass kBindRetries. Both failures return -6.
    for (int retries = 0; socket->bind(fd, localAddress, localLength) != 0; ++retries) {
        if (m_bStop.load())
            return -6;
        if (retries > kBindRetries) {
            ControllerLog(L"%ls. %ld bind Error. Error=%d", LOG_AT(kConnectRun), socket->GetLastError());
            return -6;
        }
        ControllerLog(L"%ls bind Waiting...", kConnectRun);
        CToolMac::Sleep(kPauseMs);
    }

    ControllerLog(L"%ls. %ld VaskTCP Send %ls", LOG_AT(kConnectRun), m_cProjectorAddr.GetWString());
    const int connected = socket->connect(fd, projectorAddress, projectorLength, nullptr, nullptr, 0);
    if (connected != 0) {
        const int error = socket->GetLastError();
        if (!ConnectGoesOn(error)) {
            ControllerLog(L"%ls. %ld connect Error!!(%d:%d)", LOG_AT(kConnectRun), connected, error);
            return -7;
        }
    }

    // A closer that asked to stop before this look shuts the socket down
    // after it, which ends the wait below at once.
    if (m_bStop.load())
        return -8;

    // Readable or writable counts as connected; a refused connection shows
    // on the first send or receive.
    fd_set readSet;
    fd_set writeSet;
    socket->FD_ZERO(&readSet);
    socket->FD_SET(fd, &readSet);
    socket->FD_ZERO(&writeSet);
    socket->FD_SET(fd, &writeSet);
    // The TRV application type waits kReadySecondsOlder instead of kReadySeconds.
    const bool older = m_pClient && m_pClient->GetApplicationType() == CVaskProjectionClient::kApplicationTypeTRV;
    timeval wait{older ? kReadySecondsOlder : kReadySeconds, 0};
    ControllerLog(L"%ls. %ld connect Timeout Loop", LOG_AT(kConnectRun));
    const int ready = socket->select(fd + 1, &readSet, &writeSet, nullptr, &wait);
    // Zero means no readiness before the wait ended, which gives -8. A negative result is a select
    // error and gives -9.
    if (ready == 0) {
        ControllerLog(L"%ls. %ld connect TimeOut Error. nRet=%d", LOG_AT(kConnectRun), ready);
        return -8;
    }
    if (ready < 0) {
        ControllerLog(L"%ls. %ld connect Error. nRet=%d", LOG_AT(kConnectRun), ready);
        return -9;
    }
    return 0;
}
