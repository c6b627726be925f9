#pragma once
// CWQSSocket over the system's BSD sockets. Every call clears the saved
// error, makes the system call and, when that returns -1, keeps errno for
// GetLastError(). One object per thread or per call: the saved error is the
// object's own.
#include "Engine/common/CWQSSocket.h"

class LUMORA_EXPORT CWQSSocketMac : public CWQSSocket {
public:
    CWQSSocketMac() = default;
    ~CWQSSocketMac() override = default;

    int socket(int family, int type, int protocol) override;
    int closesocket(int fd) override;
    int connect(int fd, const sockaddr* address, int length) override;
    int shutdown(int fd, int how) override;
    int ioctlsocket(int fd, long request, unsigned long* argument) override;
    int setsockopt(int fd, int level, int option, const char* value, int length) override;
    int accept(int fd, sockaddr* address, int* length) override;
    int bind(int fd, const sockaddr* address, int length) override;
    int listen(int fd, int backlog) override;
    int recv(int fd, char* buffer, int length, int flags) override;
    int recvfrom(int fd, char* buffer, int length, int flags, sockaddr* address, int* addressLength) override;
    int send(int fd, const char* data, int length, int flags) override;
    int sendto(int fd, const char* data, int length, int flags, const sockaddr* address, int addressLength) override;
    int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, const timeval* timeout) override;
    int GetLastError() override;
    bool SetMulticast(int fd, bool join, CIPAddress& group, CIPAddress& source, CIPAddress& interfaceAddress,
                      unsigned short port) override;

    int getsockopt(int fd, int level, int option, char* value, unsigned int* length);

private:
    // Keeps errno when the system call failed; passes the result through.
    int Keep(int result);

    int m_nLastError = 0;
};
