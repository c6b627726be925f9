#pragma once
// The connect-sequence server of the multi-user generation: its thread body
// steps the multi-user clients of one interface through the manager's
// connect status and dispatches every message received on their control
// sockets.
#include "Engine/common/CVaskProjectionServer.h"

class LUMORA_EXPORT CVaskProjectionServerTRV10 : public CVaskProjectionServerNetwork {
public:
    static constexpr unsigned int kSelectMs = 50;
    static constexpr uint64_t kReplyTimeoutMs = 10000;
    static constexpr uint64_t kReconnectStartWaitMs = 5000;
    static constexpr int kJoinFailed = -302;

    CVaskProjectionServerTRV10() = default;
    ~CVaskProjectionServerTRV10() override;

    int Run(void* parameter) override;

    // The wait for a reply of the session start: the performance setting
    // ReplyTimeout when one is set, else kReplyTimeoutMs.
    static uint64_t ReplyTimeoutMs();

    // The manager when it is the multi-user generation's; else null.
    IProjectionServerManager* GetProjectorManagerTRV10();
    // The failure of a network join applied to the clients; 1 when some
    // client may still reconnect.
    int ErrorProcess(bool reconnecting, int errorCode);

private:
    // The network join of status 1 and 5: 0 joined (or nothing to join),
    // 1 retry on a later pass, -1 end the loop.
    int JoinNetwork(bool reconnecting);
    // The client steps of status 2, 3 and 6.
    void StepClients(int status);
};
