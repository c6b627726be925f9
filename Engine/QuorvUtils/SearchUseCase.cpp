/*
 * Each Start operation first clears the engine's search targets and returns that code if it is
 * nonzero. It then adds one target where it has one and starts the search with
 * CQuorvUtils::SearchCallback and the facade as the callback's context, so the engine's search
 * events reach the facade. The two AddSearchProjector overloads fill a zeroed
 * _TRVENGINE_SEARCHPRJ_INFO: one from a typed address, one from a _PjInfo with its
 * _ConnectPreSearchInfo. Every engine call is logged with its return code.
 */
#include "Engine/QuorvUtils/SearchUseCase.h"

#include <cstring>
#include <cwchar>
#include <string.h>

#include "Engine/QuorvUtils/CQuorvUtils.h"
#include "Engine/QuorvUtils/FacadeLog.h"
#include "Engine/QuorvUtils/InternalEngineUtils.h"
#include "Engine/common/IEngine.h"
#include "Engine/common/TRVEngineSearchPrjInfo.h"

namespace {

// The characters before the first terminator, or N when the array holds none. It is used as a
// %.*ls precision so logging never reads past the array: an unterminated wchar_t[33] gives 33.
template <size_t N>
int RequestTextLength(const wchar_t (&text)[N])
{
    return static_cast<int>(wcsnlen(text, N));
}

} // namespace

// The Start operations call this first and stop on a nonzero code, so no search starts over
// targets an earlier search added.
int SearchUseCase::DeleteSearchProjector()
{
    const int result = InternalEngineUtils::Engine()->DeleteSearchProjector(nullptr);
    QU_UILOG(L"%ls DeleteSearchProjector() Ret:%d", L"SearchUseCase::DeleteSearchProjector()", result);
    return result;
}

int SearchUseCase::StartSearchProjector(bool onlyManualSearch)
{
    static const wchar_t* const kFunction = L"SearchUseCase::StartSearchProjector()";
    QU_UILOG(L"%ls call StartSearchProjector()", kFunction);
    const int result = InternalEngineUtils::Engine()->StartSearchProjector(0, onlyManualSearch,
                                                                           &CQuorvUtils::SearchCallback, &m_facade);
    QU_UILOG(L"%ls StartSearchProjector() Ret:%d", kFunction, result);
    return result;
}

int SearchUseCase::StartAutoSearch(bool onlyManualSearch)
{
    const int result = DeleteSearchProjector();
    if (result != 0)
        return result;
    return StartSearchProjector(onlyManualSearch);
}

int SearchUseCase::StartManualSearch(const wchar_t* ipAddress)
{
    const int result = DeleteSearchProjector();
    if (result != 0)
        return result;
    AddSearchProjector(ipAddress);
    return StartSearchProjector(false);
}

int SearchUseCase::StartConnectPreSearch(const _PjInfo* pjInfo, const _ConnectPreSearchInfo* preSearchInfo)
{
    const int result = DeleteSearchProjector();
    if (result != 0)
        return result;
    AddSearchProjector(pjInfo, preSearchInfo);
    return StartSearchProjector(false);
}

int SearchUseCase::AddSearchProjector(const wchar_t* ipAddress)
{
    static const wchar_t* const kFunction = L"SearchUseCase::AddSearchProjector()";
    _TRVENGINE_SEARCHPRJ_INFO info{};
    info.nSize = _TRVENGINE_SEARCHPRJ_INFO::kSize;
    // At most kSearchPrjAddressLength - 1 characters are copied. Every element after them stays
    // zero from info{}, which terminates a shorter address.
    const size_t length = wcsnlen(ipAddress, kSearchPrjAddressLength - 1);
    std::wmemcpy(info.szIPAddress, ipAddress, length);
    info.nUsbKeyIndex = 1; // a manual target
    info.nProjectorID = -1;
    QU_UILOG(L"%ls call AddSearchProjector(IPAddr:%ls)", kFunction, info.szIPAddress);
    const int result = InternalEngineUtils::Engine()->AddSearchProjector(&info);
    QU_UILOG(L"%ls AddSearchProjector() Ret:%d", kFunction, result);
    return result;
}

int SearchUseCase::AddSearchProjector(const _PjInfo* pjInfo, const _ConnectPreSearchInfo* preSearchInfo)
{
    static const wchar_t* const kFunction = L"SearchUseCase::AddSearchProjector()";
    _TRVENGINE_SEARCHPRJ_INFO info{};
    info.nSize = _TRVENGINE_SEARCHPRJ_INFO::kSize;
    static_assert(sizeof info.szPassPhrase == sizeof preSearchInfo->wszPassPhrase);
    // The static_assert stops the build if the two array sizes ever differ, so this whole-array
    // copy can't run past either side.
    std::memcpy(info.szPassPhrase, preSearchInfo->wszPassPhrase, sizeof info.szPassPhrase);
    // Any nonzero flag becomes 1. Likewise, only QU_CONNECT_MODE_EASY gives nConnectMode 1 and
    // every other mode gives 0.
    info.bKeepPassPhrase = preSearchInfo->bSavePassPhrase != 0 ? 1 : 0;
    info.nUsbKeyIndex = 0; // an access-point target
    info.nProjectorID = pjInfo->id;
    info.nConnectMode = preSearchInfo->connectMode == QU_CONNECT_MODE_EASY ? 1 : 0;
    QU_UILOG(L"%ls call AddSearchProjector(ID:%d, SSID:%.*ls, Name:%.*ls)", kFunction, pjInfo->id,
             RequestTextLength(pjInfo->ssid), pjInfo->ssid, RequestTextLength(pjInfo->name), pjInfo->name);
    const int result = InternalEngineUtils::Engine()->AddSearchProjector(&info);
    // The passphrase copy on the stack is wiped once the engine call returns. Unlike memset,
    // explicit_bzero is not dropped as a store to a dead variable.
    explicit_bzero(info.szPassPhrase, sizeof info.szPassPhrase);
    QU_UILOG(L"%ls AddSearchProjector() Ret:%d", kFunction, result);
    return result;
}
