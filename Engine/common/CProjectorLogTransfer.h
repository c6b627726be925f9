#pragma once
// The projector-log exchange of the multi-user manager: the result of the log
// request (290), the log data in numbered blocks (291), their reassembly,
// and the hand-over of the gzip-compressed status and configuration logs to
// the projection controller for upload. The manager owns one, next to its
// projector-log manager, and calls it from the connect-sequence server thread
// under the locks it holds for these messages; this class takes none.
#include <cstdint>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/CUserInfoList.h"
#include "Engine/common/VaskExtParam.h"
#include "Engine/common/VaskReceivedRecords.h"

class CProjectionController;
class CProjectorLogManager;
class ISessionProjector;

class LUMORA_EXPORT CProjectorLogTransfer {
public:
    // Neither is owned; the controller may be set later.
    explicit CProjectorLogTransfer(CProjectorLogManager& logManager, CProjectionController* controller = nullptr);

    void SetProjectionController(CProjectionController* controller) { m_pController = controller; }
    // Largest total size a transfer may announce (default: the
    // share-information cap).
    void SetMaxLogSize(uint32_t bytes) { m_unMaxLogSize = bytes; }

    // 290: 0, or -1001 when the projector reports -1 (the transfer is
    // cleared); -5 without a record.
    int AnalysisReplyProjectorLogs(ISessionProjector* projector, vask_records::e_command_reply_projector_logs* record);
    // 291: 0 while blocks are missing, the upload's result once the last
    // block is in, or an error (-5, -6, -2, -1001, -1002).
    int AnalysisProjectorLogs(ISessionProjector* projector, vask_records::e_command_send_projector_logs* record,
                              VASK_OCTET_STRING* octets);

    // 0, -1 (no memory) or -2 (a block that neither starts nor continues).
    int InitializeProjectorLogData(uint32_t totalSize, uint32_t totalBlock, uint32_t blockNo);
    // Builds both logs from the complete reply and hands them over, status
    // first; -2 on a compression failure, else the controller's last result.
    int SendProjectorLogs();
    // The receive state; with `all` also the complete reply.
    void ClearProjectorLogInfo(bool all);

    // State, for the manager's own queries and for tests.
    uint32_t GetRecvSize() const { return m_unPJLogRecvSize; }
    uint32_t GetTotalSize() const { return m_unPJLogTotalSize; }
    uint32_t GetLastBlockNo() const { return m_unPJLogLastBlockNo; }
    uint32_t GetTotalBlock() const { return m_unPJLogTotalBlock; }
    bool IsReceiving() const { return m_bPJLogReceiving; }
    bool IsReplyReady() const { return m_bPJLogReplyReady; }
    int GetReplySize() const { return m_nPJLogReplySize; }
    int GetResultReplyPJLog() const { return m_nResultReplyPJLog; }

private:
    // Ends a transfer that cannot complete, so the next block 1 starts anew.
    void AbandonTransfer();

    CProjectorLogManager& m_rLogManager;
    CProjectionController* m_pController;
    uint32_t m_unMaxLogSize = kDefaultMaxShareInformationSize;

    uint32_t m_unPJLogRecvSize = 0;
    uint32_t m_unPJLogTotalSize = 0;
    uint32_t m_unPJLogLastBlockNo = 0;
    uint32_t m_unPJLogTotalBlock = 0;
    bool m_bPJLogReceiving = false;
    std::vector<unsigned char> m_pucPJLogBuf;
    bool m_bHasPJLogBuf = false;
    bool m_bPJLogReplyReady = false;
    std::vector<unsigned char> m_pucPJLogReplyData;
    int m_nPJLogReplySize = 0;
    int m_nResultReplyPJLog = 0;
};
