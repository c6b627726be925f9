/*
 * Pseudo dongle that talks to a simulator over two TCP connections, control and picture, using the
 * addresses FindDevice stores. Create installs the single instance through an atomic
 * compare-and-exchange. Sends loop until every byte is written. A receive thread, started by
 * StartRecvCtrlDeviceProcessing, reads the control socket, cuts the stream into messages with a
 * framer and hands each one to AnalysisRecvCtrlDeviceData. The kill and running flags are shared
 * with that thread under the gSYNCRO_MARTEN_DONGLE_PSEUDO lock, and EndRecvCtrlDeviceProcessing or
 * the destructor must stop the thread.
 */
#include "CMartenDonglePseudo.h"

#include <cerrno>
#include <new>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "ControllerLog.h"
#include "CStLock.h"
#include "CToolMac.h"
#include "MartenDongleStream.h"
#include "SyncroMCFD.h"

bool CMartenDonglePseudo::Create()
{
    // The early check skips the allocation when an instance already exists; the exchange still
    // settles a race, and the loser deletes its object and returns false.
    if (CMartenDongle::instance.load())
        return false;
    auto* object = new (std::nothrow) CMartenDonglePseudo();
    if (!object)
        return false;
    CMartenDongle* expected = nullptr;
    if (!CMartenDongle::instance.compare_exchange_strong(expected, object)) {
        delete object;
        return false;
    }
    return true;
}

CMartenDonglePseudo::CMartenDonglePseudo() = default;

CMartenDonglePseudo::~CMartenDonglePseudo()
{
    // The thread's Run belongs to this class: stop and join it here.
    SetKillFlg(true);
    DeleteThread();
    CloseConnection(m_nImageSocket);
    CloseConnection(m_nCtrlSocket);
}

std::unique_ptr<CWQSSocketMac> CMartenDonglePseudo::MakeSocket()
{
    return std::make_unique<CWQSSocketMac>();
}

bool CMartenDonglePseudo::IsRunThread()
{
    CStLock lock(&gSYNCRO_MARTEN_DONGLE_PSEUDO, true);
    return m_bRunning;
}

void CMartenDonglePseudo::SetRunThread(bool running)
{
    CStLock lock(&gSYNCRO_MARTEN_DONGLE_PSEUDO, true);
    m_bRunning = running;
}

bool CMartenDonglePseudo::GetKillFlg()
{
    CStLock lock(&gSYNCRO_MARTEN_DONGLE_PSEUDO, true);
    return m_bKill;
}

void CMartenDonglePseudo::SetKillFlg(bool kill)
{
    CStLock lock(&gSYNCRO_MARTEN_DONGLE_PSEUDO, true);
    m_bKill = kill;
}

bool CMartenDonglePseudo::FindDevice(_MARTEN_INFO* info)
{
    // A null info keeps the addresses set before; the result is always true.
    if (info) {
        m_cSimulatorAddress.SetAddr(info->simulatorAddress);
        m_cLocalAddress.SetAddr(info->localAddress);
    }
    return true;
}

int CMartenDonglePseudo::OpenConnection(std::atomic<int>& descriptor, unsigned short port, bool receiveTimeout,
                                        const wchar_t* name)
{
    // Failure results of the steps, in order: socket, receive time-out,
    // address reuse, bind, connect.
    const int kSocketError = -1;
    // The codes shift with receiveTimeout: with it, socket -1, time-out -3, reuse -5, bind -7;
    // without it, socket -1, reuse -3, bind -5.
    const int kTimeoutError = -3;
    const int kReuseError = receiveTimeout ? -5 : -3;
    const int kBindError = receiveTimeout ? -7 : -5;

    const int fd = MakeSocket()->socket(AF_INET, SOCK_STREAM, 0);
    // Stored at once, so a socket left open by a later failing step is still closed by
    // CloseConnection or the destructor.
    descriptor = fd;
    if (fd == -1) {
        DLOG(L"%ls Socket Create Error!!", name);
        return kSocketError;
    }
    if (receiveTimeout) {
        timeval timeout{kReceiveTimeoutSeconds, 0};
        if (MakeSocket()->setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                                     sizeof timeout) == -1) {
            DLOG(L"%ls Sockopt TimeOut Error!!", name);
            return kTimeoutError;
        }
    }
    const int on = 1;
    if (MakeSocket()->setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) == -1) {
        DLOG(L"%ls Sockopt SO_REUSEADDR Error!!", name);
        return kReuseError;
    }
    // Writes use MSG_NOSIGNAL: a closed peer gives an error, not a signal.

    CIPAddress local(m_cLocalAddress);
    // Port 0 lets the system pick the local port; only the local address is fixed.
    local.SetPort(0, true);
    int localLength = 0;
    sockaddr* localAddress = local.GetSockaddr(localLength);
    if (!localAddress || MakeSocket()->bind(fd, localAddress, localLength) == -1) {
        DLOG(L"%ls Socket bind Error!!", name);
        return kBindError;
    }

    CIPAddress target(m_cSimulatorAddress);
    target.SetPort(port, true);
    int targetLength = 0;
    sockaddr* targetAddress = target.GetSockaddr(targetLength);
    auto socket = MakeSocket();
    const int result = targetAddress ? socket->connect(fd, targetAddress, targetLength) : -1;
    if (result == -1) {
        // A target without a socket address is handled as EADDRNOTAVAIL. The control connection
        // returns -1 silently for not-available, unreachable or in-progress and logs -8 otherwise;
        // the picture connection logs -6 for not-available or unreachable and returns -1 silently
        // otherwise.
        const int error = targetAddress ? socket->GetLastError() : EADDRNOTAVAIL;
        const bool quietKind = error == EADDRNOTAVAIL || error == EHOSTUNREACH;
        if (receiveTimeout) {
            if (quietKind || error == EINPROGRESS)
                return -1;
            DLOG(L"%ls Socket connect Error!! - %d", name, error);
            return -8;
        }
        if (quietKind) {
            DLOG(L"%ls Socket connect Error!! - %d", name, error);
            return -6;
        }
        return -1;
    }
    return result;
}

int CMartenDonglePseudo::CloseConnection(std::atomic<int>& descriptor)
{
    // The exchange makes the close happen once even when a disconnect and the destructor both run;
    // an already closed descriptor gives 0.
    const int fd = descriptor.exchange(-1);
    if (fd == -1)
        return 0;
    return MakeSocket()->closesocket(fd);
}

int CMartenDonglePseudo::ConnectCtrlDevice()
{
    return OpenConnection(m_nCtrlSocket, marten::kPseudoControlPort, true, L"CMartenDonglePseudo::ConnectCtrlDevice()");
}

int CMartenDonglePseudo::DisconnectCtrlDevice()
{
    return CloseConnection(m_nCtrlSocket);
}

int CMartenDonglePseudo::ConnectImagePconDevice()
{
    return OpenConnection(m_nImageSocket, marten::kPseudoPicturePort, false,
                          L"CMartenDonglePseudo::ConnectImagePconDevice()");
}

int CMartenDonglePseudo::DisconnectImagePconDevice()
{
    return CloseConnection(m_nImageSocket);
}

int CMartenDonglePseudo::StartRecvCtrlDeviceProcessing()
{
    // A thread is created only when none runs; DeleteThread first clears a thread that has ended,
    // and the kill flag is cleared before the new one starts.
    if (!IsRunThread()) {
        DeleteThread();
        SetKillFlg(false);
        if (CreateThread(0, this) != 0)
            return -1;
    }
    // Waits for Run to set its flag for at most kStartStopPolls rounds, and returns 0 even if the
    // flag was never seen.
    for (int poll = 0; poll < kStartStopPolls && !IsRunThread(); ++poll)
        CToolMac::Sleep(kPollMs);
    return 0;
}

int CMartenDonglePseudo::EndRecvCtrlDeviceProcessing()
{
    if (IsRunThread()) {
        SetKillFlg(true);
        for (int poll = 0; poll < kStartStopPolls && IsRunThread(); ++poll)
            CToolMac::Sleep(kPollMs);
    }
    CToolMac::Sleep(kPollMs);
    SetKillFlg(true); // a thread that has not reached its loop yet stops there
    DeleteThread();
    return 0;
}

int CMartenDonglePseudo::SendAll(int descriptor, const char* data, int length)
{
    int sent = 0;
    // Partial sends continue from where they stopped; a zero or failed send gives -1 without
    // reporting the bytes already sent. A length of 0 sends nothing and gives 0.
    while (sent < length) {
        const int count = MakeSocket()->send(descriptor, data + sent, length - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return -1;
        sent += count;
    }
    return sent;
}

int CMartenDonglePseudo::Send(dongle_ctrl_command* message, unsigned long size)
{
    const int fd = m_nCtrlSocket;
    // The descriptor is read once, and a size larger than dongle_ctrl_command is refused; a size
    // of 0 gives count 0 and so -1.
    const int count = (fd == -1 || !message || size > sizeof(dongle_ctrl_command))
                          ? -1
                          : SendAll(fd, reinterpret_cast<const char*>(message), static_cast<int>(size));
    m_nLastSendCount = count;
    return count > 0 ? 0 : -1;
}

int CMartenDonglePseudo::GetSendResult(int* written)
{
    // Always 1; the count is the last Send's byte count, or -1.
    if (written)
        *written = m_nLastSendCount;
    return 1;
}

int CMartenDonglePseudo::SendImagePconDevice(char* command, int commandLength, char* data, int dataLength)
{
    const int fd = m_nImageSocket;
    if (fd == -1 || !command || commandLength < 0 || (!data && dataLength > 0) || dataLength < 0)
        return -1;
    // The result is the data's byte count, not header plus data; a failed header send is passed
    // through.
    const int header = SendAll(fd, command, commandLength);
    if (header < 0)
        return header;
    return SendAll(fd, data, dataLength);
}

void CMartenDonglePseudo::WaitForKill()
{
    // After a receive error the thread stays alive, with its running flag set, until a kill is
    // asked, so the end methods still find it running.
    while (!GetKillFlg())
        CToolMac::Sleep(kPollMs);
}

int CMartenDonglePseudo::Run(void*)
{
    static const wchar_t kName[] = L"CMartenDonglePseudo::Run()";
    SetRunThread(true);
    auto framer = std::make_unique<MartenDongleStreamFramer>();
    int result = 0;
    while (!GetKillFlg()) {
        const int fd = m_nCtrlSocket;
        // The descriptor is read again each round, so a control connection made after the thread
        // started is picked up.
        if (fd == -1) {
            CToolMac::Sleep(kPollMs);
            continue;
        }
        // A descriptor at or above FD_SETSIZE cannot go in an fd_set; for it the select is
        // skipped, and the recv below waits up to the receive time-out set in OpenConnection.
        if (fd < FD_SETSIZE) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval wait{0, kReadableWaitMs * 1000};
            if (MakeSocket()->select(fd + 1, &readable, nullptr, nullptr, &wait) <= 0)
                continue;
        }
        auto socket = MakeSocket();
        const int count = socket->recv(fd, reinterpret_cast<char*>(framer->WriteSpace()),
                                       static_cast<int>(framer->WriteRoom()), 0);
        if (count < 0) {
            const int error = socket->GetLastError();
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                continue; // the receive time-out: nothing arrived
            DLOG(L"%ls Receive Data Socket Error!! - %d", kName, error);
            NotifyDeviceAccessError(0, nullptr, 0);
            WaitForKill();
            break;
        }
        if (count == 0) {
            DLOG(L"%ls Connection Closed", kName);
            NotifyDeviceAccessError(0, nullptr, 0);
            WaitForKill();
            break;
        }
        // All complete messages in the buffer are handled before the next recv. Each is consumed
        // after analysis, and a negative analysis ends the thread with -1 without a device error
        // notice.
        framer->Commit(static_cast<size_t>(count));
        const uint8_t* message = nullptr;
        size_t length = 0;
        MartenDongleStreamFramer::Status status;
        while ((status = framer->Next(message, length)) == MartenDongleStreamFramer::Status::Message) {
            const int analysed = AnalysisRecvCtrlDeviceData(const_cast<char*>(reinterpret_cast<const char*>(message)),
                                                            static_cast<int>(length));
            framer->Consume();
            if (analysed < 0) {
                result = -1;
                break;
            }
        }
        if (result < 0)
            break;
        // A framer error is reported the same way as a lost connection.
        if (status == MartenDongleStreamFramer::Status::Error) {
            DLOG(L"%ls Receive Stream Error!!", kName);
            NotifyDeviceAccessError(0, nullptr, 0);
            WaitForKill();
            break;
        }
    }
    SetRunThread(false);
    return result;
}
