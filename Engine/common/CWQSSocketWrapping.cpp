/*
 * Picks and owns one socket implementation per facade. Create builds a dongle channel adapter in
 * Marten mode, or otherwise a network socket from an installed test factory or CWQSSocketNormal;
 * callers then make every call on GetInstance(). CWQSSocketNormal forwards each call to a
 * CWQSSocketMac member. The dongle adapters ignore descriptors, map calls onto CMartenDongle
 * channel functions and turn their results into socket-style 0, counts or -1. Dongle selects poll
 * the channel status in 10 ms rounds until the time-out.
 */
#include "Engine/common/CWQSSocketWrapping.h"

#include <atomic>
#include <cstdarg>
#include <fcntl.h>
#include <new>

#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CTool.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

namespace {
// Atomic so that installing and Create may run on different threads; the release store pairs with
// the acquire load in Create, so a factory's construction is visible before it is used.
std::atomic<WqsSocketFactoryForTesting*> g_socketFactoryForTesting{nullptr};
} // namespace

WqsSocketFactoryForTesting::~WqsSocketFactoryForTesting() = default;

void InstallSocketForTesting(WqsSocketFactoryForTesting* factory)
{
    g_socketFactoryForTesting.store(factory, std::memory_order_release);
}

// ---------------------------------------------------------------- facade

CWQSSocketWrapping::~CWQSSocketWrapping()
{
    // The implementations derive from the facade but keep their own m_pcInstance null, so
    // destroying one of them deletes nothing further.
    Destroy();
}

bool CWQSSocketWrapping::Create(int connectType, WQS_PROTOCOL protocol, CMartenDongle* dongle)
{
    // A second Create keeps the first implementation and reports success even when the connect
    // type or protocol differ; Destroy must come first to switch.
    if (m_pcInstance)
        return true;
    if (CTool::IsMartenMode(connectType)) {
        // A protocol outside the three known channels leaves m_pcInstance null, so Create returns
        // false.
        switch (protocol) {
        case WQS_PROTOCOL_VASK:
            m_pcInstance = new CWQSSocketDongleVask(dongle);
            break;
        case WQS_PROTOCOL_PCON_IMAGE:
            m_pcInstance = new CWQSSocketDonglePconImage(dongle);
            break;
        case WQS_PROTOCOL_PCON_AUDIO:
            m_pcInstance = new CWQSSocketDonglePconAudio(dongle);
            break;
        default:
            break;
        }
    } else {
        // The factory is asked only for network sockets, and a null answer falls through to
        // CWQSSocketNormal; what it returns is owned here and deleted by Destroy.
        if (WqsSocketFactoryForTesting* factory = g_socketFactoryForTesting.load(std::memory_order_acquire))
            m_pcInstance = factory->MakeNetworkSocket(protocol);
        if (!m_pcInstance)
            m_pcInstance = new CWQSSocketNormal();
    }
    return m_pcInstance != nullptr;
}

void CWQSSocketWrapping::Destroy()
{
    // Deleting null does nothing, so Destroy may run repeatedly, and the reset lets a later Create
    // build a new implementation.
    delete m_pcInstance;
    m_pcInstance = nullptr;
}

int CWQSSocketWrapping::connect(int, const sockaddr*, int, encrypt_info*, unsigned char*, int)
{
    // The facade's own I/O calls fail (-1, or false for SetMulticast); real work happens only on
    // the object from GetInstance().
    return -1;
}

int CWQSSocketWrapping::ioctlsocket(int, long, unsigned long*)
{
    return -1;
}

int CWQSSocketWrapping::setsockopt(int, int, int, const char*, int)
{
    return -1;
}

int CWQSSocketWrapping::getsockopt(int, int, int, char*, unsigned int*)
{
    return -1;
}

int CWQSSocketWrapping::recv(int, char*, int, int)
{
    return -1;
}

int CWQSSocketWrapping::recvfrom(int, char*, int, int, sockaddr*, int*)
{
    return -1;
}

int CWQSSocketWrapping::send(int, const char*, int, int)
{
    return -1;
}

int CWQSSocketWrapping::sendto(int, const char*, int, int, const sockaddr*, int)
{
    return -1;
}

int CWQSSocketWrapping::select(int, fd_set*, fd_set*, fd_set*, const timeval*)
{
    return -1;
}

bool CWQSSocketWrapping::SetMulticast(int, bool, CIPAddress&, CIPAddress&, CIPAddress&, unsigned short)
{
    return false;
}

// ---------------------------------------------------------------- network

int CWQSSocketNormal::socket(int family, int type, int protocol)
{
    return m_cSocket.socket(family, type, protocol);
}

int CWQSSocketNormal::closesocket(int fd)
{
    return m_cSocket.closesocket(fd);
}

int CWQSSocketNormal::connect(int fd, const sockaddr* address, int length, encrypt_info*, unsigned char*, int)
{
    return m_cSocket.connect(fd, address, length);
}

int CWQSSocketNormal::shutdown(int fd, int how)
{
    return m_cSocket.shutdown(fd, how);
}

int CWQSSocketNormal::ioctlsocket(int fd, long request, unsigned long* argument)
{
    return m_cSocket.ioctlsocket(fd, request, argument);
}

int CWQSSocketNormal::setsockopt(int fd, int level, int option, const char* value, int length)
{
    return m_cSocket.setsockopt(fd, level, option, value, length);
}

int CWQSSocketNormal::getsockopt(int fd, int level, int option, char* value, unsigned int* length)
{
    return m_cSocket.getsockopt(fd, level, option, value, length);
}

int CWQSSocketNormal::accept(int fd, sockaddr* address, int* length)
{
    return m_cSocket.accept(fd, address, length);
}

int CWQSSocketNormal::bind(int fd, const sockaddr* address, int length)
{
    return m_cSocket.bind(fd, address, length);
}

int CWQSSocketNormal::listen(int fd, int backlog)
{
    return m_cSocket.listen(fd, backlog);
}

int CWQSSocketNormal::recv(int fd, char* buffer, int length, int flags)
{
    return m_cSocket.recv(fd, buffer, length, flags);
}

int CWQSSocketNormal::recvfrom(int fd, char* buffer, int length, int flags, sockaddr* address, int* addressLength)
{
    return m_cSocket.recvfrom(fd, buffer, length, flags, address, addressLength);
}

int CWQSSocketNormal::send(int fd, const char* data, int length, int flags)
{
    return m_cSocket.send(fd, data, length, flags);
}

int CWQSSocketNormal::sendto(int fd, const char* data, int length, int flags, const sockaddr* address,
                             int addressLength)
{
    return m_cSocket.sendto(fd, data, length, flags, address, addressLength);
}

int CWQSSocketNormal::select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, const timeval* timeout)
{
    return m_cSocket.select(count, readSet, writeSet, errorSet, timeout);
}

int CWQSSocketNormal::GetLastError()
{
    return m_cSocket.GetLastError();
}

bool CWQSSocketNormal::SetMulticast(int fd, bool join, CIPAddress& group, CIPAddress& source,
                                    CIPAddress& interfaceAddress, unsigned short port)
{
    return m_cSocket.SetMulticast(fd, join, group, source, interfaceAddress, port);
}

int CWQSSocketNormal::fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    // Exactly one int is taken from the variable arguments and passed to the system fcntl.
    const int argument = va_arg(arguments, int);
    va_end(arguments);
    return ::fcntl(fd, command, argument);
}

// The :: qualifier reaches the free helpers of CWQSSocket.h instead of recursing into this member;
// they refuse descriptors outside 0 to FD_SETSIZE - 1.
void CWQSSocketNormal::FD_ZERO(fd_set* set)
{
    ::FD_ZERO(set);
}

void CWQSSocketNormal::FD_SET(int fd, fd_set* set)
{
    ::FD_SET(fd, set);
}

int CWQSSocketNormal::FD_ISSET(int fd, fd_set* set)
{
    return ::FD_ISSET(fd, set);
}

// ---------------------------------------------------------------- dongle

namespace {

// Time limit of a dongle select in milliseconds; one polling round without a time-out.
long SelectLimitMs(const timeval* timeout)
{
    if (!timeout)
        return 1;
    // Example: {1 s, 500000 us} gives 1000 + 500 = 1500 ms, that is 150 rounds of 10 ms; {0, 999}
    // truncates to 0, and the caller's loop then runs no round at all.
    return static_cast<long>(timeout->tv_sec) * 1000 + static_cast<long>(timeout->tv_usec) / 1000;
}

constexpr unsigned int kSelectRoundMs = 10;

// Channel status values of the dongle link.
constexpr int kChannelClosed = 0;
constexpr int kSocketChannelOpen = 1;
constexpr int kChannelOpenFailed = 2;
constexpr int kChannelCloseFailed = 3;
// Shares the value 2 with kChannelOpenFailed but is compared only with SelectVaskRecv's result,
// never with a channel status.
constexpr int kRingMessageComplete = 2;

bool ChannelFailed(int status)
{
    return status == kChannelOpenFailed || status == kChannelCloseFailed;
}

bool ChannelUsable(int status)
{
    return status == kChannelClosed || status == kSocketChannelOpen;
}

} // namespace

int CWQSSocketDongleBase::fcntl(int fd, int command, ...)
{
    // The dummy descriptor is the process's standard output: changing its
    // status flags would change them for everyone sharing that stream.
    if (fd == kDummyDescriptor)
        return 0;
    va_list arguments;
    va_start(arguments, command);
    const int argument = va_arg(arguments, int);
    va_end(arguments);
    return ::fcntl(fd, command, argument);
}

// The descriptor is ignored: this closes the link's single Vask channel, and any non-negative
// result of DisconnectVask counts as success.
int CWQSSocketDongleVask::closesocket(int)
{
    if (!m_pcMartenDongle)
        return -1;
    return m_pcMartenDongle->DisconnectVask() >= 0 ? 0 : -1;
}

int CWQSSocketDongleVask::connect(int, const sockaddr*, int, encrypt_info*, unsigned char*, int)
{
    if (!m_pcMartenDongle)
        return -1;
    // Only an exact 0 from ConnectVask counts as connected; address and encryption arguments are
    // unused here.
    return m_pcMartenDongle->ConnectVask(true) == 0 ? 0 : -1;
}

int CWQSSocketDongleVask::recv(int, char* buffer, int length, int)
{
    if (!m_pcMartenDongle)
        return -1;
    // Non-negative counts pass through; any negative result becomes -1, with the reason available
    // from GetLastError.
    const int count = m_pcMartenDongle->RecvVaskCmd(buffer, length);
    return count >= 0 ? count : -1;
}

int CWQSSocketDongleVask::send(int, const char* data, int length, int)
{
    if (!m_pcMartenDongle)
        return -1;
    const int count = m_pcMartenDongle->SendVaskCmd(data, length);
    return count >= 0 ? count : -1;
}

int CWQSSocketDongleVask::select(int, fd_set* readSet, fd_set* writeSet, fd_set*, const timeval* timeout)
{
    if (!m_pcMartenDongle)
        return -1;
    const long limit = SelectLimitMs(timeout);
    for (long elapsed = 0; elapsed < limit; elapsed += kSelectRoundMs) {
        const int status = m_pcMartenDongle->GetVaskConnectStatus();
        // A failed open or close ends the wait with -1 in any round.
        if (ChannelFailed(status))
            return -1;
        // The sets are neither read nor changed; only which are non-null matters. Read and write
        // together: ready once the status is closed or open. Read only: ready when a complete
        // message is waiting. Write only: ready at once. Neither: polls until the limit.
        if (readSet && writeSet) {
            if (ChannelUsable(status))
                return 1;
        } else if (readSet) {
            if (m_pcMartenDongle->SelectVaskRecv() == kRingMessageComplete)
                return 1;
        } else if (writeSet) {
            return 1;
        }
        CToolMac::Sleep(kSelectRoundMs);
    }
    // Nothing became ready in time, like select's time-out; a zero time-out lands here without
    // polling.
    return 0;
}

int CWQSSocketDongleVask::GetLastError()
{
    if (!m_pcMartenDongle)
        return -1;
    return m_pcMartenDongle->GetLastErrorVask();
}

int CWQSSocketDongleVask::FD_ISSET(int, fd_set*)
{
    if (!m_pcMartenDongle)
        return -1;
    // Descriptor and set are ignored; unlike the read-only select, this also requires the open
    // status besides a waiting message.
    return m_pcMartenDongle->GetVaskConnectStatus() == kSocketChannelOpen &&
                   m_pcMartenDongle->SelectVaskRecv() == kRingMessageComplete
               ? 1
               : 0;
}

int CWQSSocketDonglePconImage::closesocket(int)
{
    if (!m_pcMartenDongle)
        return -1;
    return m_pcMartenDongle->DisconnectImagePcon() >= 0 ? 0 : -1;
}

int CWQSSocketDonglePconImage::connect(int, const sockaddr*, int, encrypt_info*, unsigned char* identifier,
                                       int identifierLength)
{
    if (!m_pcMartenDongle)
        return -1;
    // The identifier goes to the link unchanged; only exactly 0 counts as success.
    return m_pcMartenDongle->ConnectImagePcon(identifier, identifierLength) == 0 ? 0 : -1;
}

int CWQSSocketDonglePconImage::send(int, const char* data, int length, int)
{
    if (!m_pcMartenDongle)
        return -1;
    // The const_cast fits the link's non-const buffer parameter; negative results become -1.
    const int count = m_pcMartenDongle->SendImagePcon(0, const_cast<char*>(data), length);
    return count >= 0 ? count : -1;
}

int CWQSSocketDonglePconImage::select(int, fd_set* readSet, fd_set* writeSet, fd_set*, const timeval* timeout)
{
    if (!m_pcMartenDongle)
        return -1;
    const long limit = SelectLimitMs(timeout);
    for (long elapsed = 0; elapsed < limit; elapsed += kSelectRoundMs) {
        const int status = m_pcMartenDongle->GetImagePconConnectStatus();
        if (ChannelFailed(status))
            return -1;
        // Read and write together wait for a usable status as on the Vask channel; either set
        // alone is ready at once.
        if (readSet && writeSet) {
            if (ChannelUsable(status))
                return 1;
        } else if (readSet || writeSet) {
            return 1;   // the picture channel has no receive side
        }
        CToolMac::Sleep(kSelectRoundMs);
    }
    return 0;
}

int CWQSSocketDonglePconImage::GetLastError()
{
    if (!m_pcMartenDongle)
        return -1;
    return m_pcMartenDongle->GetLastErrorImagePcon();
}

int CWQSSocketDonglePconAudio::closesocket(int)
{
    if (!m_pcMartenDongle)
        return -1;
    return m_pcMartenDongle->DisconnectAudioPcon() >= 0 ? 0 : -1;
}

int CWQSSocketDonglePconAudio::connect(int, const sockaddr*, int, encrypt_info* encryption, unsigned char* identifier,
                                       int identifierLength)
{
    if (!m_pcMartenDongle)
        return -1;
    // Only this channel forwards the encryption info, and here any non-negative result, not just
    // 0, counts as connected.
    return m_pcMartenDongle->ConnectAudioPcon(encryption, identifier, identifierLength) >= 0 ? 0 : -1;
}

int CWQSSocketDonglePconAudio::GetLastError()
{
    if (!m_pcMartenDongle)
        return -1;
    // The link keeps one last-error code for both Pcon channels.
    return m_pcMartenDongle->GetLastErrorImagePcon();
}
