/*
 * Sends the projector-log request. SendRequestProjctorLog checks the projector's capability and
 * the manager's sending setting, and returns 1 without resending once the atomic sent flag is set.
 * Otherwise it passes the manager's extension data to SendRequestProjctorLogsCommand, which builds
 * the message with BuildMessage and sends it over TCP.
 */
#include <vector>
#include "Engine/common/LogSite.h"

#include "Engine/common/CLogManager.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/VaskCommands.h"

// The projector-log request (289): sent at most once, only to a projector
// that announces projector logs and only while the upload setting is on.

int CVaskProjectionClientTRV10::SendRequestProjctorLog()
{
    ISessionProjector* projector = GetProjector();
    Capability* capability = projector ? projector->GetCapability() : nullptr;
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    if (!capability || !capability->isSupportProjectorlogs() || !manager || !manager->GetIsProjectorLogsSending())
        return 0;
    if (m_bRequestProjectorLogSent.load())
        return 1;
    const int result = SendRequestProjctorLogsCommand(manager->GetRequestProjectorLogsExtParamData(),
                                                      manager->GetRequestProjectorLogsExtParamLength());
    if (result < 0) {
        ControllerLog(L"%ls. %ld AnalyzeVaskData(e_cmd_started_session)-SendRequestProjctorLogsCommand (%d)",
                      LOG_AT(L"CVaskProjectionClientTRV10::SendRequestProjctorLog()"), result);
        return result;
    }
    // The flag is set only after a non-negative result, so a failed attempt is tried again on the
    // next call.
    m_bRequestProjectorLogSent = true;
    return result;
}

int CVaskProjectionClientTRV10::SendRequestProjctorLogsCommand(unsigned char* list, int length)
{
    // A null list or a non-positive length sends the command with no extension data; for example,
    // length -1 gives a listLength of 0.
    const uint32_t listLength = list && length > 0 ? static_cast<uint32_t>(length) : 0;
    std::vector<unsigned char> message;
    const int built = BuildMessage(e_command_request_projector_logs, nullptr, list, listLength, message);
    if (built != 0)
        return built;
    // -4 marks a TCP send failure, apart from any nonzero code BuildMessage returns above.
    if (!SendTCP(message.data(), static_cast<int>(message.size())))
        return -4;
    return 0;
}
