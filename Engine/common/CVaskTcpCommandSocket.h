#pragma once
// One TCP connection attempt of the search and display-keyword threads:
// socket through the facade (network or dongle control channel), non-blocking
// connect with a bounded wait, then one header-only command sent. The socket
// is closed, and its descriptor flags restored, when the object goes away.
#include <functional>
#include <vector>

#include "Engine/common/CIPAddress.h"
#include "Engine/common/CWQSSocketWrapping.h"

class CMartenDongle;

struct VaskTcpRecipe {
    // Results of the failing steps; the two threads number them differently.
    struct Codes {
        int noSocket;
        int receiveTimeout;
        int reuseAddress;
        int noSigPipe;
        int bind;
        int connect;
        int connectWait;
        int commandSize;
        int commandMemory;
        int commandBuild;
        int send;
    };
    const wchar_t* logName;        // first %ls of the log lines
    unsigned int commandId;
    int receiveTimeoutUs;
    bool bindAlways;               // bind even when the local address is invalid
    bool logNoSocket;
    Codes codes;
};

class CVaskTcpCommandSocket {
public:
    static constexpr int kResultCancelled = 1;
    static constexpr int kConnectWaitRounds = 100;
    static constexpr int kConnectWaitStepUs = 100000;

    CVaskTcpCommandSocket(const VaskTcpRecipe& recipe, int connectType, CMartenDongle* dongle);
    ~CVaskTcpCommandSocket();
    CVaskTcpCommandSocket(const CVaskTcpCommandSocket&) = delete;
    CVaskTcpCommandSocket& operator=(const CVaskTcpCommandSocket&) = delete;

    // Steps up to the connection: 0 when connected, kResultCancelled when
    // `killed` said so during the wait, else the recipe's failure code.
    int Connect(CIPAddress& local, CIPAddress& target, int port, const std::function<bool()>& killed);
    // Builds the header-only command with the local address and sends it.
    int SendCommand(CIPAddress& local);

    CWQSSocketWrapping* Socket() { return m_pSocket; }
    int Descriptor() const { return m_fd; }

private:
    const VaskTcpRecipe& m_recipe;
    CWQSSocketWrapping m_facade;
    CWQSSocketWrapping* m_pSocket = nullptr;
    int m_fd = -1;
    int m_savedFlags = -1;
    CIPAddress m_target;
};

// Checks `done` up to `checks` times, sleeping `stepMs` between checks;
// true once it held.
bool VaskPollFor(const std::function<bool()>& done, int checks, unsigned int stepMs);
