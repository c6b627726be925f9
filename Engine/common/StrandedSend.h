#pragma once
// Whether the bytes a connected TCP socket holds for its peer can still
// leave. They are stranded when no route leads from the socket's own address
// to the peer's any more (its link is down, its address gone): the kernel
// keeps them queued and probes in vain, and no answer to them can come
// back, so nothing is gained by waiting for one.

// True when `fd` holds bytes not yet acknowledged and no route carries them
// to the peer. False for a socket with nothing waiting, with a route, or
// that is not a kernel TCP socket, and whenever the question cannot be
// answered: only a certain strand ends a wait.
bool IsSendStranded(int fd);
