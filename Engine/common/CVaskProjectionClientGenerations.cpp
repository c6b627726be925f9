#include "Engine/common/CLogManager.h"
#include "Engine/common/CVaskProjectionClientTRV.h"

// Both generations keep application type 3 from the base layer; the
// multi-user generation has its own file.

CVaskProjectionClientTRV::CVaskProjectionClientTRV()
    : CVaskProjectionClientNetwork({kRetryCountMax, kKeepAliveMode, kRetryConnectTimeOutMs})
{
}

CVaskProjectionClientTRV::~CVaskProjectionClientTRV()
{
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"CVaskProjectionClientTRV::~CVaskProjectionClientTRV()");
}
