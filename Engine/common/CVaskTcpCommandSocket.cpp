/*
 * Wraps one TCP connection used to send a single command. The constructor gets a socket facade for
 * the connect type. Connect opens a non-blocking stream socket, sets its options, binds to the
 * local address when asked, and waits with select for the connection. SendCommand builds the
 * command with CEasyCommand and sends it. Each failing step except cancellation returns the number
 * the recipe's Codes give for it, so callers share this code but keep their own result values.
 */
#include "Engine/common/CVaskTcpCommandSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <netinet/in.h>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/ChannelLog.h"

namespace {

// A non-blocking connect that is still on its way, or a target the system
// cannot reach at once: the wait below decides.
bool ConnectPending(int error)
{
    return error == EINPROGRESS || error == EADDRNOTAVAIL || error == EHOSTUNREACH || error == ENETUNREACH;
}

} // namespace

CVaskTcpCommandSocket::CVaskTcpCommandSocket(const VaskTcpRecipe& recipe, int connectType, CMartenDongle* dongle)
    : m_recipe(recipe)
{
    // If the facade cannot be made, m_pSocket stays null and Connect fails with the noSocket code.
    if (m_facade.Create(connectType, WQS_PROTOCOL_VASK, dongle))
        m_pSocket = m_facade.GetInstance();
}

CVaskTcpCommandSocket::~CVaskTcpCommandSocket()
{
    if (!m_pSocket || m_fd == -1)
        return;
    // The flags saved before O_NONBLOCK was added are restored before closing. A socket left open
    // by an early failing return of Connect is also closed here.
    if (m_savedFlags != -1)
        m_pSocket->fcntl(m_fd, F_SETFL, m_savedFlags);
    m_pSocket->closesocket(m_fd);
}

int CVaskTcpCommandSocket::Connect(CIPAddress& local, CIPAddress& target, int port,
                                   const std::function<bool()>& killed)
{
    const VaskTcpRecipe::Codes& codes = m_recipe.codes;
    if (!m_pSocket)
        return codes.noSocket;
    m_fd = m_pSocket->socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd == -1) {
        if (m_recipe.logNoSocket)
            SearchThreadLog(L"%ls INVALID_SOCKET Error!!", m_recipe.logName);
        return codes.noSocket;
    }

    const int flags = m_pSocket->fcntl(m_fd, F_GETFL, 0);
    // If the flags cannot be read, the socket stays blocking and nothing is restored later.
    if (flags != -1) {
        m_savedFlags = flags;
        m_pSocket->fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    }

    // Microseconds are split into seconds and the rest: 50000 gives 0 s and 50000 µs, and 1500000
    // gives 1 s and 500000 µs.
    const timeval receiveTimeout{m_recipe.receiveTimeoutUs / 1000000, m_recipe.receiveTimeoutUs % 1000000};
    const int on = 1;
    if (m_pSocket->setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeout),
                              sizeof(receiveTimeout)) == -1)
        return codes.receiveTimeout;
    if (m_pSocket->setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on)) == -1)
        return codes.reuseAddress;
    if (m_pSocket->setsockopt(m_fd, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof(on)) == -1)
        return codes.noSigPipe;

    if (m_recipe.bindAlways || local.IsValid()) {
        // This is a copy with port 0, so the system picks the local port and the caller's address
        // is left as it is.
        CIPAddress bindAddress(local);
        bindAddress.SetPort(0, true);
        SearchThreadLog(L"%ls BindIP[%ls]", m_recipe.logName, bindAddress.GetWString());
        int length = 0;
        sockaddr* address = bindAddress.GetSockaddr(length);
        if (!address || m_pSocket->bind(m_fd, address, length) == -1)
            return codes.bind;
    }

    m_target = target;
    m_target.SetPort(static_cast<unsigned short>(port), true);
    int targetLength = 0;
    sockaddr* targetAddress = m_target.GetSockaddr(targetLength);
    if (!targetAddress)
        return codes.connect;
    // A non-blocking connect usually reports EINPROGRESS; that error and the others in
    // ConnectPending go on to the wait.
    if (m_pSocket->connect(m_fd, targetAddress, targetLength, nullptr, nullptr, 0) == -1 &&
        !ConnectPending(m_pSocket->GetLastError()))
        return codes.connect;

    // The wait is up to 100 rounds of 100 ms, about 10 s. The socket being readable or writable
    // counts as connected, and the kill callback is asked after each empty round.
    for (int round = 0; round < kConnectWaitRounds; ++round) {
        fd_set readSet;
        fd_set writeSet;
        m_pSocket->FD_ZERO(&readSet);
        m_pSocket->FD_ZERO(&writeSet);
        m_pSocket->FD_SET(m_fd, &readSet);
        m_pSocket->FD_SET(m_fd, &writeSet);
        const timeval step{0, kConnectWaitStepUs};
        if (m_pSocket->select(m_fd + 1, &readSet, &writeSet, nullptr, &step) > 0)
            return 0;
        if (killed()) {
            SearchThreadLog(L"%ls [%ls] Cancel!!", m_recipe.logName, m_target.GetWString());
            return kResultCancelled;
        }
    }
    SearchThreadLog(L"%ls [%ls] cWQSSocket.GetInstance()->connect() Error2!!", m_recipe.logName, m_target.GetWString());
    return codes.connectWait;
}

int CVaskTcpCommandSocket::SendCommand(CIPAddress& local)
{
    const VaskTcpRecipe::Codes& codes = m_recipe.codes;
    CEasyCommand command(m_recipe.commandId, local);
    int size = 0;
    // The first call only asks for the size; the second fills the buffer.
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0)
        return codes.commandSize;
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return codes.commandMemory;
    }
    if (!command.GetCreateCmdData(buffer.data(), &size))
        return codes.commandBuild;
    // Only a -1 from send counts as a failure.
    if (m_pSocket->send(m_fd, reinterpret_cast<const char*>(buffer.data()), static_cast<int>(buffer.size()), 0) ==
        -1)
        return codes.send;
    return 0;
}

bool VaskPollFor(const std::function<bool()>& done, int checks, unsigned int stepMs)
{
    // Checks run from 1 to checks with no sleep after the last one, so 20 checks at 100 ms wait at
    // most 1.9 s. With checks at 0 or less, false is returned at once.
    for (int check = 1; check <= checks; ++check) {
        if (done())
            return true;
        if (check < checks)
            CToolMac::Sleep(stepMs);
    }
    return false;
}
