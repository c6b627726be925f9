#pragma once
// Turns the engine's search events into search listener calls and owns the
// kept _PjInfo records, one per projector id. The list is changed under the
// facade's data lock; the found listener runs after it is released, holding
// its own share of the record it was given, so a listener may call back
// into the facade (a delete, say) and a record is never freed or rewritten
// while a listener reads it.
#include <memory>
#include <vector>

#include "Engine/QuorvUtils/QuorvUtils.h"

class CQuorvUtils;

class SearchCallbackUseCase {
public:
    explicit SearchCallbackUseCase(CQuorvUtils& facade) : m_facade(facade) {}

    void OnReceivedEngineSearchPjCallback(int event, const void* data);
    // 0 when the kept record with the id of pjInfo was freed; -2 for null or no match.
    int DeletePjInfo(const _PjInfo* pjInfo);
    void DeleteAllPjInfo();

    static int ToSearchResult(int code);

private:
    void OnSearchEnd(const void* data);
    void OnFound(const void* data);
    // The record for the id, filled from the engine's; a new one in place of
    // a kept record some listener still reads. Under the data lock.
    std::shared_ptr<_PjInfo> KeepRecord(const void* engineRecord, int id);

    CQuorvUtils& m_facade;
    std::vector<std::shared_ptr<_PjInfo>> m_records; // guarded by the facade's data lock
};
