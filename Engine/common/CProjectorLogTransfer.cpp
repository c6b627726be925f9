/*
 * Reassembles a projector log that arrives as numbered blocks, then hands the complete log on for
 * upload. AnalysisReplyProjectorLogs stores the projector's result code, and that code gates every
 * later block. AnalysisProjectorLogs validates each block and lets InitializeProjectorLogData
 * start a transfer on block 1. It then copies the blocks in strict sequence into m_pucPJLogBuf.
 * When the announced total is reached, it moves the buffer into the reply data and calls
 * SendProjectorLogs, which compresses the status and configuration logs and sends each through the
 * controller. An inconsistent block ends the transfer through AbandonTransfer, so only a new block
 * 1 can restart it.
 */
#include "Engine/common/CProjectorLogTransfer.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <new>

#include "Engine/common/CCompressGzip.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorLogManager.h"
#include "Engine/common/ChannelLog.h"

namespace {

// Sizes and results only: the logs' contents stay out of the log file.

constexpr wchar_t kReply[] = L"CProjectorManagerTRV10::AnalysisReplyProjectorLogs()";
constexpr wchar_t kBlocks[] = L"CProjectorManagerTRV10::AnalysisProjectorLogs()";
constexpr wchar_t kInitializeLogData[] = L"CProjectorManagerTRV10::InitializeProjectorLogData()";
constexpr wchar_t kSend[] = L"CProjectorManagerTRV10::SendProjectorLogs()";

} // namespace

CProjectorLogTransfer::CProjectorLogTransfer(CProjectorLogManager& logManager, CProjectionController* controller)
    : m_rLogManager(logManager), m_pController(controller)
{
}

int CProjectorLogTransfer::AnalysisReplyProjectorLogs(ISessionProjector*,
                                                      vask_records::e_command_reply_projector_logs* record)
{
    ControllerLog(L"%ls. %ld. Start", LOG_AT(kReply));
    if (!record)
        return -5;
    int result = 0;
    // The code stays until the next reply record arrives. Any negative value, not only -1, makes
    // later blocks fail with -1001. Before any reply it is 0, so blocks are accepted.
    m_nResultReplyPJLog = static_cast<int32_t>(record->word1);
    if (m_nResultReplyPJLog == -1) {
        ControllerLog(L"%ls. %ld. m_nResultReplyPJLog is error", LOG_AT(kReply));
        AbandonTransfer();
        result = -1001;
    }
    ControllerLog(L"%ls. %ld. End(%d)", LOG_AT(kReply), result);
    return result;
}

int CProjectorLogTransfer::AnalysisProjectorLogs(ISessionProjector* projector,
                                                 vask_records::e_command_send_projector_logs* record,
                                                 VASK_OCTET_STRING* octets)
{
    if (!projector || !record || !octets || !octets->data || octets->length == 0)
        return -5;
    if (m_nResultReplyPJLog < 0) {
        ControllerLog(L"%ls. %ld. m_unResultReplyPJLog is error", LOG_AT(kBlocks));
        AbandonTransfer();
        return -1001;
    }
    const uint32_t totalSize = record->word1;
    const uint32_t totalBlock = record->word2;
    const uint32_t blockNo = record->word3;
    const uint32_t length = octets->length;
    ControllerLog(L"%ls. %ld. Start(%d/%d)", LOG_AT(kBlocks), static_cast<int>(blockNo), static_cast<int>(totalBlock));
    // A record that cannot describe a transfer is refused before anything is
    // allocated for it.
    if (length > totalSize || totalSize == 0 || totalBlock == 0 || totalBlock > totalSize)
        return -5;
    // This returns before InitializeProjectorLogData, so a transfer already in progress keeps its
    // state on -6.
    if (totalSize > m_unMaxLogSize) {
        ControllerLog(L"%ls. %ld. Size Error!!(%u > %u)", LOG_AT(kBlocks), totalSize, m_unMaxLogSize);
        return -6;
    }

    // A -2 becomes -1002 without abandoning the transfer. For example, block 3 repeated after
    // block 3 is refused while the transfer goes on. A -1 (no memory) becomes -6.
    const int started = InitializeProjectorLogData(totalSize, totalBlock, blockNo);
    if (started == -2)
        return -1002;
    if (started == -1)
        return -6;

    // With last block 3, block 4 is copied, while block 5 abandons the whole transfer.
    if (blockNo != m_unPJLogLastBlockNo + 1) {
        AbandonTransfer();
        return -2;
    }
    if (!m_bHasPJLogBuf) {
        ControllerLog(L"%ls. %ld. m_pucDeliveryBuf is NULL", LOG_AT(kBlocks));
        AbandonTransfer();
        return -2;
    }
    // Widening to 64 bits keeps the sum from wrapping. For example, total 1000, 900 received and a
    // 200-byte block gives 1100 > 1000, so the transfer is abandoned before the copy.
    if (uint64_t{m_unPJLogRecvSize} + length > m_unPJLogTotalSize) {
        ControllerLog(L"%ls. %ld. Size Error!!(%d < (%d + %d))", LOG_AT(kBlocks), static_cast<int>(m_unPJLogTotalSize),
            static_cast<int>(m_unPJLogRecvSize), static_cast<int>(length));
        AbandonTransfer();
        return -2;
    }
    std::memcpy(m_pucPJLogBuf.data() + m_unPJLogRecvSize, octets->data, length);
    m_unPJLogLastBlockNo = blockNo;
    m_unPJLogRecvSize += length;
    // Completion is decided by byte count; the stored block total plays no part in it.
    if (m_unPJLogRecvSize < m_unPJLogTotalSize)
        return 0;

    ControllerLog(L"%ls. %ld. RecvEnd!!", LOG_AT(kBlocks));
    // The clear leaves the moved-from vector empty. The reply stays in m_pucPJLogReplyData until
    // ClearProjectorLogInfo(true).
    m_pucPJLogReplyData = std::move(m_pucPJLogBuf);
    m_pucPJLogBuf.clear();
    m_bHasPJLogBuf = false;
    m_nPJLogReplySize = static_cast<int>(m_unPJLogTotalSize);
    m_bPJLogReplyReady = true;
    m_unPJLogRecvSize = 0;
    m_bPJLogReceiving = false;
    return SendProjectorLogs();
}

int CProjectorLogTransfer::InitializeProjectorLogData(uint32_t totalSize, uint32_t totalBlock, uint32_t blockNo)
{
    // A transfer can only begin with block 1. Once receiving, this rejects only block numbers not
    // beyond the last and leaves the exact sequence check to the caller.
    if (!m_bPJLogReceiving) {
        if (blockNo != 1) {
            ControllerLog(L"%ls. %ld. RecvData error!!", LOG_AT(kInitializeLogData));
            return -2;
        }
    } else {
        if (blockNo <= m_unPJLogLastBlockNo) {
            ControllerLog(L"%ls. %ld. RecvData error!!", LOG_AT(kInitializeLogData));
            return -2;
        }
        return 0;
    }
    ControllerLog(L"%ls. %ld. (totalBlock:%d, totalSize:%d)", LOG_AT(kInitializeLogData), static_cast<int>(totalBlock),
        static_cast<int>(totalSize));
    ClearProjectorLogInfo(false);
    try {
        // The buffer is zero-filled to the full announced size up front, so each block is copied
        // at the running offset.
        m_pucPJLogBuf.assign(totalSize, 0);
    } catch (const std::bad_alloc&) {
        ControllerLog(L"%ls. %ld. malloc Error!!", LOG_AT(kInitializeLogData));
        return -1;
    }
    m_bHasPJLogBuf = true;
    m_unPJLogTotalBlock = totalBlock;
    m_unPJLogTotalSize = totalSize;
    m_bPJLogReceiving = true;
    return 0;
}

int CProjectorLogTransfer::SendProjectorLogs()
{
    m_rLogManager.SetProjectorLogCommandReply(m_pucPJLogReplyData.data(), m_nPJLogReplySize);
    struct Upload {
        unsigned char* (CProjectorLogManager::*log)();
        int (CProjectorLogManager::*size)() const;
        int (CProjectionController::*send)(unsigned char*, int);
    };
    const Upload uploads[] = {
        {&CProjectorLogManager::GetProjectorStatusLog, &CProjectorLogManager::GetSizeOfProjectorStatusLog,
         &CProjectionController::SendProjectorStatusLog},
        {&CProjectorLogManager::GetProjectorConfigLog, &CProjectorLogManager::GetSizeOfProjectorConfigLog,
         &CProjectionController::SendProjectorConfigLog},
    };
    int result = 0;
    // Status goes before configuration, and a null or empty log is skipped. The first compression
    // failure, missing controller or failed send stops the loop, so configuration is never sent
    // after a status failure. With both logs skipped the result is 0.
    for (const Upload& upload : uploads) {
        const unsigned char* log = (m_rLogManager.*upload.log)();
        const int size = (m_rLogManager.*upload.size)();
        if (!log || size < 1)
            continue;
        const std::vector<unsigned char> json(log, log + size);
        std::vector<unsigned char> compressed;
        if (CCompressGzip().Compress(json, compressed) != 0) {
            result = -2;
            break;
        }
        if (!m_pController) {
            result = -1;
            break;
        }
        result = (m_pController->*upload.send)(compressed.data(), static_cast<int>(compressed.size()));
        ControllerLog(L"%ls. %ld. Send(%d bytes, %d)", LOG_AT(kSend), static_cast<int>(compressed.size()), result);
        if (result != 0)
            break;
    }
    ControllerLog(L"%ls. %ld. End(%d)", LOG_AT(kSend), result);
    return result;
}

void CProjectorLogTransfer::ClearProjectorLogInfo(bool all)
{
    m_unPJLogRecvSize = 0;
    m_unPJLogTotalSize = 0;
    m_unPJLogLastBlockNo = 0;
    m_unPJLogTotalBlock = 0;
    // Swapping with an empty vector releases the capacity, which clear() alone would keep.
    // m_bPJLogReceiving is left unchanged; AbandonTransfer resets it.
    std::vector<unsigned char>().swap(m_pucPJLogBuf);
    m_bHasPJLogBuf = false;
    if (all) {
        m_bPJLogReplyReady = false;
        std::vector<unsigned char>().swap(m_pucPJLogReplyData);
        m_nPJLogReplySize = 0;
    }
}

void CProjectorLogTransfer::AbandonTransfer()
{
    ClearProjectorLogInfo(false);
    m_bPJLogReceiving = false;
}

