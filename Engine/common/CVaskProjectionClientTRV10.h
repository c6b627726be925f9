#pragma once
// The session client of the multi-user generation. It holds its generation's
// reconnect and keep-alive settings; the start-session exchange and the
// message analysis of the generation come with their own work.
#include "Engine/common/CVaskProjectionClientNetwork.h"

class LUMORA_EXPORT CVaskProjectionClientTRV10 : public CVaskProjectionClientNetwork {
public:
    static constexpr int kRetryCountMax = 9;
    static constexpr int kKeepAliveMode = 2;  // e_KeepAlive_TCP_duplex
    static constexpr uint32_t kRetryConnectTimeOutMs = 20000;

    CVaskProjectionClientTRV10();
    ~CVaskProjectionClientTRV10() override;
};
