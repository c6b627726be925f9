/*
 * Decides whether the bytes a TCP socket still holds for its peer are stranded. IsSendStranded
 * first asks the kernel whether any sent bytes still await acknowledgement, then reads the
 * socket's own and peer addresses. RouteIsGone then repeats the route lookup with a throwaway
 * datagram socket. Only a lost local address or an unreachable network or host answers true; every
 * other failure answers false.
 */
#include "Engine/common/StrandedSend.h"

#include <cerrno>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool HoldsUnacknowledgedBytes(int fd)
{
    int queued = 0;
    // SIOCOUTQ reports bytes sent but not yet acknowledged; a failing call counts as nothing
    // queued.
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0;
}

void ClearPort(sockaddr_storage& address)
{
    // Port zero lets the kernel pick any free port, since only the address decides the route.
    if (address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(address).sin_port = 0;
    else if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = 0;
}

// A datagram socket bound to the connection's own address and connected to
// the peer's asks the routing table the question TCP's next transmission
// asks, without sending anything.
bool RouteIsGone(const sockaddr_storage& local, socklen_t localLength, const sockaddr_storage& peer,
                 socklen_t peerLength)
{
    const int probe = ::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe == -1)
        return false;
    sockaddr_storage from = local;
    ClearPort(from);
    bool gone = false;
    if (::bind(probe, reinterpret_cast<const sockaddr*>(&from), localLength) != 0)
        gone = errno == EADDRNOTAVAIL; // the connection's own address is no longer ours
    else if (::connect(probe, reinterpret_cast<const sockaddr*>(&peer), peerLength) != 0)
        gone = errno == ENETUNREACH || errno == EHOSTUNREACH;
    ::close(probe);
    return gone;
}

} // namespace

bool IsSendStranded(int fd)
{
    if (fd == -1 || !HoldsUnacknowledgedBytes(fd))
        return false;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    // Only IPv4 and IPv6 sockets have routes to probe.
    if (local.ss_family != AF_INET && local.ss_family != AF_INET6)
        return false;
    return RouteIsGone(local, localLength, peer, peerLength);
}
