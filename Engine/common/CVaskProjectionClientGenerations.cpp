#include "Engine/common/CLogManager.h"
#include "Engine/common/CVaskProjectionClientTRV.h"

// Both generations keep application type 3 from the base layer; the
// multi-user generation has its own file.

CVaskProjectionClientTRV::CVaskProjectionClientTRV()
{
    m_nRetryCountMax = kRetryCountMax;
    m_nKeepAliveMode = kKeepAliveMode;
    m_nRetryConnectTimeOut = kRetryConnectTimeOutMs;
}

CVaskProjectionClientTRV::~CVaskProjectionClientTRV()
{
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"CVaskProjectionClientTRV::~CVaskProjectionClientTRV()");
}
