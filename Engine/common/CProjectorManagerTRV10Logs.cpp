// The multi-user manager's side of the projector-log exchange: the query list
// of the log request (289), the request's result (290) and the log blocks
// (291), handed to the log exchange it owns. The exchange builds both logs,
// compresses them and gives them to the projection controller, which queues
// them for the uploader.
#include <utility>

#include "Engine/common/CProjectorLogManager.h"
#include "Engine/common/CProjectorLogTransfer.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CStLock.h"

CProjectorLogTransfer* CProjectorManagerTRV10::ProjectorLogTransfer()
{
    if (!m_pProjectorLogManager)
        m_pProjectorLogManager = std::make_unique<CProjectorLogManager>(m_tProjectorLogCreation);
    if (!m_pProjectorLogTransfer)
        m_pProjectorLogTransfer = std::make_unique<CProjectorLogTransfer>(*m_pProjectorLogManager);
    // The controller is set by Initialize, which may come after the exchange.
    m_pProjectorLogTransfer->SetProjectionController(m_pProjectionController);
    return m_pProjectorLogTransfer.get();
}

void CProjectorManagerTRV10::SetProjectorLogManagerForTesting(std::unique_ptr<CProjectorLogManager> logManager)
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    m_pProjectorLogTransfer.reset();
    m_pProjectorLogManager = std::move(logManager);
}

unsigned char* CProjectorManagerTRV10::GetRequestProjectorLogsExtParamData()
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    ProjectorLogTransfer();
    return m_pProjectorLogManager->GetProjectorLogCommandList();
}

int CProjectorManagerTRV10::GetRequestProjectorLogsExtParamLength()
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    ProjectorLogTransfer();
    return m_pProjectorLogManager->GetSizeOfProjectorLogCommandList();
}

int CProjectorManagerTRV10::AnalysisReplyProjectorLogs(ISessionProjector* projector,
                                                       vask_records::e_command_reply_projector_logs* record)
{
    // The user-list lock as for the other session replies; the exchange's
    // state is also guarded by the share-information lock, since 290 and 291
    // of different projectors may come on different server threads.
    CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    return ProjectorLogTransfer()->AnalysisReplyProjectorLogs(projector, record);
}

int CProjectorManagerTRV10::AnalysisProjectorLogs(ISessionProjector* projector,
                                                  vask_records::e_command_send_projector_logs* record,
                                                  VASK_OCTET_STRING* octets)
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    return ProjectorLogTransfer()->AnalysisProjectorLogs(projector, record, octets);
}

int CProjectorManagerTRV10::InitializeProjectorLogData(uint32_t totalSize, uint32_t totalBlock, uint32_t blockNo)
{
    return ProjectorLogTransfer()->InitializeProjectorLogData(totalSize, totalBlock, blockNo);
}

int CProjectorManagerTRV10::SendProjectorLogs() { return ProjectorLogTransfer()->SendProjectorLogs(); }

bool CProjectorManagerTRV10::IsProjectorLogReceiving()
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    return m_pProjectorLogTransfer && m_pProjectorLogTransfer->IsReceiving();
}

int CProjectorManagerTRV10::GetResultReplyPJLog()
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    return m_pProjectorLogTransfer ? m_pProjectorLogTransfer->GetResultReplyPJLog() : 0;
}
