#pragma once
// Searches one projector address over TCP on behalf of a search client:
// connects, sends the unicast search command 2 and hands every reply message
// to the client's parser until one completes the projector's information.
// Failed attempts are retried every 200 ms until the thread is stopped.
#include <atomic>
#include <cstddef>

#include "Engine/common/CIPAddress.h"
#include "Engine/common/CVaskTcpThreadBase.h"
#include "Base/LumoraExport.h"

class CVaskClient;
class CMartenDongle;
class CWQSSocketWrapping;

class LUMORA_EXPORT CVaskSearchTcpThread : public CVaskTcpThreadBase {
public:
    // Progress of the current attempt.
    static constexpr int kStatusMade = 0;
    static constexpr int kStatusConnecting = 1;
    static constexpr int kStatusConnected = 2;
    static constexpr int kStatusWaitingReply = 3;
    static constexpr int kStatusComplete = 4;

    // Results of one attempt that are not the connection recipe's.
    static constexpr int kResultComplete = 0;
    static constexpr int kResultCancelled = 1;
    static constexpr int kResultReadFailed = -13;

    static constexpr int kReceiveBufferSize = 8192;
    static constexpr int kHeaderSize = 20;
    static constexpr int kMaxBody = kReceiveBufferSize - kHeaderSize;   // 8172
    static constexpr unsigned int kRetryMs = 200;
    static constexpr unsigned int kIdleMs = 10;
    static constexpr int kReadSelectUs = 10000;

    explicit CVaskSearchTcpThread(CVaskClient* client);
    ~CVaskSearchTcpThread() override;

    int StartSearch(CIPAddress& local, CIPAddress& target, int port, int connectType, CMartenDongle* dongle);
    int EndSearch();
    bool IsConnectSuccess() const { return m_nConnectStatus.load() > kStatusConnecting; }
    int GetConnectStatus() const { return m_nConnectStatus.load(); }

    int Run(void* parameter) override;
    int Search();
    // One read step: 2 the reply completed the projector, 1 bytes or a
    // message were taken (read again at once), 0 nothing yet, -1 failure.
    int ReceiveVaskData(int socket);

private:
    // Reads up to `wanted` more bytes into the receive buffer.
    int ReadMore(CWQSSocketWrapping* socket, int fd, int wanted);

    CVaskClient* m_pcVaskClient;
    std::atomic<int> m_nConnectStatus{kStatusMade};

    // A reply may arrive in several pieces: bytes read so far of the message
    // being received stay here between read steps.
    unsigned char m_aucReceive[kReceiveBufferSize] = {};
    int m_nReceived = 0;
};
