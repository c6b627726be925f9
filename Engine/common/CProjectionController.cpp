#include "Engine/common/CProjectionController.h"

#include <cstring>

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

int CProjectionController::QueueProjectorLog(int subKind, unsigned char* data, int length)
{
    constexpr int kUploadRefused = -1002;
    CHttpCommunicationMgr* uploader = m_pHttpCommunicationMgr.load();
    if (!uploader)
        return kUploadRefused;
    _HTTP_SEND_DATA_INFO item{};
    item.nKind = 0; // projector log
    item.nSubKind = subKind;
    item.nFlag = 1;
    item.pData = data;
    item.nLength = length;
    return uploader->AddSendData(&item) ? 0 : kUploadRefused;
}

int CProjectionController::SendProjectorStatusLog(unsigned char* data, int length)
{
    return QueueProjectorLog(kUploadStatusLog, data, length);
}

int CProjectionController::SendProjectorConfigLog(unsigned char* data, int length)
{
    return QueueProjectorLog(kUploadConfigLog, data, length);
}
