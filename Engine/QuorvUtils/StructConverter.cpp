/*
 * Fills a _PjInfo from the engine's search result field by field. Texts go through CopyText, fixed
 * byte arrays are copied whole, and flags are narrowed to 0 or 1. The status is mapped by
 * ConvertStatus when the result was found in manual mode or was replied to; otherwise it is
 * QU_PJ_NEED_PRE_CONNECT_SEARCH.
 */
#include "Engine/QuorvUtils/StructConverter.h"

#include <cstring>

#include "Engine/common/TRVEngineSearchRetInfo.h"

namespace {

// Texts are copied whole; an unterminated source keeps the interface's
// promise of a terminator inside the array by losing its last character.
template <size_t N>
void CopyText(wchar_t (&target)[N], const wchar_t (&source)[N])
{
    // The template takes both arrays at the same N, so copying sizeof target bytes never runs past
    // the source.
    std::memcpy(target, source, sizeof target);
    target[N - 1] = L'\0';
}

} // namespace

void StructConverter::convertPjInfo(const _TRVENGINE_SEARCHPRJ_RETINFO* source, _PjInfo* target)
{
    target->id = source->nProjectorID;
    CopyText(target->ssid, source->szSSID);
    CopyText(target->name, source->szProjectorName);
    CopyText(target->ipAddress, source->szIPAddress);
    std::memcpy(target->uniqInfo, source->ucUniqueInfo, sizeof target->uniqInfo);
    if (source->bFindManualMode || source->bReplied)
        target->pjStatus = ConvertStatus(static_cast<int>(source->nStatus), source->nMultiPCFunction != 0);
    else
        target->pjStatus = QU_PJ_NEED_PRE_CONNECT_SEARCH;
    const int security = static_cast<int>(source->nSecurityType);
    // Only 1 and 2 pass through; 0, 3 or any other value becomes QU_SECURITY_NONE.
    target->securityType = (security == 1 || security == 2) ? security : QU_SECURITY_NONE;
    // Only exactly 1 sets needKeyword, so 2 gives 0, while the flags below take any nonzero value
    // as 1.
    target->needKeyword = source->bNeedKeyword == 1 ? 1 : 0;
    target->isFindManualMode = source->bFindManualMode ? 1 : 0;
    target->isFindEasyMode = source->bFindEasyMode ? 1 : 0;
    target->bNetworkPathWireless = source->bNetworkPathWireless ? 1 : 0;
    std::memcpy(target->randomData, source->ucRandomData, sizeof target->randomData);
    target->otherAppInfo = static_cast<int>(source->nOtherAppInfo);
    target->nRWDVersion = static_cast<int>(source->nMultiPCMaxVersion);
}

int StructConverter::ConvertStatus(int status, bool connectable)
{
    int result;
    switch (status) {
    case 1:
        result = QU_PJ_STANDBY;
        break;
    case 4:
        result = QU_PJ_USING;
        break;
    case 5:
        result = QU_PJ_MIRRORING;
        break;
    case 2:
    case 3:
    case 8:
        result = QU_PJ_APP_USING;
        break;
    case 9:
        result = QU_PJ_SEARCH;
        break;
    default:
        result = QU_PJ_NOTHING;
        break;
    }
    // connectable comes from nMultiPCFunction != 0 in convertPjInfo. When it is false, statuses 1
    // to 5 and 8 become QU_PJ_NOT_SUPPORT: status 4 gives QU_PJ_USING when connectable and
    // QU_PJ_NOT_SUPPORT when not. Status 9 stays QU_PJ_SEARCH and 6 stays QU_PJ_NOTHING either
    // way.
    if (!connectable && ((status >= 1 && status <= 5) || status == 8))
        result = QU_PJ_NOT_SUPPORT;
    return result;
}
