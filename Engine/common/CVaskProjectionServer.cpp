#include "Engine/common/CVaskProjectionServer.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>

#include "Engine/Mac/CommonMac/CWQSSocketMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/CVaskProjectionServerTRV.h"
#include "Engine/common/CVaskProjectionServerTRV10.h"
#include "Engine/common/ChannelLog.h"

// The run and kill flags of every server.
static LUMORA_SYNCRO_MUTEX(sSYNCRO_PROJECTIONSERVER);

CVaskProjectionServer* CVaskProjectionServer::CreateVaskProjectionServer(int applicationType)
{
    switch (applicationType) {
    case kApplicationTypeTRV: return new CVaskProjectionServerTRV();
    case kApplicationTypeTRV10: return new CVaskProjectionServerTRV10();
    default: return nullptr;
    }
}

CVaskProjectionServer::CVaskProjectionServer() = default;

CVaskProjectionServer::~CVaskProjectionServer()
{
    EndServer();
}

int CVaskProjectionServer::Setup(CIPAddress& localAddress, int port, IProjectionServerManager* manager)
{
    m_cLocalAddress = localAddress;
    m_nPort = port;
    m_pManager = manager;
    std::lock_guard lock(m_listMutex);
    m_clientList.clear();
    return 0;
}

void CVaskProjectionServer::AddVaskProjectionClient(CVaskProjectionClient* client)
{
    std::lock_guard lock(m_listMutex);
    m_clientList.push_back(client);
}

size_t CVaskProjectionServer::GetClientCountForTesting()
{
    std::lock_guard lock(m_listMutex);
    return m_clientList.size();
}

std::list<CVaskProjectionClient*>::iterator
CVaskProjectionServer::RemoveClient(std::list<CVaskProjectionClient*>::iterator it)
{
    std::lock_guard lock(m_listMutex);
    return m_clientList.erase(it);
}

void CVaskProjectionServer::SetUsePassPhrase(const wchar_t* passPhrase, bool use)
{
    std::memset(m_wszPassPhrase, 0, sizeof m_wszPassPhrase);
    if (passPhrase) {
        for (int i = 0; i < kPassPhraseLength - 1 && passPhrase[i] != 0; ++i)
            m_wszPassPhrase[i] = passPhrase[i];
    }
    m_bUsePassPhrase = use;
}

void CVaskProjectionServer::GetPassPhrase(wchar_t* out) const
{
    std::memcpy(out, m_wszPassPhrase, sizeof m_wszPassPhrase);
}

int CVaskProjectionServer::StartServer()
{
    if (CreateThread(0, this) != 0) {
        ControllerLog(L"%ls. %ld CreateThread failed", LOG_AT(L"CVaskProjectionServer::StartServer()"));
        return -1;
    }
    int counter = kStartWaitCount;
    while (!IsRunThread()) {
        --counter;
        if (counter <= 0)
            break;
        CToolMac::Sleep(kPollMs);
    }
    return 0;
}

int CVaskProjectionServer::EndServer()
{
    if (IsRunThread()) {
        SetKillFlg(true);
        while (IsRunThread())
            CToolMac::Sleep(kPollMs);
    }
    CToolMac::Sleep(kPollMs);
    DeleteThread();
    std::lock_guard lock(m_listMutex);
    m_clientList.clear();
    return 0;
}

bool CVaskProjectionServer::IsRunThread()
{
    CStLock lock(&sSYNCRO_PROJECTIONSERVER, true);
    return m_bRunThread;
}

void CVaskProjectionServer::SetRunThread(bool run)
{
    CStLock lock(&sSYNCRO_PROJECTIONSERVER, true);
    m_bRunThread = run;
}

bool CVaskProjectionServer::GetKillFlg()
{
    CStLock lock(&sSYNCRO_PROJECTIONSERVER, true);
    return m_bKillFlg;
}

void CVaskProjectionServer::SetKillFlg(bool kill)
{
    CStLock lock(&sSYNCRO_PROJECTIONSERVER, true);
    m_bKillFlg = kill;
}

bool CVaskProjectionServer::StillRunning()
{
    if (!IsRunThread())
        return false;
    ControllerLog(L"DisconnectCheck: Server(%p) is running", static_cast<void*>(this));
    return true;
}

int CVaskProjectionServer::SetWQSServerSockOptions(int descriptor, int timeoutMs)
{
    CWQSSocketMac socket;
    const int on = 1;
    if (socket.setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return -1;
    timeval timeout{};
    timeout.tv_sec = 0;
    timeout.tv_usec = static_cast<suseconds_t>(timeoutMs) * 1000;
    if (socket.setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                          sizeof timeout) != 0)
        return -3;
    if (socket.setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return -4;
    return 0;
}

int CVaskProjectionServer::ErrorProcessCommon(bool reconnecting, int errorCode, SetErrorFunction setError)
{
    int result = 0;
    for (CVaskProjectionClient* client : m_clientList) {
        auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(client);
        if (!network)
            continue;
        if (!reconnecting) {
            ControllerLog(L"%ls. %ld Set SSID Error.", LOG_AT(L"CVaskProjectionServer::ErrorProcess()"));
            setError(client, errorCode);
        } else if (network->GetRetryConnectingFlg()) {
            if (network->IsEnableToReconnect()) {
                ControllerLog(L"%ls. %ld Reconnecting", LOG_AT(L"CVaskProjectionServer::ErrorProcess()"));
                result = 1;
            } else {
                setError(client, errorCode);
            }
        }
    }
    return result;
}
