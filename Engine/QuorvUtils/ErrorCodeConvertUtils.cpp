/*
 * Maps engine error codes onto the listeners' reason values by fixed tables. Any code not listed
 * becomes QU_CONNECT_FAILED_OTHER or QU_DISCONNECT_NONE.
 */
#include "Engine/QuorvUtils/ErrorCodeConvertUtils.h"

#include "Engine/QuorvUtils/QuorvUtils.h"

int ErrorCodeConvertUtils::ConvertToConnectFailedReason(int code)
{
    switch (code) {
    case -419:
        return QU_CONNECT_FAILED_VERSION_ERROR;
    case -402:
        return QU_CONNECT_FAILED_ILLEGAL_KEYWORD;
    default:
        return QU_CONNECT_FAILED_OTHER;
    }
}

int ErrorCodeConvertUtils::ConvertToDisconnectReason(int code)
{
    switch (code) {
    case -421:
    case -406:
        return QU_DISCONNECT_NETWORK_ERROR;
    case -403:
        return QU_DISCONNECT_PJ_POWER_OFF;
    case -401: case -402: case -404: case -405: case -408: case -409: case -411:
    case -424: case -426: case -430: case -438: case -439: case -440:
        return QU_DISCONNECT_OTHER;
    default:
        return QU_DISCONNECT_NONE;
    }
}

bool ErrorCodeConvertUtils::IsNetworkError(int code)
{
    // Matches the two codes that ConvertToDisconnectReason turns into QU_DISCONNECT_NETWORK_ERROR,
    // so the two lists must change together.
    return code == -421 || code == -406;
}
