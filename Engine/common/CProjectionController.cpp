#include "Engine/common/CProjectionController.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "Engine/common/CLogManager.h"
#include "Platform/System/SleepWatcher.h"

#include "Engine/Mac/CommonMac/CHttpCommunicationMgr.h"

void CProjectionController::SetEngineCallback(ProjectionEngineCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_pCallback = callback;
    m_pCallbackContext = context;
}

int CProjectionController::CallbackMessage(int code, void* data, int size)
{
    ProjectionEngineCallback callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = m_pCallback;
        context = m_pCallbackContext;
    }
    // Called without the lock: the engine may call back into the controller.
    return callback ? callback(context, code, data, size) : 0;
}

bool CProjectionController::IsMartenMode()
{
    return m_nConnectKind == 3 || m_nConnectKind == 4;
}

void CProjectionController::SetClientIdentifier(const char* identifier)
{
    std::memset(m_szClientIdentifier, 0, sizeof m_szClientIdentifier);
    if (identifier)
        std::strncpy(m_szClientIdentifier, identifier, sizeof m_szClientIdentifier - 1);
}

void CProjectionController::GetAppVersionInfo(char* version)
{
    if (version)
        std::memcpy(version, m_szClientIdentifier, sizeof m_szClientIdentifier);
}

int CProjectionController::SendProjectorStatusLog(unsigned char* data, int length)
{
    return QueueProjectorLog(kUploadStatusLog, data, length);
}

int CProjectionController::SendProjectorConfigLog(unsigned char* data, int length)
{
    return QueueProjectorLog(kUploadConfigLog, data, length);
}

int CProjectionController::QueueProjectorLog(int32_t subKind, unsigned char* data, int length)
{
    _HTTP_SEND_DATA_INFO item{};
    item.nKind = kUploadKindProjectorLog;
    item.nSubKind = subKind;
    item.nFlag = 1;
    item.pData = data;
    item.nLength = length;
    return m_cHttpCommunicationMgr.AddSendData(&item) ? 0 : -1002;
}

// ---------------------------------------------------------------- sleep monitor

namespace {

template <typename... Arguments>
void SleepLog(const wchar_t* format, Arguments... arguments)
{
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(format, arguments...);
}

} // namespace

CProjectionController::~CProjectionController() { StopSleepMonitorMac(); }

void CProjectionController::StartSleepMonitorMac()
{
    bool expected = false;
    if (!m_bSleepMonitor.compare_exchange_strong(expected, true))
        return;
    // A thread of an earlier monitor whose registration failed has ended.
    if (m_sleepMonitorThread.joinable())
        m_sleepMonitorThread.join();
    m_sleepMonitorThread = std::thread([this] { SleepMonitor(); });
}

void CProjectionController::StopSleepMonitorMac()
{
    if (!m_bSleepMonitor.exchange(false))
        return;
    if (m_sleepMonitorThread.joinable())
        m_sleepMonitorThread.join();
}

void CProjectionController::SleepMonitor()
{
    std::unique_ptr<lumora::platform::SleepWatcher> watcher = lumora::platform::CreateSleepWatcher();
    const bool registered = watcher && watcher->Register([this] {
        PowerCallback(this, 0, kMessageSystemWillSleep, nullptr);
    });
    if (!registered) {
        SleepLog(L"%ls. %ld. Failed to register for power notifications\n", L"CProjectionController::SleepMonitor",
                 static_cast<long>(__LINE__));
        return;
    }
    while (m_bSleepMonitor.load())
        watcher->RunFor(std::chrono::seconds(1));
}

void CProjectionController::PowerCallback(void* context, unsigned int, unsigned int messageType, void*)
{
    auto* controller = static_cast<CProjectionController*>(context);
    if (!controller || messageType != kMessageSystemWillSleep)
        return;
    if (ISessionProjectorManager* manager = controller->m_pProjectorManager.load())
        manager->NotifySuspendOS();
}
