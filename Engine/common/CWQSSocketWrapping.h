#pragma once
// Socket facade: one code path of Winsock-style calls that runs over the
// network or over a channel of the USB dongle. Create() picks the
// implementation once; every socket call is made on GetInstance(). The
// implementations derive from the facade itself.
#include "Engine/common/CWQSSocket.h"
#include "Engine/Mac/CommonMac/CWQSSocketMac.h"
#include "Engine/common/EncryptInfo.h"
#include "Base/LumoraExport.h"

class CMartenDongle;

// The dongle channel a socket is for.
enum WQS_PROTOCOL : int {
    WQS_PROTOCOL_VASK = 0,        // command-protocol control channel
    WQS_PROTOCOL_PCON_IMAGE = 1,  // picture channel
    WQS_PROTOCOL_PCON_AUDIO = 2,  // audio channel
};

class LUMORA_EXPORT CWQSSocketWrapping {
public:
    CWQSSocketWrapping() = default;
    explicit CWQSSocketWrapping(CMartenDongle* dongle) : m_pcMartenDongle(dongle) {}
    virtual ~CWQSSocketWrapping();
    CWQSSocketWrapping(const CWQSSocketWrapping&) = delete;
    CWQSSocketWrapping& operator=(const CWQSSocketWrapping&) = delete;

    virtual int socket(int family, int type, int protocol) { (void)family, (void)type, (void)protocol; return -1; }
    virtual int closesocket(int fd) { (void)fd; return 0; }
    virtual int connect(int fd, const sockaddr* address, int length, encrypt_info* encryption,
                        unsigned char* identifier, int identifierLength);
    virtual int shutdown(int fd, int how) { (void)fd, (void)how; return -1; }
    virtual int ioctlsocket(int fd, long request, unsigned long* argument);
    virtual int setsockopt(int fd, int level, int option, const char* value, int length);
    virtual int getsockopt(int fd, int level, int option, char* value, unsigned int* length);
    virtual int accept(int fd, sockaddr* address, int* length) { (void)fd, (void)address, (void)length; return -1; }
    virtual int bind(int fd, const sockaddr* address, int length) { (void)fd, (void)address, (void)length; return -1; }
    virtual int listen(int fd, int backlog) { (void)fd, (void)backlog; return -1; }
    virtual int recv(int fd, char* buffer, int length, int flags);
    virtual int recvfrom(int fd, char* buffer, int length, int flags, sockaddr* address, int* addressLength);
    virtual int send(int fd, const char* data, int length, int flags);
    virtual int sendto(int fd, const char* data, int length, int flags, const sockaddr* address, int addressLength);
    virtual int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, const timeval* timeout);
    virtual int GetLastError() { return -1; }
    virtual bool SetMulticast(int fd, bool join, CIPAddress& group, CIPAddress& source, CIPAddress& interfaceAddress,
                              unsigned short port);
    virtual void ConnectNonBlockMode() {}
    virtual int fcntl(int fd, int command, ...) { (void)fd, (void)command; return -1; }
    virtual void FD_ZERO(fd_set* set) { (void)set; }
    virtual void FD_SET(int fd, fd_set* set) { (void)fd, (void)set; }
    virtual int FD_ISSET(int fd, fd_set* set) { (void)fd, (void)set; return -1; }

    // Chooses the implementation for a connect type and channel, once.
    bool Create(int connectType, WQS_PROTOCOL protocol, CMartenDongle* dongle);
    CWQSSocketWrapping* GetInstance() { return m_pcInstance; }
    void Destroy();

protected:
    CMartenDongle* m_pcMartenDongle = nullptr;

private:
    CWQSSocketWrapping* m_pcInstance = nullptr;
};

// The network implementation: every call goes to a CWQSSocketMac.
class LUMORA_EXPORT CWQSSocketNormal : public CWQSSocketWrapping {
public:
    CWQSSocketNormal() = default;

    int socket(int family, int type, int protocol) override;
    int closesocket(int fd) override;
    int connect(int fd, const sockaddr* address, int length, encrypt_info* encryption, unsigned char* identifier,
                int identifierLength) override;
    int shutdown(int fd, int how) override;
    int ioctlsocket(int fd, long request, unsigned long* argument) override;
    int setsockopt(int fd, int level, int option, const char* value, int length) override;
    int getsockopt(int fd, int level, int option, char* value, unsigned int* length) override;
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
    void ConnectNonBlockMode() override {}
    int fcntl(int fd, int command, ...) override;
    void FD_ZERO(fd_set* set) override;
    void FD_SET(int fd, fd_set* set) override;
    int FD_ISSET(int fd, fd_set* set) override;

private:
    CWQSSocketMac m_cSocket;
};

// Common ground of the three dongle channel adapters: they hand out a dummy
// descriptor, ignore the descriptors they are given and answer the calls
// that have no meaning on a dongle channel with fixed results.
class LUMORA_EXPORT CWQSSocketDongleBase : public CWQSSocketWrapping {
public:
    // The descriptor every adapter's socket() and accept() hand out.
    static constexpr int kDummyDescriptor = 1;

    explicit CWQSSocketDongleBase(CMartenDongle* dongle) : CWQSSocketWrapping(dongle) {}

    int socket(int, int, int) override { return kDummyDescriptor; }
    int shutdown(int, int) override { return 0; }
    int ioctlsocket(int, long, unsigned long*) override { return 0; }
    int setsockopt(int, int, int, const char*, int) override { return 0; }
    int getsockopt(int, int, int, char*, unsigned int*) override { return 0; }
    int accept(int, sockaddr*, int*) override { return kDummyDescriptor; }
    int bind(int, const sockaddr*, int) override { return 0; }
    int listen(int, int) override { return 0; }
    int recvfrom(int, char*, int length, int, sockaddr*, int*) override { return length; }
    int sendto(int, const char*, int length, int, const sockaddr*, int) override { return length; }
    bool SetMulticast(int, bool, CIPAddress&, CIPAddress&, CIPAddress&, unsigned short) override { return true; }
    void ConnectNonBlockMode() override {}
    int fcntl(int fd, int command, ...) override;
    void FD_ZERO(fd_set*) override {}
    void FD_SET(int, fd_set*) override {}
};

// The command-protocol control channel of the dongle.
class LUMORA_EXPORT CWQSSocketDongleVask : public CWQSSocketDongleBase {
public:
    explicit CWQSSocketDongleVask(CMartenDongle* dongle) : CWQSSocketDongleBase(dongle) {}

    int closesocket(int fd) override;
    int connect(int fd, const sockaddr* address, int length, encrypt_info* encryption, unsigned char* identifier,
                int identifierLength) override;
    int recv(int fd, char* buffer, int length, int flags) override;
    int send(int fd, const char* data, int length, int flags) override;
    int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, const timeval* timeout) override;
    int GetLastError() override;
    int FD_ISSET(int fd, fd_set* set) override;
};

// The picture channel of the dongle.
class LUMORA_EXPORT CWQSSocketDonglePconImage : public CWQSSocketDongleBase {
public:
    explicit CWQSSocketDonglePconImage(CMartenDongle* dongle) : CWQSSocketDongleBase(dongle) {}

    int closesocket(int fd) override;
    int connect(int fd, const sockaddr* address, int length, encrypt_info* encryption, unsigned char* identifier,
                int identifierLength) override;
    int recv(int, char*, int length, int) override { return length; }
    int send(int fd, const char* data, int length, int flags) override;
    int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, const timeval* timeout) override;
    int GetLastError() override;
    int FD_ISSET(int, fd_set*) override { return 1; }
};

// The audio channel of the dongle: it only opens and closes the channel;
// audio data reaches the dongle through the link's audio control.
class LUMORA_EXPORT CWQSSocketDonglePconAudio : public CWQSSocketDongleBase {
public:
    explicit CWQSSocketDonglePconAudio(CMartenDongle* dongle) : CWQSSocketDongleBase(dongle) {}

    int closesocket(int fd) override;
    int connect(int fd, const sockaddr* address, int length, encrypt_info* encryption, unsigned char* identifier,
                int identifierLength) override;
    int recv(int, char*, int length, int) override { return length; }
    int send(int, const char*, int length, int) override { return length; }
    int select(int, fd_set*, fd_set*, fd_set*, const timeval*) override { return 1; }
    int GetLastError() override;
    int FD_ISSET(int, fd_set*) override { return 1; }
};

// Test-only seam: while a factory is installed, Create asks it for the
// implementation of every network (non-dongle) socket; a factory answering
// null leaves the real one. Tests hand out implementations that wrap
// CWQSSocketNormal to count calls, shorten reads and writes and inject
// errors. The caller keeps the factory alive while it is installed.
class LUMORA_EXPORT WqsSocketFactoryForTesting {
public:
    virtual ~WqsSocketFactoryForTesting();
    virtual CWQSSocketWrapping* MakeNetworkSocket(WQS_PROTOCOL protocol) = 0;
};

// Installs a factory (null restores the real sockets).
LUMORA_EXPORT void InstallSocketForTesting(WqsSocketFactoryForTesting* factory);
