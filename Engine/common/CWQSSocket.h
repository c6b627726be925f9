#pragma once
// Abstract BSD socket interface in the Winsock style (descriptor first,
// closesocket, ioctlsocket, GetLastError). CWQSSocketMac implements it over
// the system's sockets.
#include <cerrno>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "Base/LumoraExport.h"

class CIPAddress;

// Linux has no per-socket "no SIGPIPE" option and no "unsent bytes" option.
// The socket classes accept these two names at level SOL_SOCKET: the first
// as a no-op (every send carries MSG_NOSIGNAL instead), the second as the
// SIOCOUTQ ioctl. Their values lie outside Linux's option numbers.
#ifndef SO_NOSIGPIPE
#define SO_NOSIGPIPE 0x40001022
#endif
#ifndef SO_NWRITE
#define SO_NWRITE 0x40001024
#endif

// Error numbers callers compare GetLastError() with, by meaning. A dongle
// channel reports its time-out as the platform's ETIMEDOUT, so both paths
// compare alike.
constexpr int kWqsErrorTimedOut = ETIMEDOUT;

// The descriptor-set helpers as functions instead of the C library's macros,
// so that the socket facade can offer members of the same names. A
// descriptor outside the set is refused: FD_SET does nothing and FD_ISSET
// gives 0.
#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
inline bool WqsFdInSet(int fd)
{
    return fd >= 0 && fd < FD_SETSIZE;
}
inline void FD_ZERO(fd_set* set)
{
    if (set)
        *set = fd_set{};
}
inline void FD_SET(int fd, fd_set* set)
{
    if (set && WqsFdInSet(fd))
        set->fds_bits[fd / __NFDBITS] |= static_cast<__fd_mask>(1UL << (fd % __NFDBITS));
}
inline void FD_CLR(int fd, fd_set* set)
{
    if (set && WqsFdInSet(fd))
        set->fds_bits[fd / __NFDBITS] &= static_cast<__fd_mask>(~(1UL << (fd % __NFDBITS)));
}
inline int FD_ISSET(int fd, const fd_set* set)
{
    if (!set || !WqsFdInSet(fd))
        return 0;
    return (set->fds_bits[fd / __NFDBITS] & static_cast<__fd_mask>(1UL << (fd % __NFDBITS))) != 0;
}

class LUMORA_EXPORT CWQSSocket {
public:
    virtual ~CWQSSocket() = default;

    virtual int socket(int family, int type, int protocol) = 0;
    virtual int closesocket(int fd) = 0;
    virtual int connect(int fd, const sockaddr* address, int length) = 0;
    virtual int shutdown(int fd, int how) = 0;
    virtual int ioctlsocket(int fd, long request, unsigned long* argument) = 0;
    virtual int setsockopt(int fd, int level, int option, const char* value, int length) = 0;
    virtual int accept(int fd, sockaddr* address, int* length) = 0;
    virtual int bind(int fd, const sockaddr* address, int length) = 0;
    virtual int listen(int fd, int backlog) = 0;
    virtual int recv(int fd, char* buffer, int length, int flags) = 0;
    virtual int recvfrom(int fd, char* buffer, int length, int flags, sockaddr* address, int* addressLength) = 0;
    virtual int send(int fd, const char* data, int length, int flags) = 0;
    virtual int sendto(int fd, const char* data, int length, int flags, const sockaddr* address, int addressLength) = 0;
    virtual int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, const timeval* timeout) = 0;
    virtual int GetLastError() = 0;
    virtual bool SetMulticast(int fd, bool join, CIPAddress& group, CIPAddress& source, CIPAddress& interfaceAddress,
                              unsigned short port)
    {
        (void)fd, (void)join, (void)group, (void)source, (void)interfaceAddress, (void)port;
        return false;
    }
};
