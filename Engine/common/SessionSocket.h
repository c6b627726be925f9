#pragma once
// The socket facade of a session channel: network sockets, or the dongle
// link's channel when the process's dongle object runs in a dongle mode.
#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CWQSSocketWrapping.h"

inline CWQSSocketWrapping* CreateSessionSocket(CWQSSocketWrapping& facade, WQS_PROTOCOL protocol)
{
    CMartenDongle* dongle = CMartenDongle::GetInstance();
    const int connectKind = dongle ? dongle->GetFindMode() : 0;
    if (!facade.Create(connectKind, protocol, dongle))
        return nullptr;
    return facade.GetInstance();
}
