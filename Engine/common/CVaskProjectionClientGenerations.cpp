#include "Engine/common/CLogManager.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"

// Both generations keep application type 3 from the base layer.

CVaskProjectionClientTRV10::CVaskProjectionClientTRV10()
{
    m_nRetryCountMax = kRetryCountMax;
    m_nKeepAliveMode = kKeepAliveMode;
    m_nRetryConnectTimeOut = kRetryConnectTimeOutMs;
}

CVaskProjectionClientTRV10::~CVaskProjectionClientTRV10()
{
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"CVaskProjectionClientTRV10::~CVaskProjectionClientTRV10()");
}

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
