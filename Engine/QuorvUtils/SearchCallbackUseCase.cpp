/*
 * Turns the engine's search events into listener calls and keeps one _PjInfo per projector id.
 * OnReceivedEngineSearchPjCallback sends an end event to OnSearchEnd, which maps the engine code
 * to a QuorvUtilsSearchResult. It sends a found event to OnFound, which checks the record,
 * refreshes the kept copy through KeepRecord under the facade's data lock, and passes the listener
 * a pointer to that copy. Other events are only logged. DeletePjInfo and DeleteAllPjInfo drop kept
 * records under the same lock.
 */
#include "Engine/QuorvUtils/SearchCallbackUseCase.h"

#include <cstring>
#include <cwchar>
#include <mutex>

#include "Engine/QuorvUtils/CQuorvUtils.h"
#include "Engine/QuorvUtils/FacadeLog.h"
#include "Engine/QuorvUtils/StructConverter.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/NetworkManagerConstants.h"
#include "Engine/common/TRVEngineSearchRetInfo.h"

namespace {

constexpr const wchar_t* kSearchCallbackFunction = L"SearchCallbackUseCase::OnReceivedEngineSearchPjCallback()";

template <size_t N>
int TextLength(const wchar_t (&text)[N])
{
    // The length is capped at N, so a %.*ls print never reads past an array that has no
    // terminator.
    return static_cast<int>(wcsnlen(text, N));
}

} // namespace

int SearchCallbackUseCase::ToSearchResult(int code)
{
    switch (code) {
    case -326:
        return QU_SEARCH_ERROR_CHANGE_SSID;
    case -307:
    case -201:
        return QU_SEARCH_ERROR_NIC_NOT_FOUND;
    default:
        // Any code not listed, 0 included, is reported as success.
        return QU_SEARCH_SUCCESS;
    }
}

void SearchCallbackUseCase::OnReceivedEngineSearchPjCallback(int event, const void* data)
{
    QU_UILOG(L"%ls Cmd:%d", kSearchCallbackFunction, event);
    if (event == SEARCH_EVENT_END)
        OnSearchEnd(data);
    else if (event == SEARCH_EVENT_FOUND)
        OnFound(data);
}

void SearchCallbackUseCase::OnSearchEnd(const void* data)
{
    // With no data the code stays 0, so the listener gets QU_SEARCH_SUCCESS.
    int code = 0;
    // memcpy reads the int without assuming the engine's pointer is aligned.
    if (data)
        std::memcpy(&code, data, sizeof code);
    const int result = ToSearchResult(code);
    QU_UILOG(L"%ls SearchEnd!(Result:%d, Detail:%d)", kSearchCallbackFunction, result, code);
    if (!m_facade.Listeners().Call(ListenerSlots::kSearch, &ListenerSlots::Set::searchEnd, result))
        QU_UILOG(L"%ls Not Callback!!", kSearchCallbackFunction);
}

void SearchCallbackUseCase::OnFound(const void* data)
{
    if (!data) {
        QU_UILOG(L"%ls no record", kSearchCallbackFunction);
        return;
    }
    const auto* record = static_cast<const _TRVENGINE_SEARCHPRJ_RETINFO*>(data);
    uint32_t size = 0;
    // The record's first four bytes hold its size; it is copied out rather than read through the
    // cast pointer.
    std::memcpy(&size, data, sizeof size);
    // Records shorter than the known layout are dropped before any field past the size is read.
    if (size < _TRVENGINE_SEARCHPRJ_RETINFO::kSize) {
        QU_UILOG(L"%ls short record (%u bytes)", kSearchCallbackFunction, size);
        return;
    }
    if (record->nStatus == kProjectorStatusNone || record->nStatus == kProjectorStatusSearch) {
        QU_UILOG(L"%ls Not Found Status(id:%d)", kSearchCallbackFunction, record->nProjectorID);
        return;
    }

    std::shared_ptr<_PjInfo> kept;
    {
        // The lock covers only KeepRecord. The log and the listener run after it is released, so a
        // listener can call DeletePjInfo, which takes this same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_facade.DataLock());
        kept = KeepRecord(record, record->nProjectorID);
    }
    QU_UILOG(L"%ls ID:%d, Name:%.*ls, IP:%.*ls, SSID:%.*ls, Status:%d, Security:%d, NeedKeyword:%d, Manual:%d, "
             L"Easy:%d, Wireless:%d, OtherApp:%d, RWDVersion:%d",
             kSearchCallbackFunction, kept->id, TextLength(kept->name), kept->name, TextLength(kept->ipAddress), kept->ipAddress,
             TextLength(kept->ssid), kept->ssid, kept->pjStatus, kept->securityType, kept->needKeyword,
             kept->isFindManualMode, kept->isFindEasyMode, kept->bNetworkPathWireless, kept->otherAppInfo,
             kept->nRWDVersion);
    // kept holds a reference until this returns, so the record outlives the listener call even if
    // it is deleted meanwhile.
    if (!m_facade.Listeners().Call(ListenerSlots::kSearch, &ListenerSlots::Set::searchPjInfo, kept.get()))
        QU_UILOG(L"%ls Not Callback!!", kSearchCallbackFunction);
}

std::shared_ptr<_PjInfo> SearchCallbackUseCase::KeepRecord(const void* engineRecord, int id)
{
    const auto* source = static_cast<const _TRVENGINE_SEARCHPRJ_RETINFO*>(engineRecord);
    for (auto& candidate : m_records) {
        if (candidate->id != id)
            continue;
        // Only this list holds it: filled in place, so its address stays.
        if (candidate.use_count() > 1)
            candidate = std::make_shared<_PjInfo>();
        StructConverter::convertPjInfo(source, candidate.get());
        return candidate;
    }
    // Zero-filled, so the alignment gaps hold no stale bytes.
    m_records.push_back(std::make_shared<_PjInfo>());
    StructConverter::convertPjInfo(source, m_records.back().get());
    return m_records.back();
}

int SearchCallbackUseCase::DeletePjInfo(const _PjInfo* pjInfo)
{
    if (!pjInfo) {
        QU_UILOG(L"%ls pPjInfo is null", L"SearchCallbackUseCase::DeletePjInfo()");
        return -2;
    }
    // Read under the lock: the caller may pass the kept record itself.
    std::lock_guard<std::mutex> lock(m_facade.DataLock());
    // The id is copied before the erase, because erasing may free the very record pjInfo points
    // to.
    const int id = pjInfo->id;
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        // Ids are unique in the list, so only the first match is erased.
        if ((*it)->id == id) {
            m_records.erase(it);
            return 0;
        }
    }
    // An id with no kept record gives the same -2 as a null pointer.
    return -2;
}

void SearchCallbackUseCase::DeleteAllPjInfo()
{
    std::lock_guard<std::mutex> lock(m_facade.DataLock());
    m_records.clear();
}
