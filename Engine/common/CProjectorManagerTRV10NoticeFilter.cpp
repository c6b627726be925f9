#include "Engine/common/CProjectorManagerTRV10NoticeFilter.h"
#include "Engine/common/LogSite.h"

#include <cstring>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/INetworkManager.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace {

constexpr wchar_t kCallbackMessage[] = L"CProjectorManagerTRV10::CallbackMessage";

// The notice record's first words, when the record is long enough to hold them.
bool ReadRetInfo(const void* data, int size, int32_t* projectorId, int32_t* retCode)
{
    if (!data || size < static_cast<int>(offsetof(CONNECT_RETINFO, nRetCategory)))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t projector = 0;
    std::memcpy(&projector, bytes + offsetof(CONNECT_RETINFO, nProjectorID), sizeof projector);
    std::memcpy(retCode, bytes + offsetof(CONNECT_RETINFO, nRetCode), sizeof *retCode);
    *projectorId = static_cast<int32_t>(projector);
    return true;
}

} // namespace

int CProjectorManagerTRV10NoticeFilter::CallbackMessage(Host& host, int code, void* data, int size)
{
    int32_t projectorId = 0;
    int32_t retCode = 0;
    const bool hasRetInfo = ReadRetInfo(data, size, &projectorId, &retCode);

    // Status 6 was entered: a layout update of this computer cannot finish.
    if (code == e_ConnectStatusError && hasRetInfo && retCode == ENGINE_ERROR_RECONNECT_START)
        host.ResetUpdateLayoutState();

    const bool passesDisconnect =
        code == e_ConnectFailed && hasRetInfo && retCode == ENGINE_ERROR_DISCONNECT_MYSELFONLY;

    // The close of the whole session passes whatever cause it carries: it is
    // the one end notice of a session, also during a user's disconnect.
    const bool closeOfAll = code == e_ConnectClose && hasRetInfo && projectorId == -1;
    const bool withoutData = code == e_AllThreadsEnded || code == e_DisconnectEnd;
    if (closeOfAll || withoutData) {
        if (!host.HasProjectionController()) {
            ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d", LOG_AT(kCallbackMessage),
                -1);
            return -1;
        }
        return withoutData ? host.ForwardToController(code, nullptr, 0) : host.ForwardToController(code, data, size);
    }

    if (!host.HasProjectionController()) {
        ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d", LOG_AT(kCallbackMessage), -1);
        return -1;
    }

    if (host.IsEndFlg() && !passesDisconnect) {
        ControllerLog(L"%ls. %ld. Now User Disconnecting...", LOG_AT(kCallbackMessage));
        return 0;
    }

    if (code == e_ConnectFailed && hasRetInfo && retCode == kRetCodeConnectionLost && host.GetConnectModeOfList() != 0 &&
        host.GetCheckConnectSSIDFlg()) {
        if (INetworkManager* network = host.GetNetworkManager()) {
            ControllerLog(L"%ls. %ld. Call CheckConnectSSID()", LOG_AT(kCallbackMessage));
            bool joined = true;
            if (network->CheckConnectSSID(&joined, false) == 0 && !joined) {
                // The record belongs to the poster: the rewrite goes up in a copy.
                CONNECT_RETINFO copy{};
                const int copied = size < static_cast<int>(sizeof copy) ? size : static_cast<int>(sizeof copy);
                std::memcpy(&copy, data, static_cast<size_t>(copied));
                copy.nRetCode = ENGINE_ERROR_LEAVE_NETWORK;
                return host.ForwardToController(code, &copy, copied);
            }
        }
    }
    return host.ForwardToController(code, data, size);
}
