/*
 * Sends one remote-control text command to a projector per call, each over a new TCP connection.
 * SendXCMQRCommandSub opens the socket, connects, sends a fixed-size connect request carrying the
 * password, checks the reply header and sends the command ended by CR; it stops at the first
 * failing step and always closes the socket. The step helpers reach the socket through m_pSocket,
 * set only during that call; run alone they use a local one. The password is one process-wide
 * setting guarded by a mutex.
 */
#include "Engine/common/CXcmQrNet.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/select.h>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/Mac/CommonMac/CWQSSocketMac.h"
#include "Engine/common/ChannelLog.h"

namespace {

constexpr wchar_t kSub[] = L"CXcmQrNet::SendXCMQRCommandSub()";
constexpr wchar_t kConnect[] = L"CXcmQrNet::SendXCMQRCommandSub_Connect()";
constexpr char kProtocol[] = "XCM/QR.net";
// Ten bytes: the protocol name is copied and compared without its terminator.
constexpr int kProtocolLength = 10;
constexpr unsigned char kVersion = 0x10;
constexpr unsigned char kTypeConnect = 0x03;
constexpr unsigned char kStatusAccepted = 0x20;

std::mutex& PasswordMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The password projectors expect unless the setting was changed.
std::string& PasswordSetting()
{
    static std::string password = "VESPANORT";
    return password;
}

} // namespace

bool CXcmQrNet::SetPassword(const char* password)
{
    // Null and anything longer than kPasswordSize are refused; a password of exactly kPasswordSize
    // fills the fixed request field with no terminator.
    if (!password || std::strlen(password) > static_cast<size_t>(kPasswordSize))
        return false;
    std::lock_guard lock(PasswordMutex());
    PasswordSetting() = password;
    return true;
}

std::string CXcmQrNet::GetPassword()
{
    std::lock_guard lock(PasswordMutex());
    // A copy, so the caller can use it after the lock is released.
    return PasswordSetting();
}

void CXcmQrNet::BuildRequest(unsigned char* request)
{
    // Zeroing first pads bytes 12 to 13 and the rest of the password field. Layout: 0 to 9
    // protocol name, 10 version, 11 type, 14 status, 15 to 17 one header block, 18 onward the
    // password.
    std::memset(request, 0, kRequestSize);
    std::memcpy(request, kProtocol, kProtocolLength);
    request[10] = kVersion;
    request[11] = kTypeConnect;
    request[14] = 0;  // status
    request[15] = 1;  // header blocks
    request[16] = 1;  // block identifier
    request[17] = 1;  // block attribute
    const std::string password = GetPassword();
    std::memcpy(request + 18, password.data(), std::min(password.size(), static_cast<size_t>(kPasswordSize)));
}

int CXcmQrNet::CheckReply(const unsigned char* reply, int length)
{
    // A zeroed copy lets short or empty replies be checked without reading past them: a 5-byte
    // reply leaves bytes 5 onward zero, the protocol compare fails and the result is -3.
    unsigned char header[kReplySize] = {};
    if (reply && length > 0)
        std::memcpy(header, reply, static_cast<size_t>(std::min(length, kReplySize)));
    // Checks run as protocol, version, type, header-block count (must be 0), then accepted status;
    // the first mismatch decides the code.
    if (std::memcmp(header, kProtocol, kProtocolLength) != 0) {
        ControllerLog(L"Protocol Error!!");
        return -3;
    }
    if (header[10] != kVersion) {
        ControllerLog(L"Version Error!!");
        return -4;
    }
    if (header[11] != kTypeConnect) {
        ControllerLog(L"Type Error!!");
        return -5;
    }
    if (header[15] != 0) {
        ControllerLog(L"Header Error!!");
        return -6;
    }
    if (header[14] != kStatusAccepted) {
        ControllerLog(L"Header Error!!");
        return -7;
    }
    return 0;
}

unsigned int CXcmQrNet::ProjectorType() const
{
    // 0 without projector info, which picks the first command variant in the source senders.
    return m_pProjectorInfo ? static_cast<unsigned int>(m_pProjectorInfo->m_nProjectorType) : 0;
}

int CXcmQrNet::SendXCMQRCommande(const char* text)
{
    if (!text)
        return kResultRefused;
    // The text is followed by CR: a control byte inside it would let the
    // projector run further commands.
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20)
            return kResultRefused;
    return SendXCMQRCommandSub(text);
}

int CXcmQrNet::SendAVMute() { return SendXCMQRCommandSub("KEY 3E"); }

int CXcmQrNet::SendSourceVideo()
{
    const unsigned int type = ProjectorType();
    // Type 0 takes the first command, 1 and 2 the second, any higher type the third.
    return SendXCMQRCommandSub(type == 0 ? "KEY 4F" : type <= 2 ? "KEY 11" : "SOURCE F2");
}

int CXcmQrNet::SendSourcePC()
{
    const unsigned int type = ProjectorType();
    return SendXCMQRCommandSub(type == 0 ? "KEY 67" : type <= 2 ? "KEY 10" : "SOURCE F1");
}

int CXcmQrNet::SendSourceLAN() { return SendXCMQRCommandSub(ProjectorType() < 9 ? "KEY 8A" : "SOURCE 53"); }

int CXcmQrNet::SendVolUp() { return SendXCMQRCommandSub("KEY 56"); }

int CXcmQrNet::SendVolDown() { return SendXCMQRCommandSub("KEY 57"); }

int CXcmQrNet::SendFreeze() { return SendXCMQRCommandSub("KEY 47"); }

int CXcmQrNet::SendDispQRCode() { return SendXCMQRCommandSub("QRDISPSWITCH 00"); }

int CXcmQrNet::SendXCMQRCommandSub(const char* text)
{
    if (!m_pProjectorInfo || !text)
        return kResultFailed;
    // Lives on this stack frame; m_pSocket shares it with the step helpers and is cleared before
    // returning.
    CWQSSocketMac socket;
    m_pSocket = &socket;
    // Steps -1 to -5 name the failing stage in the log only; callers just see kResultFailed.
    int step = 0;
    const int fd = socket.socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1) {
        ControllerLog(L"INVALID_SOCKET Error!!");
        step = -1;
    } else if (SendXCMQRCommandSub_Connect(fd) != 0) {
        ControllerLog(L"connect Error!!");
        step = -2;
    } else if (SendXCMQRCommandSub_SendRequest(fd) != 0) {
        ControllerLog(L"send request Error!!");
        step = -3;
    } else if (SendXCMQRCommandSub_Receive(fd) != 0) {
        ControllerLog(L"receive Error!!");
        step = -4;
    } else if (SendXCMQRCommandSub_SendRCCommand(fd, text) != 0) {
        ControllerLog(L"send rccommand Error!!");
        step = -5;
    }
    // Closed whenever it was created, whichever step failed.
    if (fd != -1)
        socket.closesocket(fd);
    m_pSocket = nullptr;
    if (step != 0)
        ControllerLog(L"%ls. %ld step=%d", LOG_AT(kSub), step);
    return step == 0 ? 0 : kResultFailed;
}

int CXcmQrNet::SendXCMQRCommandSub_Connect(int fd)
{
    if (!m_pSocket || !m_pProjectorInfo)
        return -1;
    CWQSSocketMac& socket = *m_pSocket;
    // Bounds each recv on this socket to kReplyWaitSeconds.
    const timeval receiveTimeout{kReplyWaitSeconds, 0};
    if (socket.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeout),
                          sizeof receiveTimeout) != 0)
        return -3;
    const int on = 1;
    if (socket.setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        ControllerLog(L"SO_REUSEADDR Error!!");
        return -5;
    }
    if (socket.setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        ControllerLog(L"SO_NOSIGPIPE Error!!");
        return -6;
    }
    // Copies: the record is shared with the projector's other threads.
    CIPAddress computer(m_pProjectorInfo->m_cLocalIPAddr);
    CIPAddress projector(m_pProjectorInfo->m_cProjectorIPAddr);
    int length = 0;
    // Binding happens only with a valid local address; port 0 lets the system pick the port,
    // fixing just the outgoing interface.
    if (computer.IsValid()) {
        computer.SetPort(0, true);
        sockaddr* local = computer.GetSockaddr(length);
        if (!local || socket.bind(fd, local, length) != 0)
            return -7;
    }
    projector.SetPort(kPort, true);
    ControllerLog(L"connect to %ls", projector.GetWString());
    sockaddr* remote = projector.GetSockaddr(length);
    if (!remote || socket.connect(fd, remote, length) != 0) {
        const int error = socket.GetLastError();
        ControllerLog(L"%ls. %ld cWQSSocket.connect() Error. cWQSSocket.GetLastError()=%d",
            LOG_AT(kConnect), error);
        if (error == EADDRNOTAVAIL || error == EHOSTUNREACH || error == ENETUNREACH)
            return 0;
        ControllerLog(L"connect Error!!(%d:%d)", -8, error);
        return -8;
    }
    return 0;
}

int CXcmQrNet::SendXCMQRCommandSub_SendRequest(int fd)
{
    CWQSSocketMac own;
    CWQSSocketMac* socket = m_pSocket ? m_pSocket : &own;
    unsigned char request[kRequestSize];
    BuildRequest(request);
    const int sent = socket->send(fd, reinterpret_cast<const char*>(request), kRequestSize, 0);
    // The request holds the password, so it is wiped right after sending, whether or not the send
    // worked.
    std::memset(request, 0, sizeof request);
    if (sent == -1) {
        ControllerLog(L"send Error(%d:%d)!!", -1, socket->GetLastError());
        return -1;
    }
    return 0;
}

int CXcmQrNet::SendXCMQRCommandSub_Receive(int fd)
{
    // A step run on its own (outside an exchange) uses a socket object of its own.
    CWQSSocketMac own;
    CWQSSocketMac* socket = m_pSocket ? m_pSocket : &own;
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(fd, &readSet);
    timeval wait{kReplyWaitSeconds, 0};
    // Waits up to kReplyWaitSeconds; 0 means no reply arrived in time.
    const int ready = socket->select(fd + 1, &readSet, nullptr, nullptr, &wait);
    if (ready == 0) {
        ControllerLog(L"select Error(%d:%d)!!", -1, socket->GetLastError());
        return -1;
    }
    unsigned char reply[kReplySize] = {};
    // At most kReplySize bytes are read; a count of 0 reaches CheckReply and fails there as a
    // protocol error.
    const int count = socket->recv(fd, reinterpret_cast<char*>(reply), kReplySize, 0);
    if (count == -1) {
        ControllerLog(L"recv Error!!(%d:%d)", -2, socket->GetLastError());
        return -2;
    }
    return CheckReply(reply, count);
}

int CXcmQrNet::SendXCMQRCommandSub_SendRCCommand(int fd, const char* text)
{
    CWQSSocketMac own;
    CWQSSocketMac* socket = m_pSocket ? m_pSocket : &own;
    if (!text)
        return -1;
    // length counts a slot for the terminator, which becomes CR: "KEY 3E" gives 6 + 1 = 7 bytes,
    // sent as the text followed by CR.
    const size_t length = std::strlen(text) + 1;
    // Staying below kCommandBufferSize keeps at least one zero byte after the CR in the
    // zero-filled buffer.
    if (length >= static_cast<size_t>(kCommandBufferSize)) {
        ControllerLog(L"Buffer Size Error!!");
        return -1;
    }
    char buffer[kCommandBufferSize] = {};
    std::memcpy(buffer, text, length - 1);
    buffer[length - 1] = '\r';
    if (socket->send(fd, buffer, static_cast<int>(length), 0) == -1) {
        ControllerLog(L"send Error(%d:%d)!!", -2, socket->GetLastError());
        return -2;
    }
    return 0;
}
