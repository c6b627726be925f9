#pragma once
// Clears the engine's search targets, adds one target and starts the search.
// Each operation returns the engine's code, 0 on success.
#include "Engine/QuorvUtils/QuorvUtils.h"

class CQuorvUtils;

class SearchUseCase {
public:
    explicit SearchUseCase(CQuorvUtils& facade) : m_facade(facade) {}

    int DeleteSearchProjector();
    int StartAutoSearch(bool onlyManualSearch);
    // The address has at most 45 characters (the facade checks it).
    int StartManualSearch(const wchar_t* ipAddress);
    int StartConnectPreSearch(const _PjInfo* pjInfo, const _ConnectPreSearchInfo* preSearchInfo);
    int AddSearchProjector(const wchar_t* ipAddress);
    int AddSearchProjector(const _PjInfo* pjInfo, const _ConnectPreSearchInfo* preSearchInfo);

private:
    int StartSearchProjector(bool onlyManualSearch);

    CQuorvUtils& m_facade;
};
