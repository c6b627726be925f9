/*
 * Runs connect, disconnect and parameter calls against the engine for the facade. It moves the
 * shared CPjStatus under the facade's data lock: kConnecting on connect and kDisconnecting on
 * disconnect, then kConnected or kIdle when engine events arrive through OnConnected and
 * OnDisconnected. The engine calls themselves are made with the lock released.
 */
#include "Engine/QuorvUtils/ConnectionUseCase.h"

#include <cwchar>
#include <string.h>
#include <mutex>

#include "Engine/QuorvUtils/CQuorvUtils.h"
#include "Engine/QuorvUtils/FacadeLog.h"
#include "Engine/QuorvUtils/InternalEngineUtils.h"
#include "Engine/QuorvUtils/QuorvUtilsParams.h"
#include "Engine/common/EngineRecords.h"
#include "Engine/common/IEngine.h"

namespace {
// The capacity of userName in characters, not bytes.
constexpr size_t kUserNameLength = sizeof(_ConnectInfo::userName) / sizeof(wchar_t);
}

int ConnectionUseCase::Connect(const _PjInfo* pjInfo, const _ConnectInfo* connectInfo,
                               _TRVENGINE_EXTERNAL_BUFFERINFO* buffer)
{
    static const wchar_t* const kFunction = L"ConnectionUseCase::Connect()";
    {
        std::lock_guard<std::mutex> lock(m_facade.DataLock());
        // Connect does not check the current state; its caller does.
        m_facade.Status().m_nState = CPjStatus::kConnecting;
    }
    _TRVENGINE_CONNECTPROJLIST list;
    InternalEngineUtils::CreateConnectPjListIntPtrFrom(&list, pjInfo, 1, connectInfo);
    _TRVENGINE_CONNECTPROJLIST_EX ex;
    InternalEngineUtils::CreateConnectListExPtrFrom(&ex, &list, buffer);
    // A name of the array's full length has no terminator there.
    wchar_t userName[kUserNameLength + 1] = {};
    // wcsnlen caps the copy at the array length, and the extra zeroed slot terminates it, so a
    // name of the full kUserNameLength characters keeps every one of them.
    std::wmemcpy(userName, connectInfo->userName, wcsnlen(connectInfo->userName, kUserNameLength));

    QU_UILOG(L"%ls call ConnectProjector(ID:%d)", kFunction, pjInfo->id);
    const int result = InternalEngineUtils::Engine()->ConnectProjector(&ex, userName);
    // The keyword held in the local list is wiped once the engine call returns, whatever its
    // result. explicit_bzero is not removed by the optimiser.
    explicit_bzero(list.Entries[0].wszKeyword, sizeof list.Entries[0].wszKeyword);
    QU_UILOG(L"%ls ConnectProjector() Ret:%d", kFunction, result);
    // This is the raw engine result; StartConnect folds it to 0 or -1.
    return result;
}

int ConnectionUseCase::Disconnect()
{
    static const wchar_t* const kFunction = L"ConnectionUseCase::Disconnect()";
    {
        std::lock_guard<std::mutex> lock(m_facade.DataLock());
        CPjStatus& status = m_facade.Status();
        QU_UILOG(L"%ls NowStatus:%d", kFunction, status.m_nState);
        // Only a connect in progress or done can be disconnected, and the new state is set before
        // the lock is released.
        if (status.m_nState != CPjStatus::kConnecting && status.m_nState != CPjStatus::kConnected) {
            QU_UILOG(L"%ls Not Connecting...", kFunction);
            return -1;
        }
        status.m_nState = CPjStatus::kDisconnecting;
    }
    QU_UILOG(L"%ls call DisConnectProjector()", kFunction);
    const int result = InternalEngineUtils::Engine()->DisConnectProjector(nullptr, 0);
    QU_UILOG(L"%ls DisConnectProjector() Ret:%d", kFunction, result);
    return result == 0 ? 0 : -1;
}

void ConnectionUseCase::OnConnected()
{
    std::lock_guard<std::mutex> lock(m_facade.DataLock());
    m_facade.Status().m_nState = CPjStatus::kConnected;
}

void ConnectionUseCase::OnDisconnected()
{
    std::lock_guard<std::mutex> lock(m_facade.DataLock());
    m_facade.Status().m_nState = CPjStatus::kIdle;
}

bool ConnectionUseCase::SetParametersInfo(int id, int value)
{
    static const wchar_t* const kFunction = L"ConnectionUseCase::SetParametersInfo()";
    TRVENGINE_PARAMINFO_COMMONDATA block = MakeParamBlock(id, value);
    QU_PJLOG(L"%ls call SetParametersInfo(ID:%d, Value:%d)", kFunction, id, value);
    const int result = InternalEngineUtils::Engine()->SetParametersInfo(id, &block, sizeof block);
    QU_PJLOG(L"%ls SetParametersInfo() Ret:%d", kFunction, result);
    return result == 0;
}

bool ConnectionUseCase::GetParametersInfo(int id, int& value)
{
    static const wchar_t* const kFunction = L"ConnectionUseCase::GetParametersInfo()";
    TRVENGINE_PARAMINFO_COMMONDATA block = MakeParamBlock(id, 0);
    int size = sizeof block;
    QU_PJLOG(L"%ls call GetParametersInfo(ID:%d)", kFunction, id);
    const int result = InternalEngineUtils::Engine()->GetParametersInfo(id, &block, &size);
    QU_PJLOG(L"%ls GetParametersInfo() Ret:%d, Value:%d", kFunction, result, block.nData);
    // On failure value is set to -1 and false is returned.
    value = result == 0 ? block.nData : -1;
    return result == 0;
}
