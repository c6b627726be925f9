/*
 * Implements the socket interface by forwarding each call to the POSIX socket functions. Each
 * public call zeroes m_nLastError and converts int lengths to the system's unsigned types, with
 * negatives becoming 0. The result then passes through Keep, which records errno only on -1, so
 * GetLastError reports the latest call's failure or 0. Two options are emulated: SO_NOSIGPIPE is
 * validated but not set, and SO_NWRITE is answered from the send-queue size. SetMulticast builds a
 * source-specific multicast receiver from these same calls.
 */
#include "Engine/Mac/CommonMac/CWQSSocketMac.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <linux/sockios.h>

#include "Engine/common/CIPAddress.h"

namespace {

// Negative lengths clamp to 0 so that, for example, -1 does not wrap to the largest socklen_t.
socklen_t ToLength(int length)
{
    return length < 0 ? 0 : static_cast<socklen_t>(length);
}

// The same clamp for buffer sizes: recv with length -5 asks for 0 bytes instead of SIZE_MAX.
size_t ToSize(int length)
{
    return length < 0 ? 0 : static_cast<size_t>(length);
}

} // namespace

int CWQSSocketMac::Keep(int result)
{
    if (result == -1)
        m_nLastError = errno;
    return result;
}

int CWQSSocketMac::socket(int family, int type, int protocol)
{
    m_nLastError = 0;
    return Keep(::socket(family, type, protocol));
}

int CWQSSocketMac::closesocket(int fd)
{
    m_nLastError = 0;
    return Keep(::close(fd));
}

int CWQSSocketMac::connect(int fd, const sockaddr* address, int length)
{
    m_nLastError = 0;
    return Keep(::connect(fd, address, ToLength(length)));
}

int CWQSSocketMac::shutdown(int fd, int how)
{
    m_nLastError = 0;
    return Keep(::shutdown(fd, how));
}

int CWQSSocketMac::ioctlsocket(int fd, long request, unsigned long* argument)
{
    m_nLastError = 0;
    return Keep(::ioctl(fd, static_cast<unsigned long>(request), argument));
}

int CWQSSocketMac::setsockopt(int fd, int level, int option, const char* value, int length)
{
    m_nLastError = 0;
    // Instead of setting the option, checks value and length and probes the descriptor with
    // SO_TYPE. A bad descriptor still fails with the system's errno.
    if (level == SOL_SOCKET && option == SO_NOSIGPIPE) {
        // Sends carry MSG_NOSIGNAL; the option itself only needs a valid
        // descriptor and value, as the system would check.
        int type = 0;
        socklen_t typeLength = sizeof(type);
        if (!value || length < static_cast<int>(sizeof(int))) {
            m_nLastError = EINVAL;
            return -1;
        }
        return Keep(::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength));
    }
    return Keep(::setsockopt(fd, level, option, value, ToLength(length)));
}

int CWQSSocketMac::getsockopt(int fd, int level, int option, char* value, unsigned int* length)
{
    m_nLastError = 0;
    // The answer is the number of bytes still in the send queue, read with SIOCOUTQ. The buffer
    // must hold an int, and *length is set to sizeof(int).
    if (level == SOL_SOCKET && option == SO_NWRITE) {
        if (!value || !length || *length < sizeof(int)) {
            m_nLastError = EINVAL;
            return -1;
        }
        int unsent = 0;
        if (Keep(::ioctl(fd, SIOCOUTQ, &unsent)) == -1)
            return -1;
        std::memcpy(value, &unsent, sizeof(unsent));
        *length = sizeof(unsent);
        return 0;
    }
    // The caller's length is copied into a socklen_t and written back only on success; a null
    // length passes null to the system.
    socklen_t size = length ? *length : 0;
    const int result = Keep(::getsockopt(fd, level, option, value, length ? &size : nullptr));
    if (result == 0 && length)
        *length = size;
    return result;
}

int CWQSSocketMac::accept(int fd, sockaddr* address, int* length)
{
    m_nLastError = 0;
    // Same in/out handling of the peer-address length, written back whenever a descriptor was
    // accepted.
    socklen_t size = length ? ToLength(*length) : 0;
    const int result = Keep(::accept(fd, address, length ? &size : nullptr));
    if (result != -1 && length)
        *length = static_cast<int>(size);
    return result;
}

int CWQSSocketMac::bind(int fd, const sockaddr* address, int length)
{
    m_nLastError = 0;
    return Keep(::bind(fd, address, ToLength(length)));
}

int CWQSSocketMac::listen(int fd, int backlog)
{
    m_nLastError = 0;
    return Keep(::listen(fd, backlog));
}

int CWQSSocketMac::recv(int fd, char* buffer, int length, int flags)
{
    m_nLastError = 0;
    return Keep(static_cast<int>(::recv(fd, buffer, ToSize(length), flags)));
}

int CWQSSocketMac::recvfrom(int fd, char* buffer, int length, int flags, sockaddr* address, int* addressLength)
{
    m_nLastError = 0;
    socklen_t size = addressLength ? ToLength(*addressLength) : 0;
    const int result = Keep(static_cast<int>(
        ::recvfrom(fd, buffer, ToSize(length), flags, address, addressLength ? &size : nullptr)));
    if (result != -1 && addressLength)
        *addressLength = static_cast<int>(size);
    return result;
}

int CWQSSocketMac::send(int fd, const char* data, int length, int flags)
{
    m_nLastError = 0;
    // MSG_NOSIGNAL is always added, so a closed peer gives -1 with EPIPE instead of a SIGPIPE
    // signal; sendto does the same.
    return Keep(static_cast<int>(::send(fd, data, ToSize(length), flags | MSG_NOSIGNAL)));
}

int CWQSSocketMac::sendto(int fd, const char* data, int length, int flags, const sockaddr* address, int addressLength)
{
    m_nLastError = 0;
    return Keep(static_cast<int>(
        ::sendto(fd, data, ToSize(length), flags | MSG_NOSIGNAL, address, ToLength(addressLength))));
}

int CWQSSocketMac::select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, const timeval* timeout)
{
    m_nLastError = 0;
    // Linux writes the time left back into the time-out; the caller's stays as given.
    timeval copy{};
    if (timeout)
        copy = *timeout;
    return Keep(::select(count, readSet, writeSet, errorSet, timeout ? &copy : nullptr));
}

int CWQSSocketMac::GetLastError()
{
    return m_nLastError;
}

// In order, this allows address reuse, binds to the IPv4 wildcard address on port and sets a 64
// KiB receive buffer. It then joins or leaves the group for the one source on the given interface.
// Only a getaddrinfo failure and the final membership call decide the result; the earlier results
// are not checked.
bool CWQSSocketMac::SetMulticast(int fd, bool join, CIPAddress& group, CIPAddress& source,
                                 CIPAddress& interfaceAddress, unsigned short port)
{
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse));

    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    char service[6] = {};
    // A port of at most 65535 has five digits, which with the terminator fits the six-byte buffer.
    std::snprintf(service, sizeof(service), "%d", static_cast<int>(port));
    addrinfo* found = nullptr;
    if (::getaddrinfo(nullptr, service, &hints, &found) != 0 || !found)
        return false;
    bind(fd, found->ai_addr, static_cast<int>(found->ai_addrlen));
    ::freeaddrinfo(found);

    const int receiveBuffer = 65536;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof(receiveBuffer));

    ip_mreq_source membership{};
    // GetAddrN32 supplies the addresses stored straight into the s_addr fields, which hold network
    // byte order.
    membership.imr_multiaddr.s_addr = group.GetAddrN32();
    membership.imr_sourceaddr.s_addr = source.GetAddrN32();
    membership.imr_interface.s_addr = interfaceAddress.GetAddrN32();
    const int option = join ? IP_ADD_SOURCE_MEMBERSHIP : IP_DROP_SOURCE_MEMBERSHIP;
    return setsockopt(fd, IPPROTO_IP, option, reinterpret_cast<const char*>(&membership), sizeof(membership)) == 0;
}
