#pragma once
// The session client of the older generation. It holds its generation's
// reconnect and keep-alive settings; the start-session exchange and the
// message analysis of the generation come with their own work.
#include "Engine/common/CVaskProjectionClientNetwork.h"

class LUMORA_EXPORT CVaskProjectionClientTRV : public CVaskProjectionClientNetwork {
public:
    static constexpr int kRetryCountMax = 3;
    static constexpr int kKeepAliveMode = 1;  // e_KeepAlive_UDP
    static constexpr uint32_t kRetryConnectTimeOutMs = 30000;

    CVaskProjectionClientTRV();
    ~CVaskProjectionClientTRV() override;
};
