#pragma once
// Turns the engine's search events into search listener calls and owns the
// kept _PjInfo records, one per projector id. Records are filled, replaced
// and freed under the facade's data lock, and the found listener runs under
// it too, so a record is never freed while a listener reads it.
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

    CQuorvUtils& m_facade;
    std::vector<std::unique_ptr<_PjInfo>> m_records; // guarded by the facade's data lock
};
